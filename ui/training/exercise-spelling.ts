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
  romanDegree,
  spellChord,
  spellSevenNoteScale,
  type SpelledPitch,
} from '@/theory/staff-spelling'
import type { ArpeggioExercise, ChordExercise, ProgressionExercise, ScaleExercise } from './contract'
import { tableEntry } from './contract'
import { PROGRESSION_TYPES } from './progression-mode'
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

/** A progression is in a minor key when its chord on the tonic is minor. */
function minorKey(progressionId: string): boolean {
  const type = tableEntry(PROGRESSION_TYPES, progressionId)
  return type?.steps.some((s) => s.offset === 0 && s.quality === 'min') ?? false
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
    const degree = romanDegree(c.roman)
    const root = degree === null ? null : onLetter(c.rootPitchClass, tonic + degree)
    const tones = spellChord(root ?? c.rootPitchClass, c.qualityId)
    return tones ? mapAll(c.notes, byPitchClass(tones)) : null
  })
}
