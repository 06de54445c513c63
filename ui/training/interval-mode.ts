// Interval training: a root and a named interval with its direction; the player
// plays the target note, exactly.
import { clock } from '@/base/clock'
import { KEYBOARD } from '@/base/constants'
import { letterIndex, onLetter, sharedSpelling, writtenNoteName, type SpelledPitch } from '@/theory/staff-spelling'
import type { Clef, IntervalExercise, IntervalsModeConfig } from './contract'
import {
  defineMode,
  drawAvoidingRepeat,
  knownCandidates,
  pickRandom,
  pitchClassOf,
  resolveClef,
  roundDifficulty,
  tableEntry,
} from './contract'

export type IntervalId = 'm2' | 'M2' | 'm3' | 'M3' | 'P4' | 'TT' | 'P5' | 'm6' | 'M6' | 'm7' | 'M7' | 'P8'

export interface IntervalType {
  readonly id: IntervalId
  readonly semitones: number
  readonly name: string
  readonly abbr: string
}

function iv(id: IntervalId, semitones: number, name: string): IntervalType {
  return Object.freeze({ id, semitones, name, abbr: id })
}

/** Keyed by id, in size order. */
export const INTERVAL_TYPES: Readonly<Record<IntervalId, IntervalType>> = Object.freeze({
  m2: iv('m2', 1, 'Minor 2nd'),
  M2: iv('M2', 2, 'Major 2nd'),
  m3: iv('m3', 3, 'Minor 3rd'),
  M3: iv('M3', 4, 'Major 3rd'),
  P4: iv('P4', 5, 'Perfect 4th'),
  TT: iv('TT', 6, 'Tritone'),
  P5: iv('P5', 7, 'Perfect 5th'),
  m6: iv('m6', 8, 'Minor 6th'),
  M6: iv('M6', 9, 'Major 6th'),
  m7: iv('m7', 10, 'Minor 7th'),
  M7: iv('M7', 11, 'Major 7th'),
  P8: iv('P8', 12, 'Octave'),
})

const INTERVAL_IDS = Object.keys(INTERVAL_TYPES) as IntervalId[]

/** Weight of each interval when rating a configuration; an id not listed weighs 1. */
export const INTERVAL_DIFFICULTY: Readonly<Record<IntervalId, number>> = Object.freeze({
  m2: 1.2,
  M2: 1,
  m3: 1,
  M3: 1,
  P4: 1,
  TT: 1.5,
  P5: 1,
  m6: 1.2,
  M6: 1.2,
  m7: 1.3,
  M7: 1.4,
  P8: 0.9,
})

export interface IntervalPreset {
  readonly label: string
  readonly intervals: readonly IntervalId[]
}

export const INTERVAL_PRESETS: Readonly<Record<'beginner' | 'common' | 'all', IntervalPreset>> = Object.freeze({
  beginner: { label: 'Beginner', intervals: ['M2', 'm3', 'M3', 'P4', 'P5'] },
  common: { label: 'Common', intervals: ['M2', 'm3', 'M3', 'P4', 'P5', 'm6', 'M6'] },
  all: { label: 'All intervals', intervals: INTERVAL_IDS },
})

/** Inclusive MIDI ranges the root is drawn from. */
export const INTERVAL_ROOT_RANGES: Readonly<Record<Clef, { min: number; max: number }>> = Object.freeze({
  treble: { min: 60, max: 72 },
  bass: { min: 36, max: 48 },
})

/**
 * The number of each interval: a third spans three letters counting both ends. The
 * tritone has none of its own and is written as an augmented fourth or a diminished
 * fifth, whichever needs fewer signs (the fourth on a tie).
 */
const INTERVAL_NUMBERS: Readonly<Record<IntervalId, readonly number[]>> = Object.freeze({
  m2: [2],
  M2: [2],
  m3: [3],
  M3: [3],
  P4: [4],
  TT: [4, 5],
  P5: [5],
  m6: [6],
  M6: [6],
  m7: [7],
  M7: [7],
  P8: [8],
})

/**
 * Root and target of an interval as written: the root by its shared name, the target on
 * the letter the interval's number reaches from it, so a third above E is a G of some
 * kind (G♯ for a major third) and a sixth below E a G too. Null for an unknown interval.
 */
