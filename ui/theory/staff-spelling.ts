// Spelling written notes from the key or root they belong to. A seven-note scale takes
// one letter per degree, a chord puts its third, fifth and seventh on their own letters;
// rows with no key of their own (chromatic, pentatonic, blues, whole tone) use sharps on
// the way up and flats on the way down. A single note without context is spelled by
// note-names' shared speller instead.
import { noteName, type NoteLetter } from './note-names'
import { CHORD_QUALITIES, chordSymbol, type ChordQualityId } from './root-travel'

/** A note as written, without its octave: a letter raised (+) or lowered (−) by up to two semitones. */
export interface SpelledPitch {
  letter: NoteLetter
  alter: number
}

/** A note as written with its octave: the octave of the letter, so C♭5 sounds as B4. */
export interface WrittenNote extends SpelledPitch {
  octave: number
}

export const LETTERS: readonly NoteLetter[] = ['c', 'd', 'e', 'f', 'g', 'a', 'b']
const LETTER_PCS: readonly number[] = [0, 2, 4, 5, 7, 9, 11]

/** Scales whose spelling decides the key: a minor scale is read in its natural minor's key. */
export const MAJOR_INTERVALS: readonly number[] = [0, 2, 4, 5, 7, 9, 11]
export const NATURAL_MINOR_INTERVALS: readonly number[] = [0, 2, 3, 5, 7, 8, 10]

// Letters above the root of each chord tone, by quality: a sixth sits on the sixth
// letter, the diminished seventh (the same nine semitones) on the seventh.
const CHORD_STEPS: Readonly<Record<ChordQualityId, readonly number[]>> = {
  maj: [0, 2, 4],
  min: [0, 2, 4],
  dim: [0, 2, 4],
  aug: [0, 2, 4],
  sus2: [0, 1, 4],
  sus4: [0, 3, 4],
  maj6: [0, 2, 4, 5],
  min6: [0, 2, 4, 5],
  maj7: [0, 2, 4, 6],
  min7: [0, 2, 4, 6],
  dom7: [0, 2, 4, 6],
  dim7: [0, 2, 4, 6],
  m7b5: [0, 2, 4, 6],
  mMaj7: [0, 2, 4, 6],
  aug7: [0, 2, 4, 6],
}

// The shared names of the black keys (C#, Eb, F#, Ab, Bb) win a tie between two spellings.
const SHARED_BLACK: Readonly<Record<number, SpelledPitch>> = {
  1: { letter: 'c', alter: 1 },
  3: { letter: 'e', alter: -1 },
  6: { letter: 'f', alter: 1 },
  8: { letter: 'a', alter: -1 },
  10: { letter: 'b', alter: -1 },
}

const mod = (n: number, m: number) => ((n % m) + m) % m

export function letterIndex(letter: NoteLetter): number {
  return LETTERS.indexOf(letter)
}

export function spelledPitchClass(s: SpelledPitch): number {
  return mod(LETTER_PCS[letterIndex(s.letter)] + s.alter, 12)
}

/** The pitch class written on a letter; null when that needs more than a double sharp or flat. */
export function onLetter(pc: number, letter: number): SpelledPitch | null {
  const index = mod(letter, 7)
  const alter = mod(pc - LETTER_PCS[index] + 6, 12) - 6
  return Math.abs(alter) > 2 ? null : { letter: LETTERS[index], alter }
}

/** Tones a number of semitones and letters above a written root; null where no letter fits. */
export function spellAbove(
  root: SpelledPitch,
  semitones: readonly number[],
  steps: readonly number[],
): (SpelledPitch | null)[] {
  const pc = spelledPitchClass(root)
  const first = letterIndex(root.letter)
  return semitones.map((s, i) => onLetter(pc + s, first + steps[i]))
}

/** A pitch class as the shared names write it: a white key by its letter; C#, Eb, F#, Ab, Bb. */
export function sharedSpelling(pc: number): SpelledPitch {
  const p = mod(pc, 12)
  return SHARED_BLACK[p] ?? onLetter(p, LETTER_PCS.indexOf(p))!
}

/** The ways to write a root: a white key as its letter, a black key as a sharp or a flat. */
function rootCandidates(pc: number): SpelledPitch[] {
  const p = mod(pc, 12)
  const shared = SHARED_BLACK[p]
  if (!shared) return [sharedSpelling(p)]
  const other = shared.alter > 0 ? onLetter(p, letterIndex(shared.letter) + 1)! : onLetter(p, letterIndex(shared.letter) - 1)!
  return [shared, other]
}

function accidentalCount(spelled: readonly (SpelledPitch | null)[]): number {
  return spelled.reduce((sum, s) => (s === null ? Infinity : sum + Math.abs(s.alter)), 0)
}

/** The root spelling under which the tones need the fewest signs; the shared name on a tie. */
function chooseRoot(pc: number, semitones: readonly number[], steps: readonly number[]): SpelledPitch {
  let best: SpelledPitch | null = null
  let bestCost = Infinity
  for (const root of rootCandidates(pc)) {
    const cost = accidentalCount(spellAbove(root, semitones, steps))
    if (cost < bestCost) {
      best = root
      bestCost = cost
    }
  }
  return best ?? rootCandidates(pc)[0]
}

