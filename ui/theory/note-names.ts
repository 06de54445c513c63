// Note naming, staff keys and note pools. Every text that names a single note goes
// through noteName or pitchClassName, so a note reads the same on every screen.
// The black keys are always spelled C#, Eb, F#, Ab, Bb, whatever the key or clef.

/** Exactly twelve entries, one per pitch class 0 (C) to 11 (B). */
export type PerPitchClass<T> = readonly [T, T, T, T, T, T, T, T, T, T, T, T]

export type PitchClass = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11

export type NoteName = 'C' | 'C#' | 'D' | 'Eb' | 'E' | 'F' | 'F#' | 'G' | 'Ab' | 'A' | 'Bb' | 'B'
export type NoteLetter = 'c' | 'd' | 'e' | 'f' | 'g' | 'a' | 'b'
export type Accidental = '#' | 'b'

export const NOTE_NAMES = [
  'C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B',
] as const satisfies PerPitchClass<NoteName>

export const NOTE_LETTERS = [
  'c', 'c', 'd', 'e', 'e', 'f', 'f', 'g', 'a', 'a', 'b', 'b',
] as const satisfies PerPitchClass<NoteLetter>

export const NOTE_ACCIDENTALS = [
  null, '#', null, 'b', null, null, '#', null, 'b', null, 'b', null,
] as const satisfies PerPitchClass<Accidental | null>

export type NotePoolId =
  | 'cde'
  | 'natural'
  | 'pentatonic_major'
  | 'pentatonic_minor'
  | 'g_major'
  | 'f_major'
  | 'all_12'

export const NOTE_POOLS: Readonly<Record<NotePoolId, readonly PitchClass[]>> = {
  cde: [0, 2, 4],
  natural: [0, 2, 4, 5, 7, 9, 11],
  pentatonic_major: [0, 2, 4, 7, 9],
  pentatonic_minor: [0, 3, 5, 7, 10],
  g_major: [0, 2, 4, 6, 7, 9, 11],
  f_major: [0, 2, 4, 5, 7, 9, 10],
  all_12: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
}

/** Clefs that own a range of their own; `both` spans the two. */
export type StaffClef = 'treble' | 'bass'
export type ClefId = StaffClef | 'both'

/** Inclusive MIDI bounds. */
export interface MidiRange {
  readonly min: number
  readonly max: number
}

export const CLEF_RANGES: Readonly<Record<StaffClef, MidiRange>> = {
  treble: { min: 64, max: 77 }, // E4–F5: bottom to top line of the treble staff
  bass: { min: 43, max: 57 }, // G2–A3: bottom to top line of the bass staff
}

export const EXTENDED_CLEF_RANGES: Readonly<Record<StaffClef, MidiRange>> = {
  treble: { min: 60, max: 84 }, // C4–C6 with ledger lines
  bass: { min: 36, max: 60 }, // C2–C4 with ledger lines
}

/** Any configuration that picks flashcard notes (the note mode's config is one). */
export interface NotePoolConfig {
  notePool: NotePoolId
  clef: ClefId
  extendedRange: boolean
}

export interface NotationKeyResult {
  /** Letter, optional sign, slash, octave: "c#/4". */
  key: string
  accidental: Accidental | null
}

function hasOwn(table: object, key: unknown): boolean {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key)
}

/** Pitch class of any integer, negative-safe. */
function pcOf(n: number): PitchClass {
  return ((((n % 12) + 12) % 12) as PitchClass)
}

function isNoteNumber(n: unknown): n is number {
  return typeof n === 'number' && Number.isInteger(n)
}

/** Notation key for the staff drawing's default speller; "" for a non-integer. */
export function toNotationKey(midi: number): NotationKeyResult {
  if (!isNoteNumber(midi)) return { key: '', accidental: null }
  const pc = pcOf(midi)
  const octave = Math.floor(midi / 12) - 1
  const accidental = NOTE_ACCIDENTALS[pc]
  return { key: `${NOTE_LETTERS[pc]}${accidental ?? ''}/${octave}`, accidental }
}

/** "C4", "Eb5", "C-1"; "" for a non-integer. */
export function noteName(midi: number): string {
  if (!isNoteNumber(midi)) return ''
  return `${NOTE_NAMES[pcOf(midi)]}${Math.floor(midi / 12) - 1}`
}

/** Name without octave, from a note or a pitch class of any size or sign; "" for a non-integer. */
export function pitchClassName(n: number): NoteName | '' {
  if (!isNoteNumber(n)) return ''
  return NOTE_NAMES[pcOf(n)]
}

/**
 * Inclusive MIDI range of a note-pool configuration. An unknown clef falls back
 * to the treble range, the configuration's default clef.
 */
export function clefRange(config: Pick<NotePoolConfig, 'clef' | 'extendedRange'>): MidiRange {
  const ranges = config?.extendedRange === true ? EXTENDED_CLEF_RANGES : CLEF_RANGES
  const clef = config?.clef
  if (clef === 'both') return { min: ranges.bass.min, max: ranges.treble.max }
  if (clef === 'bass') return ranges.bass
  return ranges.treble
}

/**
 * The candidate notes of a configuration, ascending. An unknown pool or clef gives
 * an empty list, which the note mode refuses with its own message.
 */
export function notesForConfig(config: NotePoolConfig): number[] {
  if (!config || !hasOwn(NOTE_POOLS, config.notePool)) return []
  if (config.clef !== 'treble' && config.clef !== 'bass' && config.clef !== 'both') return []
  const pool: readonly number[] = NOTE_POOLS[config.notePool]
  const { min, max } = clefRange(config)
  const notes: number[] = []
  for (let midi = min; midi <= max; midi++) {
    if (pool.includes(pcOf(midi))) notes.push(midi)
  }
  return notes
}
