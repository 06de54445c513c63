// Practice patterns and fingerings: builds the pitch line of a scale or arpeggio
// exercise, reorders it into a practice pattern, and gives the finger numbers
// printed over the notes. Fingering is a teaching aid only; judging ignores it.

import type { PerPitchClass, PitchClass } from './note-names'
import { CHORD_QUALITIES, type ChordQualityId } from './root-travel'

/** 1 thumb … 5 little finger, the same for both hands. */
export type Finger = 1 | 2 | 3 | 4 | 5
export type Hand = 'right' | 'left'

export type PlainDirection = 'ascending' | 'descending' | 'up-down'
export type ScalePattern = 'broken-thirds' | 'sequences' | 'zigzag'
export type ArpeggioPattern = 'broken-chord' | 'alberti'
export type PracticePattern = PlainDirection | ScalePattern | ArpeggioPattern

export const WHITE_KEY_PCS: ReadonlySet<number> = new Set([0, 2, 4, 5, 7, 9, 11])
export const BLACK_KEY_PCS: ReadonlySet<number> = new Set([1, 3, 6, 8, 10])

export interface PatternLabel {
  readonly label: string
  readonly abbr: string
  readonly hint?: string
}

export const PATTERN_LABELS: Readonly<Record<PlainDirection | ArpeggioPattern, PatternLabel>> = {
  ascending: { label: 'Ascending', abbr: '↑' },
  descending: { label: 'Descending', abbr: '↓' },
  'up-down': { label: 'Up & Down', abbr: '↑↓' },
  'broken-chord': {
    label: 'Broken Chord',
    abbr: '⋰',
    hint: 'Three-note groups climbing through the inversions, then back down — C-E-G, E-G-C…',
  },
  alberti: {
    label: 'Alberti',
    abbr: '♪',
    hint: 'Low–high–middle–high, the Alberti bass figure — C-G-E-G. Triads only.',
  },
}

/** Scale ids that have a fingering table (chromatic follows a rule instead). */
export type FingeredScaleId = 'major' | 'natural_minor' | 'harmonic_minor' | 'melodic_minor'

/** One octave ascending, root to octave. */
export type OctaveFingering = readonly [Finger, Finger, Finger, Finger, Finger, Finger, Finger, Finger]

/** Scale → hand → root pitch class → fingers for one octave ascending. */
export const SCALE_FINGERING: Readonly<
  Record<FingeredScaleId, Readonly<Record<Hand, PerPitchClass<OctaveFingering>>>>