export function intervalSpelling(
  e: Pick<IntervalExercise, 'rootNote' | 'targetNote' | 'intervalId' | 'direction'>,
): { root: SpelledPitch; target: SpelledPitch } | null {
  const numbers = tableEntry(INTERVAL_NUMBERS, e.intervalId)
  if (!numbers) return null
  const root = sharedSpelling(e.rootNote)
  const sign = e.direction === 'descending' ? -1 : 1
  let target: SpelledPitch | null = null
  for (const n of numbers) {
    const t = onLetter(pitchClassOf(e.targetNote), letterIndex(root.letter) + sign * (n - 1))
    if (t && (target === null || Math.abs(t.alter) < Math.abs(target.alter))) target = t
  }
  return target ? { root, target } : null
}

const FALLBACK_INTERVAL: IntervalId = 'M3'
const WHITE_KEYS = new Set([0, 2, 4, 5, 7, 9, 11])

function rootCandidates(clef: Clef, rootPool: string): number[] {
  const { min, max } = INTERVAL_ROOT_RANGES[clef]
  const roots: number[] = []
  for (let n = min; n <= max; n++) {
    if (rootPool !== 'natural' || WHITE_KEYS.has(pitchClassOf(n))) roots.push(n)
  }
  return roots
}

function targetOf(root: number, semitones: number, direction: IntervalExercise['direction']): number {
  return direction === 'ascending' ? root + semitones : root - semitones
}

export const intervalsMode = defineMode<IntervalsModeConfig, IntervalExercise>({
  id: 'intervals',
  name: 'Interval Training',
  defaultConfig: (): IntervalsModeConfig => ({
    clef: 'treble',
    intervals: ['M2', 'm3', 'M3', 'P4', 'P5'],
    direction: 'ascending',
    displayMode: 'notation',
    rootPool: 'natural',
  }),

  generate(config, previous, mistakes): IntervalExercise {
    const clef = resolveClef(config.clef)
    const roots = rootCandidates(clef, config.rootPool)
    const weighted = knownCandidates(config.intervals, INTERVAL_TYPES, INTERVAL_TYPES[FALLBACK_INTERVAL], mistakes)

    const { type, direction } = drawAvoidingRepeat(
      () => {
        const type = pickRandom(weighted)
        const direction: IntervalExercise['direction'] =
          config.direction === 'both'
            ? clock.random() > 0.5
              ? 'ascending'
              : 'descending'
            : config.direction === 'descending'
              ? 'descending'
              : 'ascending'
        return { type, direction }
      },
      (d) => previous !== null && previous.intervalId === d.type.id && previous.direction === d.direction,
    )

    const inRange = roots.filter((r) => {
      const t = targetOf(r, type.semitones, direction)
      return t >= KEYBOARD.MIN_MIDI && t <= KEYBOARD.MAX_MIDI
    })
    const root = pickRandom(inRange.length > 0 ? inRange : roots)
    return {
      id: `${type.id}-${direction}-${root}-${clock.now()}`,
      rootNote: root,
      targetNote: targetOf(root, type.semitones, direction),
      semitones: type.semitones,
      intervalId: type.id,
      intervalName: type.name,
      direction,
      clef,
    }
  },

  validate: (note, exercise, hadWrong) => ({ correct: note === exercise.targetNote, firstTry: !hadWrong }),

  difficulty(config): number {
    const ids = config.intervals ?? []
    if (ids.length === 0) return 1
    const weights = ids.map((id) => tableEntry(INTERVAL_DIFFICULTY, id) ?? 1)
    let x = weights.reduce((a, b) => a + b, 0) / weights.length
    if (config.direction === 'both') x *= 1.2
    if (config.rootPool === 'all_12') x *= 1.1
    return roundDifficulty(x)
  },

  hint(exercise): string {
    const spelled = intervalSpelling(exercise)
    const root = writtenNoteName(exercise.rootNote, spelled?.root ?? null)
    const target = writtenNoteName(exercise.targetNote, spelled?.target ?? null)
    return `${root} + ${exercise.intervalName} ${exercise.direction === 'ascending' ? '↑' : '↓'} = ${target}`
  },
})
