// What practice reads of a score, taken from the renderer's model: the staves, the bar
// numbers, the beats (one per position of the renderer's walk in playing order, so beat i
// is always the cursor's i-th position) and the notes for playback.
import type { MusicPartManagerIterator, MusicSheet } from 'opensheetmusicdisplay'
import type { Beat, StaffOption } from '../score-store'
import type { PlaybackNote } from '@/audio/score-player'

/** Steps to the next position that begins at least one voice entry; cursor and extraction share it. */
export function stepToNextPosition(it: MusicPartManagerIterator): void {
  do it.moveToNext()
  while (!it.EndReached && it.CurrentVoiceEntries.length === 0)
}

/** A fresh walk standing on the first position. */
export function firstPosition(sheet: MusicSheet): MusicPartManagerIterator {
  const it = sheet.MusicPartManager.getIterator()
  if (!it.EndReached && it.CurrentVoiceEntries.length === 0) stepToNextPosition(it)
  return it
}

const squash = (s: string | undefined) => (s ?? '').replace(/\s+/g, ' ').trim()

export function staffOptions(sheet: MusicSheet): StaffOption[] {
  const instruments = sheet.Instruments
  const several = instruments.length > 1
  const out: StaffOption[] = []
  for (const inst of instruments) {
    const name = squash(inst.Name) || 'Part'
    const count = inst.Staves.length
    inst.Staves.forEach((staff, i) => {
      let label = name
      let hand: StaffOption['hand'] = null
      if (count === 2) {
        hand = i === 0 ? 'right' : 'left'
        const word = i === 0 ? 'right hand' : 'left hand'
        label = several ? `${name} — ${word}` : i === 0 ? 'Right hand' : 'Left hand'
      } else if (count > 2) {
        label = several ? `${name} — staff ${i + 1}` : `Staff ${i + 1}`
      }
      out.push({ id: staff.idInMusicSheet, instrumentId: inst.Id, hand, label })
    })
  }
  return out
}

export function measureNumbers(sheet: MusicSheet): number[] {
  return sheet.SourceMeasures.map((m) => m.MeasureNumber)
}

export function startTempo(sheet: MusicSheet): number {
  if (!sheet.HasBPMInfo) return 0
  const first = sheet.SourceMeasures[0]?.TempoInBPM ?? 0
  const bpm = first > 0 ? first : 0
  return Number.isFinite(bpm) ? Math.round(bpm) : 0
}

export function midiOf(frequency: number): number {
  return Math.round(69 + 12 * Math.log2(frequency / 440))
}

export interface Extraction {
  beats: Beat[]
  playbackNotes: PlaybackNote[]
  bpm: number
}

/** Walks the score in playing order; an empty selection plays every staff. */
export function extractBeats(sheet: MusicSheet, selected: ReadonlySet<number>): Extraction {
  const beats: Beat[] = []
  const playbackNotes: PlaybackNote[] = []
  const it = firstPosition(sheet)
  while (!it.EndReached) {
    const timestamp = it.CurrentEnrolledTimestamp.RealValue
    const toPlay = new Set<number>()
    const durations = new Map<number, number>()
    for (const entry of it.CurrentVoiceEntries) {
      if (entry.IsGrace) continue
      const staff = entry.ParentSourceStaffEntry?.ParentStaff
      const plays = !staff || selected.size === 0 || selected.has(staff.idInMusicSheet)
      for (const note of entry.Notes) {
        if (note.isRest() || note.IsGraceNote || note.IsCueNote || note.PrintObject === false) continue
        const tie = note.NoteTie
        if (tie && tie.StartNote !== note) continue
        const f = note.Pitch?.Frequency
        if (!f) continue
        const midi = midiOf(f)
        if (!(midi >= 0 && midi <= 127)) continue
        if (plays) toPlay.add(midi)
        const duration = tie ? tie.Duration.RealValue : note.Length.RealValue
        if (duration > 0) durations.set(midi, Math.max(durations.get(midi) ?? 0, duration))
      }
    }
    beats.push({ notes: [...toPlay].sort((a, b) => a - b), timestamp, measureIndex: it.CurrentMeasureIndex })
    for (const [midi, duration] of durations) playbackNotes.push({ midi, onset: timestamp, duration })
    stepToNextPosition(it)
  }
  return { beats, playbackNotes, bpm: startTempo(sheet) }
}