> = {
  major: {
    right: [
      [1, 2, 3, 1, 2, 3, 4, 5], // C
      [2, 3, 1, 2, 3, 4, 1, 2], // C#
      [1, 2, 3, 1, 2, 3, 4, 5], // D
      [3, 1, 2, 3, 4, 1, 2, 3], // Eb
      [1, 2, 3, 1, 2, 3, 4, 5], // E
      [1, 2, 3, 4, 1, 2, 3, 4], // F
      [2, 3, 4, 1, 2, 3, 1, 2], // F#
      [1, 2, 3, 1, 2, 3, 4, 5], // G
      [3, 4, 1, 2, 3, 1, 2, 3], // Ab
      [1, 2, 3, 1, 2, 3, 4, 5], // A
      [4, 1, 2, 3, 1, 2, 3, 4], // Bb
      [1, 2, 3, 1, 2, 3, 4, 5], // B
    ],
    left: [
      [5, 4, 3, 2, 1, 3, 2, 1], // C
      [3, 2, 1, 4, 3, 2, 1, 3], // C#
      [5, 4, 3, 2, 1, 3, 2, 1], // D
      [3, 2, 1, 4, 3, 2, 1, 3], // Eb
      [5, 4, 3, 2, 1, 3, 2, 1], // E
      [5, 4, 3, 2, 1, 3, 2, 1], // F
      [4, 3, 2, 1, 3, 2, 1, 4], // F#
      [5, 4, 3, 2, 1, 3, 2, 1], // G
      [3, 2, 1, 4, 3, 2, 1, 3], // Ab
      [5, 4, 3, 2, 1, 3, 2, 1], // A
      [3, 2, 1, 4, 3, 2, 1, 3], // Bb
      [4, 3, 2, 1, 4, 3, 2, 1], // B
    ],
  },
  natural_minor: {
    right: [
      [1, 2, 3, 1, 2, 3, 4, 5], // C
      [3, 4, 1, 2, 3, 1, 2, 3], // C#
      [1, 2, 3, 1, 2, 3, 4, 5], // D
      [3, 1, 2, 3, 4, 1, 2, 3], // Eb
      [1, 2, 3, 1, 2, 3, 4, 5], // E
      [1, 2, 3, 4, 1, 2, 3, 4], // F
      [3, 4, 1, 2, 3, 1, 2, 3], // F#
      [1, 2, 3, 1, 2, 3, 4, 5], // G
      [3, 4, 1, 2, 3, 1, 2, 3], // Ab
      [1, 2, 3, 1, 2, 3, 4, 5], // A
      [4, 1, 2, 3, 1, 2, 3, 4], // Bb
      [1, 2, 3, 1, 2, 3, 4, 5], // B
    ],
    left: [
      [5, 4, 3, 2, 1, 3, 2, 1], // C
      [3, 2, 1, 4, 3, 2, 1, 3], // C#
      [5, 4, 3, 2, 1, 3, 2, 1], // D
      [2, 1, 4, 3, 2, 1, 3, 2], // Eb
      [5, 4, 3, 2, 1, 3, 2, 1], // E
      [5, 4, 3, 2, 1, 3, 2, 1], // F
      [4, 3, 2, 1, 3, 2, 1, 4], // F#
      [5, 4, 3, 2, 1, 3, 2, 1], // G
      [3, 2, 1, 4, 3, 2, 1, 3], // Ab
      [5, 4, 3, 2, 1, 3, 2, 1], // A
      [2, 1, 3, 2, 1, 4, 3, 2], // Bb
      [4, 3, 2, 1, 4, 3, 2, 1], // B
    ],
  },
  harmonic_minor: {
    right: [
      [1, 2, 3, 1, 2, 3, 4, 5], // C
      [3, 4, 1, 2, 3, 1, 2, 3], // C#
      [1, 2, 3, 1, 2, 3, 4, 5], // D
      [3, 1, 2, 3, 4, 1, 2, 3], // Eb
      [1, 2, 3, 1, 2, 3, 4, 5], // E
      [1, 2, 3, 4, 1, 2, 3, 4], // F
      [3, 4, 1, 2, 3, 1, 2, 3], // F#
      [1, 2, 3, 1, 2, 3, 4, 5], // G
      [3, 4, 1, 2, 3, 1, 2, 3], // Ab
      [1, 2, 3, 1, 2, 3, 4, 5], // A
      [4, 1, 2, 3, 1, 2, 3, 4], // Bb
      [1, 2, 3, 1, 2, 3, 4, 5], // B
    ],
    left: [
      [5, 4, 3, 2, 1, 3, 2, 1], // C
      [3, 2, 1, 4, 3, 2, 1, 3], // C#
      [5, 4, 3, 2, 1, 3, 2, 1], // D
      [2, 1, 4, 3, 2, 1, 3, 2], // Eb
      [5, 4, 3, 2, 1, 3, 2, 1], // E
      [5, 4, 3, 2, 1, 3, 2, 1], // F
      [4, 3, 2, 1, 3, 2, 1, 4], // F#
      [5, 4, 3, 2, 1, 3, 2, 1], // G
      [3, 2, 1, 4, 3, 2, 1, 3], // Ab
      [5, 4, 3, 2, 1, 3, 2, 1], // A
      [2, 1, 3, 2, 1, 4, 3, 2], // Bb
      [4, 3, 2, 1, 4, 3, 2, 1], // B
    ],
  },
  melodic_minor: {
    right: [
      [1, 2, 3, 1, 2, 3, 4, 5], // C
      [2, 3, 1, 2, 3, 4, 1, 2], // C#
      [1, 2, 3, 1, 2, 3, 4, 5], // D
      [3, 1, 2, 3, 4, 1, 2, 3], // Eb
      [1, 2, 3, 1, 2, 3, 4, 5], // E
      [1, 2, 3, 4, 1, 2, 3, 4], // F
      [2, 3, 1, 2, 3, 4, 1, 2], // F#
      [1, 2, 3, 1, 2, 3, 4, 5], // G
      [3, 4, 1, 2, 3, 1, 2, 3], // Ab
      [1, 2, 3, 1, 2, 3, 4, 5], // A
      [4, 1, 2, 3, 1, 2, 3, 4], // Bb
      [1, 2, 3, 1, 2, 3, 4, 5], // B
    ],
    left: [
      [5, 4, 3, 2, 1, 3, 2, 1], // C
      [3, 2, 1, 4, 3, 2, 1, 3], // C#
      [5, 4, 3, 2, 1, 3, 2, 1], // D
      [2, 1, 4, 3, 2, 1, 3, 2], // Eb
      [5, 4, 3, 2, 1, 3, 2, 1], // E
      [5, 4, 3, 2, 1, 3, 2, 1], // F
      [4, 3, 2, 1, 3, 2, 1, 4], // F#
      [5, 4, 3, 2, 1, 3, 2, 1], // G
      [3, 2, 1, 4, 3, 2, 1, 3], // Ab
      [5, 4, 3, 2, 1, 3, 2, 1], // A
      [2, 1, 3, 2, 1, 4, 3, 2], // Bb
      [4, 3, 2, 1, 4, 3, 2, 1], // B
    ],
  },
}

