// The one shape every training mode has, the records it trades with the
// training-session store, and the drawing rules the generators share.
import { clock } from '@/base/clock'
import type { ClefId, NotePoolId, StaffClef } from '@/theory/note-names'
import type { CardMap } from './sm2'

export type { CardMap, CardState } from './sm2'

export type ModeId =
  | 'notes'
  | 'graded-reading'
  | 'intervals'
  | 'chords'
  | 'arpeggios'
  | 'harmony-compass'
  | 'key-signatures'
  | 'scales'
  | 'chord-progressions'

/** A clef as an exercise shows it. */
export type Clef = StaffClef
/** A clef as a configuration asks for it; "both" is resolved per exercise. */
export type ClefChoice = ClefId
export type RootPool = 'natural' | 'all_12'
export type RootTravel = 'random' | 'fifths' | 'fourths'

// ---------------------------------------------------------------- configurations

export interface NotesModeConfig {
  clef: ClefChoice
  notePool: NotePoolId
  extendedRange: boolean
  spacedRepetition: boolean
  displayMode: 'notation' | 'letter'
}

export interface GradedReadingModeConfig {
  /** A grade id of READING_GRADES. */
  displayMode: string
}

export interface IntervalsModeConfig {
  clef: ClefChoice
  intervals: string[]
  direction: 'ascending' | 'descending' | 'both'
  displayMode: 'notation' | 'letter'
  rootPool: RootPool
}

export interface ChordsModeConfig {
  clef: ClefChoice
  qualities: string[]
  inversions: Array<'root' | '1st' | '2nd' | '3rd'>
  displayMode: 'notation' | 'symbol'
  rootPool: RootPool
  rootTravel?: RootTravel
  showFingering: boolean
}

export interface ArpeggiosModeConfig {
  clef: ClefChoice
  qualities: string[]
  pattern: 'ascending' | 'descending' | 'up-down' | 'broken-chord' | 'alberti'
  octaves: number
  rootPool: RootPool
  displayMode: 'notation' | 'symbol'
  rootTravel?: RootTravel
  showFingering: boolean
}

export interface HarmonyCompassModeConfig {
  clef: Clef
  displayMode: 'diatonic' | 'secondary' | 'mixture'
  keyPool: 'c' | 'natural' | 'all_12'
  sevenths: boolean
  mission?: 'explore' | 'journeys'
}

export interface KeySignaturesModeConfig {
  clef: ClefChoice
  pool: 'majors' | 'minors' | 'both'
  displayMode: 'tonic' | 'scale'
}

export interface ScalesModeConfig {
  clef: ClefChoice
  scaleTypes: string[]
  direction: 'ascending' | 'descending' | 'up-down' | 'broken-thirds' | 'sequences' | 'zigzag'
  octaves: number
  rootPool: RootPool
  displayMode: 'notation' | 'symbol'
  showFingering: boolean
}

export interface ChordProgressionsModeConfig {
  clef: ClefChoice
  progressions: string[]
  keyPool: RootPool
  sevenths: boolean
  displayMode: 'notation' | 'symbol' | 'roman'
}

export type ModeConfig =
  | NotesModeConfig
  | GradedReadingModeConfig
  | IntervalsModeConfig
  | ChordsModeConfig
  | ArpeggiosModeConfig
  | HarmonyCompassModeConfig
  | KeySignaturesModeConfig
  | ScalesModeConfig
  | ChordProgressionsModeConfig

// ---------------------------------------------------------------- exercises

export interface NoteExercise {
  id: string
  note: number
  clef: Clef
}

export interface KeyNoteExercise {
  id: string
  note: number
  clef: Clef
  keyId: string
}

export interface IntervalExercise {
  id: string
  rootNote: number
  targetNote: number
  semitones: number
  intervalId: string
  intervalName: string
  direction: 'ascending' | 'descending'
  clef: Clef
}

