// What a stave drawing shows, worked out without the engraving library: surface and
// justification widths, the notation keys and accidental signs of every note, finger
// numbers and played marks. The painter turns one of these records into a picture;
// keeping the decisions here lets them be checked without a browser.
import { toNotationKey } from '@/theory/note-names'

export type StaffClef = 'treble' | 'bass'

/** "#" sharp, "b" flat, "n" natural. */
export type AccidentalSign = '#' | 'b' | 'n'

/** A note as written: "c#/4" positions the head, `accidental` is the sign drawn beside it. */
export interface NotationKey {
  key: string
  accidental: AccidentalSign | null
}

export type Speller = (midi: number) => NotationKey

export interface StaffNotationOptions {
  /** Surface width; the least width of a row of notes or chords. */
  width: number
  height: number
  /** Top edge of the stave; the top line lies 40 below it, the bottom line 80. */
  staveY: number
  /** Fill and stroke of everything drawn, "#rrggbb". */
  color?: string
}

/** A finger list by note index; a missing or null entry leaves that note without a number. */
export type FingerList = readonly (number | null | undefined)[]

export interface RenderOptions {
  spell?: Speller
  /** "C", "G", "Bb", … or a minor key with a trailing "m" ("Am", "F#m"). */
  keySignature?: string
  fingering?: FingerList | null
}

export const DEFAULT_STAFF_COLOR = '#f4f4f5'
export const STAVE_X = 10
/** Width per note (and per chord) of a row, and what the clef and margins take besides. */
export const SEQUENCE_NOTE_WIDTH = 42
export const CHORD_SEQUENCE_WIDTH = 64
export const ROW_MARGIN = 70
/** What the clef and the margins take from a single chord's surface. */
export const CHORD_MARGIN = 60

/** One note or chord as drawn: one stem, one or more heads. */
export interface StaffItem {
  keys: string[]
  /** Sign to draw on each key, by key index. */
  accidentals: (AccidentalSign | null)[]
  /** Finger number text of each key, by key index. */
  fingers: (string | null)[]
  played: boolean
  justPlayed: boolean
}

export interface StaffLayout {
  surfaceWidth: number
  height: number
  staveX: number
  staveY: number
  staveWidth: number
  clef: StaffClef
  keySignature: string | null
  /** Width the notes are spaced over; null when nothing but the signature is drawn. */
  justifyWidth: number | null
  color: string
  items: StaffItem[]
}

/** The shared speller: C#, Eb, F#, Ab, Bb, each with its sign; octave floor(midi / 12) − 1. */
export const defaultSpeller: Speller = (midi) => toNotationKey(midi)

function frame(
  options: StaffNotationOptions,
  surfaceWidth: number,
  clef: StaffClef,
  keySignature: string | null,
  justifyWidth: number | null,
  items: StaffItem[],
): StaffLayout {
  return {
    surfaceWidth,
    height: options.height,
    staveX: STAVE_X,
    staveY: options.staveY,
    staveWidth: surfaceWidth - 2 * STAVE_X,
    clef,
    keySignature,
    justifyWidth,
    color: options.color ?? DEFAULT_STAFF_COLOR,
    items,
  }
}

function fingerText(fingering: FingerList | null | undefined, index: number): string | null {
  const f = fingering?.[index]
  return typeof f === 'number' ? String(f) : null
}

function chordItem(notes: readonly number[], spell: Speller, fingering?: FingerList | null): StaffItem {
  const written = notes.map((n) => spell(n))
  return {
    keys: written.map((w) => w.key),
    accidentals: written.map((w) => w.accidental ?? null),
    fingers: notes.map((_, i) => fingerText(fingering, i)),
    played: false,
    justPlayed: false,
  }
}

/**
 * Played tags of a row: every index below `playedCount` is played, and the last of
 * them is the one just played, unless the count runs past the row.
 */
export function playedMarks(count: number, playedCount: number): { played: boolean; justPlayed: boolean }[] {
  const marks = []
  for (let i = 0; i < count; i++) {
    marks.push({ played: i < playedCount, justPlayed: i === playedCount - 1 })
  }
  return marks
}

function applyMarks(items: StaffItem[], playedCount: number): StaffItem[] {
  const marks = playedMarks(items.length, playedCount)
  items.forEach((item, i) => Object.assign(item, marks[i]))
  return items
}

/** One chord (a single note for a list of one); null for an empty list. */
export function layoutChord(
  options: StaffNotationOptions,
  notes: readonly number[],
  clef: StaffClef,
  render: RenderOptions = {},
): StaffLayout | null {
  if (!notes || notes.length === 0) return null
  const item = chordItem(notes, render.spell ?? defaultSpeller, render.fingering)
  return frame(options, options.width, clef, render.keySignature ?? null, options.width - CHORD_MARGIN, [item])
}

/** Single notes left to right, always with the shared speller and no signature. */
export function layoutSequence(
  options: StaffNotationOptions,
  notes: readonly number[],
  clef: StaffClef,
  playedCount = 0,
  fingering?: FingerList | null,
): StaffLayout | null {
  if (!notes || notes.length === 0) return null
  const surface = Math.max(options.width, SEQUENCE_NOTE_WIDTH * notes.length + ROW_MARGIN)
  const items = notes.map((n, i) => chordItem([n], defaultSpeller, [fingering?.[i]]))
  return frame(options, surface, clef, null, surface - ROW_MARGIN, applyMarks(items, playedCount))
}

/** One chord per entry, left to right; no finger numbers. */
export function layoutChordSequence(
  options: StaffNotationOptions,
  chords: readonly (readonly number[])[],
  clef: StaffClef,
  playedCount = 0,
): StaffLayout | null {
  if (!chords || chords.length === 0) return null
  const surface = Math.max(options.width, CHORD_SEQUENCE_WIDTH * chords.length + ROW_MARGIN)
  const items = chords.map((c) => chordItem(c, defaultSpeller))
  return frame(options, surface, clef, null, surface - ROW_MARGIN, applyMarks(items, playedCount))
}

/** Clef and key signature, no notes. */
export function layoutSignature(options: StaffNotationOptions, keySpec: string, clef: StaffClef): StaffLayout {
  return frame(options, options.width, clef, keySpec, null, [])
}