type StartOverride = readonly [Finger] | readonly [Finger, Finger]

/** Replacements for the right hand's first finger or two, first octave only. */
export const RH_START_OVERRIDES: Readonly<
  Partial<Record<FingeredScaleId, Readonly<Partial<Record<PitchClass, StartOverride>>>>>
> = {
  major: { 10: [2] },
  natural_minor: { 10: [2], 3: [2], 6: [2, 3], 1: [2, 3], 8: [2, 3] },
  harmonic_minor: { 10: [2], 3: [2], 6: [2, 3], 1: [2, 3], 8: [2, 3] },
  melodic_minor: { 10: [2], 3: [2] },
}

export type TriadInversion = 'root' | '1st' | '2nd'
type ThreeFingers = readonly [Finger, Finger, Finger]
type FourFingers = readonly [Finger, Finger, Finger, Finger]

/** Three-note chords by inversion, lowest note first. */
export const CHORD_FINGERING: Readonly<Record<Hand, Readonly<Record<TriadInversion, ThreeFingers>>>> = {
  right: { root: [1, 3, 5], '1st': [1, 2, 5], '2nd': [1, 3, 5] },
  left: { root: [5, 3, 1], '1st': [5, 3, 1], '2nd': [5, 2, 1] },
}

// Four-note chords are fingered in root position only.
const FOUR_NOTE_ROOT_FINGERING: Readonly<Record<Hand, FourFingers>> = {
  right: [1, 2, 3, 5],
  left: [5, 3, 2, 1],
}

// ---------------------------------------------------------------- exercise shapes

/** The fields of an arpeggio exercise that fingering reads. */
export interface ArpeggioFingeringSource {
  pattern: string
  rootPitchClass: number
  qualityId: ChordQualityId | string
  octaves: number
  clef: string
}

/** The fields of a scale exercise that fingering reads. */
export interface ScaleFingeringSource {
  direction: string
  rootPitchClass: number
  scaleId: string
  octaves: number
  clef: string
}

/** The fields of a chord exercise that fingering reads. */
export interface ChordFingeringSource {
  notes: readonly number[]
  inversion: string
  clef: string
}

/** Fingering is shown unless the configuration says false. */
export interface FingeringConfig {
  showFingering?: boolean
}