export interface ChordExercise {
  id: string
  rootMidi: number
  rootPitchClass: number
  qualityId: string
  qualityName: string
  symbol: string
  notes: number[]
  pitchClasses: number[]
  inversion: 'root' | '1st' | '2nd' | '3rd'
  clef: Clef
  displayMode: 'notation' | 'symbol'
}

export interface ArpeggioExercise {
  id: string
  rootMidi: number
  rootPitchClass: number
  qualityId: string
  qualityName: string
  symbol: string
  sequence: number[]
  clef: Clef
  pattern: ArpeggiosModeConfig['pattern']
  octaves: number
  displayMode: 'notation' | 'symbol'
}

export interface ScaleExercise {
  id: string
  rootMidi: number
  rootPitchClass: number
  scaleId: string
  scaleName: string
  rootName: string
  label: string
  sequence: number[]
  clef: Clef
  direction: ScalesModeConfig['direction']
  octaves: number
  displayMode: 'notation' | 'symbol'
}

export interface KeySignatureExercise {
  id: string
  keyId: string
  name: string
  notationSpec: string
  tonicPc: number
  clef: Clef
  answer: 'tonic' | 'scale'
  sequence: number[]
  accidentals: number
  /**
   * With keys "both", until a first right note settles the answer: the name of the other key
   * the signature names, whose tonic (or scale) is as right as this key's.
   */
  relative?: string
}

/** A step still to come in a journey: a roman, or one with a key shift. */
export type ProgressionStep = string | { roman: string; shift: number; label: string }

export interface HarmonyCompassExercise {
  id: string
  keyPc: number
  keyName: string
  fromRoman: string
  toRoman: string
  label: string
  symbol: string
  notes: number[]
  pitchClasses: number[]
  clef: Clef
  tier: string
  trail: string[]
  journeyId?: string
  journeyName?: string
  journeyStep?: number
  journeySize?: number
  journeyPlan?: ProgressionStep[]
}

export interface ProgressionChord {
  rootMidi: number
  rootPitchClass: number
  qualityId: string
  roman: string
  symbol: string
  notes: number[]
  pitchClasses: number[]
}

export interface ProgressionExercise {
  id: string
  progressionId: string
  progressionName: string
  keyPitchClass: number
  keyName: string
  label: string
  chords: ProgressionChord[]
  clef: Clef
  displayMode: 'notation' | 'symbol' | 'roman'
}

export type Exercise =
  | NoteExercise
  | KeyNoteExercise
  | IntervalExercise
  | ChordExercise
  | ArpeggioExercise
  | ScaleExercise
  | KeySignatureExercise
  | HarmonyCompassExercise
  | ProgressionExercise

// ---------------------------------------------------------------- judging

export interface ValidationResult {
  /** The exercise is answered completely by this note. */
  correct: boolean
  /** No wrong note came before this one on the exercise. */
  firstTry: boolean
  /** Present (and true) only for a right note of an answer that needs more notes. */
  partial?: true
}

/** First misses of the running session, by the mode's mistake key. */
export type MistakeCounts = Record<string, number>

export interface TrainingMode<C extends ModeConfig = ModeConfig, E extends Exercise = Exercise> {
  readonly id: ModeId
  readonly name: string
  defaultConfig(): C
  generate(config: C, previous: E | null, mistakes: Readonly<MistakeCounts>, cards: Readonly<CardMap>): E
  validate(note: number, exercise: E, hadWrong: boolean, pressed?: ReadonlySet<number>): ValidationResult
  difficulty(config: C): number
  hint?(exercise: E): string
  /**
   * An exercise that more than one answer fits, settled on the answer a first note begins:
   * the exercise of that answer, or the exercise itself when the note begins none.
   */
  settle?(exercise: E, note: number): E
}

/** One immutable mode object, typed against its own configuration and exercise. */
export function defineMode<C extends ModeConfig, E extends Exercise>(mode: TrainingMode<C, E>): TrainingMode<C, E> {
  return Object.freeze(mode)
}

