// How the notes of an exercise are written on the staff, from the key or root the exercise
// belongs to. A display hands these to the stave drawer; an exercise this cannot place
// (an unknown scale, quality or progression) gets null and keeps the shared speller.
import {
  byPitchClass,
  directionalSpelling,
  keyTonic,
  letterIndex,
  NATURAL_MINOR_INTERVALS,
  onLetter,
  spellChord,
  spellSevenNoteScale,
  writtenNoteName,
  type SpelledPitch,
} from '@/theory/staff-spelling'
import type {
  ArpeggioExercise,
  ChordExercise,
  Exercise,
  IntervalExercise,
  KeyNoteExercise,
  KeySignatureExercise,
  ModeId,
  ProgressionExercise,
  ScaleExercise,
} from './contract'
import { pitchClassOf, tableEntry } from './contract'
import { keyById, spellInKey } from './key-table'
import { intervalSpelling } from './interval-mode'
import { isMinorProgression, numeralRoot, PROGRESSION_TYPES } from './progression-mode'
import { SCALE_TYPES } from './scale-modes'

function mapAll(notes: readonly number[], lookup: (midi: number) => SpelledPitch | null): SpelledPitch[] | null {
  const out: SpelledPitch[] = []
  for (const n of notes) {
    const s = lookup(n)
    if (!s) return null
    out.push(s)
  }
  return out
}

/**
 * The notes of a scale row as written. A seven-note scale takes one letter per degree
 * from its root (the melodic minor also holds its natural sixth and seventh, which it
 * descends on). Any other scale writes its black keys sharp in a row that goes up and
 * flat in one that comes down; a chromatic row that goes up and down turns to flats after
 * its top note, while a pentatonic, blues or whole-tone one keeps its way-up spelling
 * coming down, so no line or space of the row changes its pitch.
 */
export function scaleRowSpelling(
  e: Pick<ScaleExercise, 'scaleId' | 'rootPitchClass' | 'sequence' | 'direction'>,
): SpelledPitch[] | null {
  const type = tableEntry(SCALE_TYPES, e.scaleId)
  if (!type) return null
  if (type.intervals.length === 7) {
    const minorFamily = e.scaleId === 'harmonic_minor' || e.scaleId === 'melodic_minor'
    const keyIntervals = minorFamily ? NATURAL_MINOR_INTERVALS : type.intervals
    const degrees = spellSevenNoteScale(e.rootPitchClass, type.intervals, keyIntervals)
    if (!degrees) return null
    const natural = minorFamily ? (spellSevenNoteScale(e.rootPitchClass, NATURAL_MINOR_INTERVALS) ?? []) : []
    return mapAll(e.sequence, byPitchClass([...natural, ...degrees]))
  }
  const top = e.sequence.indexOf(Math.max(...e.sequence))
  return e.sequence.map((n, i) => {
    const ascending =
      e.direction === 'descending' ? false : e.direction === 'up-down' && e.scaleId === 'chromatic' ? i <= top : true
    return directionalSpelling(n, ascending)
  })
}

/** The notes of an arpeggio row, each on its chord tone's letter. */
export function arpeggioRowSpelling(
  e: Pick<ArpeggioExercise, 'rootPitchClass' | 'qualityId' | 'sequence'>,
): SpelledPitch[] | null {
  const tones = spellChord(e.rootPitchClass, e.qualityId)
  return tones ? mapAll(e.sequence, byPitchClass(tones)) : null
}

/** A chord's notes as written, in the order of `notes`. */
export function chordSpelling(e: Pick<ChordExercise, 'rootPitchClass' | 'qualityId' | 'notes'>): SpelledPitch[] | null {
  const tones = spellChord(e.rootPitchClass, e.qualityId)
  return tones ? mapAll(e.notes, byPitchClass(tones)) : null
}

function minorKey(progressionId: string): boolean {
  const type = tableEntry(PROGRESSION_TYPES, progressionId)
  return type ? isMinorProgression(type) : false
}

/**
 * Each chord of a progression as written in its key: the chord's root on the letter its
 * numeral names above the tonic (V of A is E, ♭VII of A is G), its tones from that root.
 * A chord whose numeral names no degree is spelled from its root alone.
 */