// ---------------------------------------------------------------- helpers

function isInt(n: unknown): n is number {
  return typeof n === 'number' && Number.isInteger(n)
}

function mod12(n: number): number {
  return ((n % 12) + 12) % 12
}

function isHand(hand: unknown): hand is Hand {
  return hand === 'right' || hand === 'left'
}

function hasOwn(table: object, key: unknown): boolean {
  return (typeof key === 'string' || typeof key === 'number') && Object.prototype.hasOwnProperty.call(table, key)
}

function repeat<T>(group: readonly T[], times: number): T[] {
  const out: T[] = []
  for (let i = 0; i < times; i++) out.push(...group)
  return out
}

// ---------------------------------------------------------------- patterns

export function isPlainDirection(pattern: unknown): pattern is PlainDirection {
  return pattern === 'ascending' || pattern === 'descending' || pattern === 'up-down'
}

/** Root, each interval per octave, then the top octave note: C major over one octave gives 8 notes. */
export function buildPitches(rootMidi: number, intervals: readonly number[], octaves: number): number[] {
  if (!isInt(rootMidi) || !Array.isArray(intervals) || !isInt(octaves) || octaves < 0) return []
  const pitches: number[] = []
  for (let i = 0; i < octaves; i++) {
    for (const interval of intervals) pitches.push(rootMidi + interval + 12 * i)
  }
  pitches.push(rootMidi + 12 * octaves)
  return pitches
}

/**
 * The list reordered for a practice pattern. Plain directions work on any list
 * (pitches or fingers); the other patterns read past the top by repeating the
 * first octave an octave higher, so they need the octave of the first note in
 * the list. Without it, or for an unknown pattern, the list comes back as it is.
 */
export function applyPattern<T>(list: readonly T[], pattern: PlainDirection): T[]
export function applyPattern(list: readonly number[], pattern: PracticePattern | string): number[]
export function applyPattern(list: readonly unknown[], pattern: string): unknown[] {
  if (!Array.isArray(list)) return []
  if (pattern === 'descending') return list.slice().reverse()
  if (pattern === 'up-down') return [...list, ...list.slice(0, -1).reverse()]
  if (pattern === 'ascending' || list.length === 0) return list.slice()

  const line = list as readonly number[]
  const period = line.indexOf(line[0] + 12)
  if (period <= 0) return line.slice()
  const last = line.length - 1
  const at = (k: number): number => {
    let lift = 0
    while (k > last) {
      k -= period
      lift += 12
    }
    return line[k] + lift
  }

  const out: number[] = []
  switch (pattern) {
    case 'broken-thirds':
      for (let k = 0; k <= last; k++) out.push(at(k), at(k + 2))
      return out
    case 'sequences':
      for (let k = 0; k <= last - 3; k++) out.push(at(k), at(k + 1), at(k + 2), at(k + 3))
      return out
    case 'zigzag':
      for (let k = 0; k + 1 <= last; k += 2) out.push(at(k), at(k + 1), at(k + 2), at(k + 1))
      if (out[out.length - 1] !== line[last]) out.push(line[last])
      return out
    case 'broken-chord':
      for (let k = 0; k <= last - 1; k++) out.push(at(k), at(k + 1), at(k + 2))
      for (let k = last - 2; k >= 0; k--) out.push(at(k + 2), at(k + 1), at(k))
      return out
    case 'alberti':
      for (let i = 0; i < 4; i++) out.push(at(0), at(2), at(1), at(2))
      out.push(at(0))
      return out
    default:
      return line.slice()
  }
}

export function handForClef(clef: string): Hand {
  return clef === 'treble' ? 'right' : 'left'
}

// ---------------------------------------------------------------- arpeggios

interface BlackTriadRule {
  first: ThreeFingers
  later: ThreeFingers
  top: Finger
}