const DEGREE_STEPS = [0, 1, 2, 3, 4, 5, 6]

/** The tonic of a major or minor key: the spelling whose signature has fewer sharps or flats. */
export function keyTonic(pc: number, minor: boolean): SpelledPitch {
  return chooseRoot(pc, minor ? NATURAL_MINOR_INTERVALS : MAJOR_INTERVALS, DEGREE_STEPS)
}

/**
 * A seven-note scale, one letter per degree, from a root chosen by the key the scale is
 * read in (`keyIntervals`, the scale itself unless said: harmonic and melodic minor are read
 * in their natural minor, so G♯ harmonic minor keeps G♯ and writes its leading note F𝄪).
 * Null for a scale of another size.
 */
export function spellSevenNoteScale(
  rootPc: number,
  intervals: readonly number[],
  keyIntervals: readonly number[] = intervals,
): SpelledPitch[] | null {
  if (intervals.length !== 7 || keyIntervals.length !== 7) return null
  const root = chooseRoot(rootPc, keyIntervals, DEGREE_STEPS)
  const spelled = spellAbove(root, intervals, DEGREE_STEPS)
  return spelled.every((s): s is SpelledPitch => s !== null) ? spelled : null
}

/** The letters above the root of each tone of a quality; undefined for an unknown quality. */
export function chordSteps(qualityId: string): readonly number[] | undefined {
  return Object.prototype.hasOwnProperty.call(CHORD_STEPS, qualityId)
    ? CHORD_STEPS[qualityId as ChordQualityId]
    : undefined
}

/**
 * A chord's tones from its root, root first: on a given root spelling (a chord of a key), or
 * else on the spelling of the root that needs fewer signs. Null for an unknown quality or a
 * tone no letter can carry.
 */
export function spellChord(root: number | SpelledPitch, qualityId: string): SpelledPitch[] | null {
  const steps = chordSteps(qualityId)
  if (!steps) return null
  const { intervals } = CHORD_QUALITIES[qualityId as ChordQualityId]
  const written = typeof root === 'number' ? chooseRoot(root, intervals, steps) : root
  const spelled = spellAbove(written, intervals, steps)
  return spelled.every((s): s is SpelledPitch => s !== null) ? spelled : null
}

/** Letters above the key's tonic of a roman numeral's root: "V7" 4, "♭VII" 6, "iiø" 1; null if it names none. */
export function romanDegree(roman: string): number | null {
  const m = /^[♭♯b#]?(VII|VI|V|IV|III|II|I)/i.exec(roman)
  if (!m) return null
  return ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII'].indexOf(m[1].toUpperCase())
}

/** A black key written sharp going up, flat coming down; a white key as its letter. */
export function directionalSpelling(pc: number, ascending: boolean): SpelledPitch {
  const p = mod(pc, 12)
  const white = LETTER_PCS.indexOf(p)
  if (white >= 0) return { letter: LETTERS[white], alter: 0 }
  const below = LETTER_PCS.findIndex((l) => l === p - 1)
  return ascending ? { letter: LETTERS[below], alter: 1 } : { letter: LETTERS[below + 1], alter: -1 }
}

/**
 * Looks each note's pitch class up among the given spellings (distinct pitch classes);
 * null for a note the spellings do not hold.
 */
export function byPitchClass(spellings: readonly SpelledPitch[]): (midi: number) => SpelledPitch | null {
  const table = new Map(spellings.map((s) => [spelledPitchClass(s), s]))
  return (midi) => table.get(mod(midi, 12)) ?? null
}

/** The note with its written octave: the octave of the letter, so B♯3 sounds as MIDI 60. */
export function writeNote(midi: number, s: SpelledPitch): WrittenNote | null {
  const base = midi - s.alter - LETTER_PCS[letterIndex(s.letter)]
  if (mod(base, 12) !== 0) return null
  return { ...s, octave: base / 12 - 1 }
}

const SIGNS: Readonly<Record<number, string>> = { [-2]: 'bb', [-1]: 'b', 0: '', 1: '#', 2: '##' }

/** "Db", "F##": a written pitch in the signs the texts use. */
export function pitchName(s: SpelledPitch): string {
  return s.letter.toUpperCase() + (SIGNS[s.alter] ?? '')
}

/** "G#4", "Cb5" (sounding B4): the note as written; the shared name when the spelling is not of that note. */
export function writtenNoteName(midi: number, s: SpelledPitch | null): string {
  const written = s ? writeNote(midi, s) : null
  return written ? pitchName(written) + written.octave : noteName(midi)
}

/** "Db", "C#m7": a chord's symbol on its root as its staff writes it (see spellChord); empty for an unknown quality. */
export function writtenChordSymbol(root: number | SpelledPitch, qualityId: string): string {
  const tones = spellChord(root, qualityId)
  if (!tones) return typeof root === 'number' ? chordSymbol(root, qualityId) : ''
  return pitchName(tones[0]) + CHORD_QUALITIES[qualityId as ChordQualityId].suffix
}