// ---------------------------------------------------------------- shared drawing rules

export const ROOT_OCTAVES: Readonly<Record<Clef, number>> = Object.freeze({ treble: 4, bass: 3 })

export const ROOT_POOLS: Readonly<Record<RootPool, readonly number[]>> = Object.freeze({
  natural: Object.freeze([0, 2, 4, 5, 7, 9, 11]),
  all_12: Object.freeze([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]),
})

/** Pitch classes of a root pool; anything but "all_12" means the white keys. */
export function rootPoolPitchClasses(pool: string | undefined): readonly number[] {
  return pool === 'all_12' ? ROOT_POOLS.all_12 : ROOT_POOLS.natural
}

/** MIDI note of a root pitch class in the clef's root octave (C4 = 60 treble, C3 = 48 bass). */
export function rootMidiFor(pitchClass: number, clef: Clef): number {
  return pitchClass + 12 * (ROOT_OCTAVES[clef] + 1)
}

export function resolveClef(clef: ClefChoice | string): Clef {
  if (clef === 'both') return clock.random() > 0.5 ? 'treble' : 'bass'
  return clef as Clef
}

export function pickRandom<T>(list: readonly T[]): T {
  return list[Math.floor(clock.random() * list.length)]
}

/** Each candidate 1 + (its misses this session) times, so missed items come back more often. */
export function weightByMistakes<T>(
  candidates: readonly T[],
  keyOf: (candidate: T) => string | number,
  mistakes: Readonly<MistakeCounts>,
): T[] {
  const out: T[] = []
  for (const c of candidates) {
    const count = mistakes[String(keyOf(c))] ?? 0
    for (let i = 0; i < 1 + count; i++) out.push(c)
  }
  return out
}

/** The table's entry under `id`; undefined for an id it does not hold as its own key. */
export function tableEntry<T>(table: Readonly<Record<string, T>>, id: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(table, id) ? table[id] : undefined
}

/**
 * The configured entries the table knows, in the configured order (unknown ids are skipped
 * rather than asked), or the fallback alone when none is known; weighted by this session's
 * misses under each entry's id.
 */
export function knownCandidates<T extends { readonly id: string }>(
  ids: readonly string[] | undefined,
  table: Readonly<Record<string, T>>,
  fallback: T,
  mistakes: Readonly<MistakeCounts>,
): T[] {
  let known = (ids ?? []).map((id) => tableEntry(table, id)).filter((t): t is T => t !== undefined)
  if (known.length === 0) known = [fallback]
  return weightByMistakes(known, (t) => t.id, mistakes)
}

export const MAX_DRAWS = 5

/** Draws again while the draw repeats the previous exercise, five draws at most; the last stands. */
export function drawAvoidingRepeat<T>(draw: () => T, repeatsPrevious: (drawn: T) => boolean): T {
  let drawn = draw()
  for (let i = 1; i < MAX_DRAWS && repeatsPrevious(drawn); i++) drawn = draw()
  return drawn
}

/** An item, then a root pitch class, drawn together; drawn again while the pair repeats the previous exercise's. */
export function drawItemAndRoot<T>(
  items: readonly T[],
  roots: readonly number[],
  repeatsPrevious: (item: T, root: number) => boolean,
): { item: T; root: number } {
  return drawAvoidingRepeat(
    () => {
      const item = pickRandom(items)
      return { item, root: pickRandom(roots) }
    },
    (d) => repeatsPrevious(d.item, d.root),
  )
}

/** One octave unless two are asked for. */
export function octavesOf(config: { octaves: number }): number {
  return config.octaves === 2 ? 2 : 1
}

/** Round to two decimals, as difficulty multipliers are shown. */
export function roundDifficulty(x: number): number {
  return Math.round(x * 100) / 100
}

export function pitchClassOf(note: number): number {
  return ((note % 12) + 12) % 12
}
