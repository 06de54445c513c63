// What a stave drawing shows, worked out without the engraving library: surface and
// justification widths, the notation keys and accidental signs of every note, finger
// numbers and played marks. The painter turns one of these records into a picture;
// keeping the decisions here lets them be checked without a browser.
import { toNotationKey } from '@/theory/note-names'
import { writeNote, type SpelledPitch } from '@/theory/staff-spelling'

export type StaffClef = 'treble' | 'bass'

/** "#" sharp, "b" flat, "n" natural, "##" double sharp, "bb" double flat. */
export type AccidentalSign = '#' | 'b' | 'n' | '##' | 'bb'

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
  /** The widest the view shows the picture (px); rows wrap rather than shrink past it. */
  maxWidth?: number
  /** The picture takes its view's full width, its height following from the view box. */
  fluid?: boolean
  /**
   * The picture is held to width × height whatever its notes reach: at its own size when
   * it fits, else scaled down as a whole, and nothing drawn past that box.
   */
  fit?: boolean
}

/**
 * How each note of a row is written, by index (for a row of chords: by chord, then by key);
 * a missing entry leaves that note to the shared speller.
 */
export type RowSpelling = readonly (SpelledPitch | null | undefined)[]
export type ChordRowSpelling = readonly (RowSpelling | null | undefined)[]