function blackRootTriad(r: number, intervals: readonly number[], hand: Hand): BlackTriadRule {
  const secondWhite = WHITE_KEY_PCS.has(mod12(r + intervals[1]))
  const thirdWhite = WHITE_KEY_PCS.has(mod12(r + intervals[2]))
  if (hand === 'right') {
    if (secondWhite) return { first: [2, 1, 2], later: [4, 1, 2], top: 4 }
    if (thirdWhite) return { first: [2, 3, 1], later: [2, 3, 1], top: 2 }
    return { first: [1, 2, 3], later: [1, 2, 3], top: 5 }
  }
  if (secondWhite && thirdWhite) return { first: [3, 2, 1], later: [3, 2, 1], top: 3 }
  if (secondWhite) {
    return r === 1
      ? { first: [2, 1, 4], later: [2, 1, 4], top: 2 }
      : { first: [3, 1, 4], later: [2, 1, 4], top: 2 }
  }
  if (thirdWhite) return { first: [3, 2, 1], later: [3, 2, 1], top: 3 }
  const m: Finger = intervals[1] === 4 ? 3 : 4
  return { first: [5, m, 2], later: [1, m, 2], top: 1 }
}

function arpeggioAscent(r: number, intervals: readonly number[], octaves: number, hand: Hand): Finger[] | null {
  const tones = intervals.length
  if (WHITE_KEY_PCS.has(r)) {
    const s: Finger = BLACK_KEY_PCS.has(mod12(r + intervals[1])) ? 3 : 4
    if (hand === 'right') return [...repeat<Finger>(tones === 3 ? [1, 2, 3] : [1, 2, 3, 4], octaves), 5]
    const first: Finger[] = tones === 3 ? [5, s, 2] : [5, 4, 3, 2]
    const later: Finger[] = tones === 3 ? [1, s, 2] : [1, 4, 3, 2]
    return [...first, ...repeat(later, octaves - 1), 1]
  }
  if (tones === 4) {
    const isDom7 = intervals.join() === '0,4,7,10'
    if (!isDom7 || octaves !== 1) return null
    if (hand === 'right') return r === 6 ? [2, 3, 4, 1, 2] : [4, 1, 2, 3, 4]
    if (r === 6 || r === 1) return [4, 3, 2, 1, 4]
    if (r === 10) return [3, 2, 1, 4, 3]
    return [2, 1, 4, 3, 2]
  }
  const rule = blackRootTriad(r, intervals, hand)
  return [...rule.first, ...repeat(rule.later, octaves - 1), rule.top]
}

/**
 * One finger per note of the arpeggio line in playing order, or null when the
 * chord, the pattern or the octave count has no fingering.
 */
export function arpeggioFingering(
  root: number,
  intervals: readonly number[],
  octaves: number,
  pattern: string,
  hand: Hand,
): Finger[] | null {
  if (!isInt(root) || !Array.isArray(intervals) || !isInt(octaves) || octaves < 1) return null
  if (!isHand(hand) || !isPlainDirection(pattern)) return null
  if (intervals.length !== 3 && intervals.length !== 4) return null
  const ascent = arpeggioAscent(mod12(root), intervals, octaves, hand)
  return ascent && applyPattern(ascent, pattern)
}

// ---------------------------------------------------------------- scales

function chromaticFingering(r: number, octaves: number, hand: Hand): Finger[] {
  const lastStep = octaves * 12
  const fingers: Finger[] = []
  for (let j = 0; j <= lastStep; j++) {
    const pc = (r + j) % 12
    if (BLACK_KEY_PCS.has(pc)) fingers.push(3)
    else if (hand === 'right') fingers.push((pc === 5 || pc === 0) && j > 0 ? 2 : 1)
    else fingers.push((pc === 4 || pc === 11) && j !== lastStep ? 2 : 1)
  }
  return fingers
}

function rightHandLine(scale: FingeredScaleId, r: number, octaves: number): Finger[] {
  const entry = SCALE_FINGERING[scale].right[r]
  const line = [...repeat(entry.slice(0, 7), octaves), entry[7]]
  const override = RH_START_OVERRIDES[scale]?.[r as PitchClass]
  if (override) line.splice(0, override.length, ...override)
  return line
}