export function progressionSpelling(
  e: Pick<ProgressionExercise, 'progressionId' | 'keyPitchClass' | 'chords'>,
): (SpelledPitch[] | null)[] {
  const tonic = letterIndex(keyTonic(e.keyPitchClass, minorKey(e.progressionId)).letter)
  return e.chords.map((c) => {
    const root = numeralRoot(c.rootPitchClass, tonic, c.roman)
    const tones = spellChord(root ?? c.rootPitchClass, c.qualityId)
    return tones ? mapAll(c.notes, byPitchClass(tones)) : null
  })
}

// ---------------------------------------------------------------- names in texts

/** How a note is written while an exercise is on screen; null keeps the shared names. */
export type NoteSpeller = (midi: number) => SpelledPitch | null

/** The written root of a scale row: how its first root note is spelled; null when the row has none. */
export function scaleRootSpelling(
  e: Pick<ScaleExercise, 'scaleId' | 'rootPitchClass' | 'sequence' | 'direction'>,
): SpelledPitch | null {
  const spelled = scaleRowSpelling(e)
  const i = e.sequence.findIndex((n) => pitchClassOf(n) === pitchClassOf(e.rootPitchClass))
  return spelled && i >= 0 ? spelled[i] : null
}

/**
 * Spellings from written notes (`notes[i]` written as `spelled[i]`): a note of the list as
 * written, another of the same pitch class likewise; any other note (a wrong one pressed)
 * flat where the list writes flats, sharp where it writes sharps, else by the shared name.
 */
function spellerOf(notes: readonly number[], spelled: readonly (SpelledPitch | null)[] | null): NoteSpeller | null {
  if (!spelled) return null
  const byNote = new Map<number, SpelledPitch>()
  const byClass = new Map<number, SpelledPitch>()
  notes.forEach((n, i) => {
    const s = spelled[i]
    if (!s) return
    if (!byNote.has(n)) byNote.set(n, s)
    if (!byClass.has(pitchClassOf(n))) byClass.set(pitchClassOf(n), s)
  })
  const written = [...byClass.values()]
  const flats = written.some((s) => s.alter < 0)
  const sharps = written.some((s) => s.alter > 0)
  return (midi) => {
    const s = byNote.get(midi) ?? byClass.get(pitchClassOf(midi))
    if (s) return s
    return flats || sharps ? directionalSpelling(midi, !flats) : null
  }
}

/** A note as written under a key's signature (its raised seventh included). */
function keySpeller(keyId: string): NoteSpeller | null {
  const key = keyById(keyId)
  if (!key) return null
  return (midi) => onLetter(pitchClassOf(midi), letterIndex(spellInKey(midi, key).key[0] as SpelledPitch['letter']))
}

/**
 * How the notes of an exercise on screen are written in its texts (its hints, the expected
 * answer, the notes pressed), so they read as its staff does; null where no key or root
 * applies (a flashcard note), which keeps the shared names. An interval's target is
 * written on the letter its number reaches from the root.
 */
export function exerciseNoteSpeller(modeId: ModeId, exercise: Exercise | null): NoteSpeller | null {
  if (!exercise) return null
  switch (modeId) {
    case 'scales':
      return spellerOf((exercise as ScaleExercise).sequence, scaleRowSpelling(exercise as ScaleExercise))
    case 'arpeggios':
      return spellerOf((exercise as ArpeggioExercise).sequence, arpeggioRowSpelling(exercise as ArpeggioExercise))
    case 'chords':
      return spellerOf((exercise as ChordExercise).notes, chordSpelling(exercise as ChordExercise))
    case 'chord-progressions': {
      const e = exercise as ProgressionExercise
      const spelled = progressionSpelling(e)
      const notes = e.chords.flatMap((c, i) => (spelled[i] ? c.notes : []))
      const written = spelled.flatMap((s) => s ?? [])
      return notes.length > 0 ? spellerOf(notes, written) : null
    }
    case 'intervals': {
      const e = exercise as IntervalExercise
      const spelled = intervalSpelling(e)
      return spelled ? spellerOf([e.rootNote, e.targetNote], [spelled.root, spelled.target]) : null
    }
    case 'graded-reading':
      return keySpeller((exercise as KeyNoteExercise).keyId)
    case 'key-signatures':
      // As the signature on the staff writes them, whichever of its keys is played.
      return keySpeller((exercise as KeySignatureExercise).notationSpec)
    default:
      return null
  }
}

/** The notes of a row or chord named as its staff writes them, `notes[i]` as `spelled[i]`. */
export function writtenNames(notes: readonly number[], spelled: readonly (SpelledPitch | null)[] | null): string[] {
  return notes.map((n, i) => writtenNoteName(n, spelled?.[i] ?? null))
}