export interface RowOptions {
  spelling?: RowSpelling | ChordRowSpelling | null
  /** Width the picture may be shown at (px), at most; unknown when absent. */
  fitWidth?: number | null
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
/** Units between two stave lines; a row is never shown with them under 8 px apart. */
export const LINE_SPACING = 10
export const MIN_LINE_SPACING_PX = 8
const MIN_SCALE = MIN_LINE_SPACING_PX / LINE_SPACING
// Diatonic step of each clef's top line (octave × 7 + letter): F5 and A3.
const TOP_LINE_STEP: Readonly<Record<StaffClef, number>> = { treble: 38, bass: 26 }
// Room kept between wrapped staves, beyond what their notes reach (units).
const STAVE_ROOM = 20
const STAVE_PAD = 14
const FINGER_ROOM = 14

/** One note or chord as drawn: one stem, one or more heads. */
export interface StaffItem {
  keys: string[]
  /** Sign to draw on each key, by key index. */
  accidentals: (AccidentalSign | null)[]
  /** Finger number text of each key, by key index. */
  fingers: (string | null)[]
  played: boolean
  justPlayed: boolean
  /** Note value: "w", "h", "q", "8" or "16"; a quarter when absent. */
  duration?: NoteDuration
}

export type NoteDuration = 'w' | 'h' | 'q' | '8' | '16'

/** A note given as written: its notation keys (one per head) and its value. */
export interface WrittenNote {
  keys: readonly string[]
  duration: NoteDuration
}

/** One stave of the surface and the run of items drawn on it. */
export interface StaffLine {
  y: number
  first: number
  count: number
  /** Width its notes are spaced over. */
  justifyWidth: number
  /** This stave's own clef, where the staves of one picture differ (a grand staff). */
  clef?: StaffClef
}

export interface StaffLayout {
  surfaceWidth: number
  height: number
  staveX: number
  staveY: number
  staveWidth: number
  /** The staves top to bottom: one, unless a long row wraps. */
  staves: StaffLine[]
  clef: StaffClef
  keySignature: string | null
  /** "4/4", "3/4", … drawn after the clef; absent for none. */
  timeSignature?: string | null
  /** Shown at its view's full width (see StaffNotationOptions). */
  fluid?: boolean
  /** The box the picture is held to (see StaffNotationOptions). */
  fit?: { width: number; height: number }
  /** The two staves are one grand staff, joined by a brace. */
  brace?: boolean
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
  staves?: StaffLine[],
): StaffLayout {
  const lines = staves ?? [{ y: options.staveY, first: 0, count: items.length, justifyWidth: justifyWidth ?? 0 }]
  return {
    surfaceWidth,
    height: options.height + (lines[lines.length - 1].y - lines[0].y),
    staveX: STAVE_X,
    staveY: options.staveY,
    staveWidth: surfaceWidth - 2 * STAVE_X,
    staves: lines,
    clef,
    keySignature,
    justifyWidth,
    color: options.color ?? DEFAULT_STAFF_COLOR,
    items,
    ...(options.fluid ? { fluid: true } : {}),
    ...(options.fit ? { fit: { width: options.width, height: options.height } } : {}),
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

const ACCIDENTAL_TEXT: Readonly<Record<number, AccidentalSign | null>> = {
  [-2]: 'bb',
  [-1]: 'b',
  0: null,
  1: '#',
  2: '##',
}
const STAFF_LETTERS = 'cdefgab'

/** Line or space of a notation key, as octave × 7 + letter; null for a key it cannot read. */
function keyStep(key: string): number | null {
  const m = /^([a-g])[^/]*\/(-?\d+)/.exec(key)
  return m ? Number(m[2]) * 7 + STAFF_LETTERS.indexOf(m[1]) : null
}

interface RowNote extends NotationKey {
  step: number | null
  alter: number
}

function sharedRowNote(midi: number): RowNote {
  const { key, accidental } = defaultSpeller(midi)
  return { key, accidental, step: keyStep(key), alter: accidental === '#' ? 1 : accidental === 'b' ? -1 : 0 }
}

/**
 * Writes a row's notes in playing order. An altered note always carries its sign; a plain
 * one carries a natural where an earlier note of the row altered its line or space, as a
 * sign holds for the rest of a bar. Notes without a spelling keep the shared speller.
 */
function writeRow(
  groups: readonly (readonly number[])[],
  spelling: (group: number, key: number) => SpelledPitch | null | undefined,
): NotationKey[][] {
  const altered = new Map<number, number>()
  return groups.map((group, g) => {
    const written = group.map((midi, k): RowNote => {
      const s = spelling(g, k)
      const w = s ? writeNote(midi, s) : null
      if (!w) return sharedRowNote(midi)
      const step = w.octave * 7 + STAFF_LETTERS.indexOf(w.letter)
      const accidental = w.alter !== 0 ? ACCIDENTAL_TEXT[w.alter] : altered.get(step) ? 'n' : null
      return { key: `${w.letter}${ACCIDENTAL_TEXT[w.alter] ?? ''}/${w.octave}`, accidental, step, alter: w.alter }
    })
    // The keys of one chord are read together; what they alter holds from the next chord on.
    for (const w of written) if (w.step !== null) altered.set(w.step, w.alter)
    return written.map(({ key, accidental }) => ({ key, accidental }))
  })
}

function rowItem(written: NotationKey[], fingers: (string | null)[]): StaffItem {
  return {
    keys: written.map((w) => w.key),
    accidentals: written.map((w) => w.accidental ?? null),
    fingers,
    played: false,
    justPlayed: false,
  }
}

/** How far an item's heads reach above the top line and below the bottom line (units). */
function reach(items: readonly StaffItem[], clef: StaffClef) {
  const top = TOP_LINE_STEP[clef]
  let above = 0
  let below = 0
  let fingers = false
  for (const item of items) {
    for (const key of item.keys) {
      const step = keyStep(key)
      if (step === null) continue
      above = Math.max(above, (step - top) * (LINE_SPACING / 2))
      below = Math.max(below, (top - 8 - step) * (LINE_SPACING / 2))
    }
    if (item.fingers.some((f) => f !== null)) fingers = true
  }
  return { above, below, fingers }
}

/**
 * A row's surface and staves. A row that fits its view with the stave lines at least
 * 8 px apart stays on one stave; a longer one wraps onto further staves, each as far below
 * the last as their notes need, and the surface grows in height instead of shrinking.
 */
function rowFrame(
  options: StaffNotationOptions,
  items: StaffItem[],
  clef: StaffClef,
  perItem: number,
  fitWidth: number | null | undefined,
): StaffLayout {
  const n = items.length
  const shown = Math.min(options.maxWidth ?? Infinity, fitWidth && fitWidth > 0 ? fitWidth : Infinity)
  const limit = Math.max(options.width, shown / MIN_SCALE)
  const natural = perItem * n + ROW_MARGIN
  if (natural <= limit) {
    const surface = Math.max(options.width, natural)
    return frame(options, surface, clef, null, surface - ROW_MARGIN, items)
  }
  const capacity = Math.max(1, Math.floor((limit - ROW_MARGIN) / perItem))
  const per = Math.ceil(n / Math.ceil(n / capacity))
  const surface = Math.max(options.width, perItem * per + ROW_MARGIN)
  const justify = surface - ROW_MARGIN
  const staves: StaffLine[] = []
  let y = options.staveY
  let previous: ReturnType<typeof reach> | null = null
  for (let first = 0; first < n; first += per) {
    const count = Math.min(per, n - first)
    const r = reach(items.slice(first, first + count), clef)
    if (previous) {
      y +=
        4 * LINE_SPACING +
        Math.max(previous.below, STAVE_ROOM) +
        Math.max(r.above, STAVE_ROOM) +
        (r.fingers ? FINGER_ROOM : 0) +
        2 * STAVE_PAD
    }
    staves.push({ y, first, count, justifyWidth: (justify * count) / per })
    previous = r
  }
  return frame(options, surface, clef, null, justify, items, staves)
}

/**
 * The notes each clef shows within three ledger lines: F3 to F6 on the treble stave, A1 to
 * A4 on the bass stave.
 */
export const CLEF_RANGE: Readonly<Record<StaffClef, readonly [number, number]>> = { treble: [53, 89], bass: [33, 69] }
/** On a grand staff, middle C and above go on the treble stave, the rest on the bass stave. */
export const GRAND_SPLIT = 60
/** From the treble stave's top edge to the bass stave's: room for three ledger lines between. */
export const GRAND_STAVE_GAP = 80
const GRAND_STAVE_X = 24

export type HeldClef = StaffClef | 'grand'

/**
 * Where held notes are written: on the clef asked for when it shows them all within three
 * ledger lines, else on the other clef when that one does; else, all of them from middle C
 * up, on the treble stave, all below it on the bass stave, and a spread across both on a
 * grand staff.
 */
export function heldClef(notes: readonly number[], preferred: StaffClef): HeldClef {
  const shows = (clef: StaffClef) => notes.every((n) => n >= CLEF_RANGE[clef][0] && n <= CLEF_RANGE[clef][1])
  const other: StaffClef = preferred === 'treble' ? 'bass' : 'treble'
  if (shows(preferred)) return preferred
  if (shows(other)) return other
  if (notes.every((n) => n >= GRAND_SPLIT)) return 'treble'
  if (notes.every((n) => n < GRAND_SPLIT)) return 'bass'
  return 'grand'
}

/**
 * Held notes as one chord on the stave `heldClef` picks, or split across a grand staff
 * (treble above, bass below, joined by a brace). Null for an empty list.
 */
export function layoutHeld(
  options: StaffNotationOptions,
  notes: readonly number[],
  preferred: StaffClef,
  render: RenderOptions = {},
): StaffLayout | null {
  if (!notes || notes.length === 0) return null
  const clef = heldClef(notes, preferred)
  if (clef !== 'grand') return layoutChord(options, notes, clef, render)
  const spell = render.spell ?? defaultSpeller
  const high = notes.filter((n) => n >= GRAND_SPLIT)
  const low = notes.filter((n) => n < GRAND_SPLIT)
  const justify = options.width - CHORD_MARGIN
  const staves: StaffLine[] = [
    { y: options.staveY, first: 0, count: 1, justifyWidth: justify, clef: 'treble' },
    { y: options.staveY + GRAND_STAVE_GAP, first: 1, count: 1, justifyWidth: justify, clef: 'bass' },
  ]
  const layout = frame(options, options.width, 'treble', render.keySignature ?? null, justify, [chordItem(high, spell), chordItem(low, spell)], staves)
  // The brace takes room left of the staves.
  layout.staveX = GRAND_STAVE_X
  layout.staveWidth = options.width - GRAND_STAVE_X - STAVE_X
  layout.brace = true
  return layout
}

/** Single notes left to right, spelled as given (else by the shared speller), no signature. */
export function layoutSequence(
  options: StaffNotationOptions,
  notes: readonly number[],
  clef: StaffClef,
  playedCount = 0,
  fingering?: FingerList | null,
  row: RowOptions = {},
): StaffLayout | null {
  if (!notes || notes.length === 0) return null
  const spelling = (row.spelling ?? []) as RowSpelling
  const written = writeRow(
    notes.map((n) => [n]),
    (g) => spelling[g],
  )
  const items = written.map((w, i) => rowItem(w, [fingerText(fingering, i)]))
  return rowFrame(options, applyMarks(items, playedCount), clef, SEQUENCE_NOTE_WIDTH, row.fitWidth)
}

/** One chord per entry, left to right, spelled as given (else by the shared speller); no finger numbers. */
export function layoutChordSequence(
  options: StaffNotationOptions,
  chords: readonly (readonly number[])[],
  clef: StaffClef,
  playedCount = 0,
  row: RowOptions = {},
): StaffLayout | null {
  if (!chords || chords.length === 0) return null
  const spelling = (row.spelling ?? []) as ChordRowSpelling
  const written = writeRow(chords, (g, k) => spelling[g]?.[k])
  const items = written.map((w) => rowItem(w, w.map(() => null)))
  return rowFrame(options, applyMarks(items, playedCount), clef, CHORD_SEQUENCE_WIDTH, row.fitWidth)
}

/** A speller for one chord from how its notes are written; the shared speller for the rest. */
export function chordSpeller(lookup: (midi: number) => SpelledPitch | null | undefined): Speller {
  return (midi) => {
    const s = lookup(midi)
    const w = s ? writeNote(midi, s) : null
    if (!w) return defaultSpeller(midi)
    const sign = ACCIDENTAL_TEXT[w.alter] ?? null
    return { key: `${w.letter}${sign ?? ''}/${w.octave}`, accidental: sign }
  }
}

/** Clef and key signature, no notes. */
export function layoutSignature(options: StaffNotationOptions, keySpec: string, clef: StaffClef): StaffLayout {
  return frame(options, options.width, clef, keySpec, null, [])
}

// A key's own sign: a letter, then "#" or "b", then the octave ("f#/4", "bb/4").
const KEY_SIGN = /^[a-g](#|b)\//i

/** Margin left of the stave and the width its notes are spaced over, on a written example. */
export const WRITTEN_STAVE_X = 6
export const WRITTEN_JUSTIFY_WIDTH = 350

/**
 * Notes written out as keys with their values, on one stave whatever their number: a
 * teaching example rather than a row to play, so it neither wraps nor marks played notes.
 * A key spelled with a sharp or flat carries that sign. Null for an empty list.
 */
export function layoutWritten(
  options: StaffNotationOptions,
  notes: readonly WrittenNote[],
  clef: StaffClef,
  timeSignature: string | null = null,
): StaffLayout | null {
  if (!notes || notes.length === 0) return null
  const items: StaffItem[] = notes.map((n) => ({
    keys: [...n.keys],
    accidentals: n.keys.map((k) => (KEY_SIGN.exec(k)?.[1] as AccidentalSign | undefined) ?? null),
    fingers: n.keys.map(() => null),
    played: false,
    justPlayed: false,
    duration: n.duration,
  }))
  const layout = frame(options, options.width, clef, null, WRITTEN_JUSTIFY_WIDTH, items)
  layout.staveX = WRITTEN_STAVE_X
  layout.staveWidth = options.width - 2 * WRITTEN_STAVE_X
  layout.staves[0].justifyWidth = WRITTEN_JUSTIFY_WIDTH
  layout.timeSignature = timeSignature
  return layout
}