function leftHandLine(scale: FingeredScaleId, r: number, octaves: number): Finger[] {
  const entry = SCALE_FINGERING[scale].left[r]
  const line = [...entry, ...repeat(entry.slice(1), octaves - 1)]
  // Two or more octaves of F# major end on the third finger rather than the fourth.
  if (octaves >= 2 && scale === 'major' && r === 6) line[line.length - 1] = 3
  return line
}

function byDirection(ascent: Finger[], descent: Finger[], direction: string): Finger[] {
  if (direction === 'descending') return descent.slice().reverse()
  if (direction === 'up-down') return [...ascent, ...descent.slice(0, -1).reverse()]
  return ascent
}

/**
 * One finger per note of the scale line in playing order, or null for a scale
 * without fingering. Directions other than descending and up-down read as ascending.
 */
export function scaleFingering(
  root: number,
  scale: string,
  octaves: number,
  direction: string,
  hand: Hand,
): Finger[] | null {
  if (!isInt(root) || !isInt(octaves) || octaves < 1 || !isHand(hand)) return null
  const r = mod12(root)
  if (scale === 'chromatic') {
    const line = chromaticFingering(r, octaves, hand)
    return byDirection(line, line, direction)
  }
  if (!hasOwn(SCALE_FINGERING, scale)) return null
  const id = scale as FingeredScaleId
  if (hand === 'left') {
    const line = leftHandLine(id, r, octaves)
    return byDirection(line, line, direction)
  }
  const ascent = rightHandLine(id, r, octaves)
  // The melodic minor comes down as the natural minor, so its fingers do too.
  const descendsNatural =
    id === 'melodic_minor' &&
    SCALE_FINGERING.natural_minor.right[r].join() !== SCALE_FINGERING.melodic_minor.right[r].join()
  const descent = descendsNatural ? rightHandLine('natural_minor', r, octaves) : ascent
  return byDirection(ascent, descent, direction)
}

// ---------------------------------------------------------------- chords

/** Fingers for a chord from its lowest note up (a fresh list), or null. */
export function chordFingering(count: number, inversion: string, hand: Hand): Finger[] | null {
  if (!isHand(hand)) return null
  if (count === 3) {
    const table = CHORD_FINGERING[hand]
    return hasOwn(table, inversion) ? [...table[inversion as TriadInversion]] : null
  }
  if (count === 4 && inversion === 'root') return [...FOUR_NOTE_ROOT_FINGERING[hand]]
  return null
}

// ---------------------------------------------------------------- exercise adapters

function fingeringOff(config: FingeringConfig | null | undefined): boolean {
  return config?.showFingering === false
}

export function arpeggioExerciseFingering(
  exercise: ArpeggioFingeringSource,
  config?: FingeringConfig | null,
): Finger[] | null {
  if (!exercise || fingeringOff(config) || !isPlainDirection(exercise.pattern)) return null
  if (!hasOwn(CHORD_QUALITIES, exercise.qualityId)) return null
  const quality = CHORD_QUALITIES[exercise.qualityId as ChordQualityId]
  return arpeggioFingering(
    exercise.rootPitchClass,
    quality.intervals,
    exercise.octaves,
    exercise.pattern,
    handForClef(exercise.clef),
  )
}

export function scaleExerciseFingering(
  exercise: ScaleFingeringSource,
  config?: FingeringConfig | null,
): Finger[] | null {
  if (!exercise || fingeringOff(config) || !isPlainDirection(exercise.direction)) return null
  return scaleFingering(
    exercise.rootPitchClass,
    exercise.scaleId,
    exercise.octaves,
    exercise.direction,
    handForClef(exercise.clef),
  )
}

export function chordExerciseFingering(
  exercise: ChordFingeringSource,
  config?: FingeringConfig | null,
): Finger[] | null {
  if (!exercise || fingeringOff(config) || !Array.isArray(exercise.notes)) return null
  return chordFingering(exercise.notes.length, exercise.inversion, handForClef(exercise.clef))
}
