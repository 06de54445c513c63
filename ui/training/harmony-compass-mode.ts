// Harmony compass: the player stands on a chord of a major key and is sent to the
// next one by a harmonic move; the chord reached becomes the next starting point.
// Explore wanders the move map; journeys follow a named progression step by step,
// possibly changing key, and count how often each journey was completed.
import { clock } from '@/base/clock'
import { noteName, pitchClassName } from '@/theory/note-names'
import {
  PROGRESSIONS,
  findMove,
  functionSymbol,
  harmonicFunction,
  movesFrom,
  normalizeRoman,
  stepLabel,
  stepRoman,
  stepShift,
  voiceFunction,
  withSeventh,
  type HarmonicFunction,
  type ProgressionStepLike,
} from '@/theory/root-travel'
import type { Clef, HarmonyCompassExercise, HarmonyCompassModeConfig, ProgressionStep, ValidationResult } from './contract'
import {
  ROOT_POOLS,
  defineMode,
  drawAvoidingRepeat,
  pickRandom,
  pitchClassOf,
  roundDifficulty,
  weightByMistakes,
} from './contract'

export const JOURNEY_MASTERY_KEY = 'notewarden:journeyMastery'
/** The trail shows this many romans at most, the chord stood on last. */
export const TRAIL_LENGTH = 8

export type JourneyMastery = Record<string, number>

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** Completions per journey id; a missing or unreadable record gives none. */
export function readJourneyMastery(): JourneyMastery {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(JOURNEY_MASTERY_KEY) ?? '{}')
    if (!isRecord(parsed)) return {}
    const out: JourneyMastery = {}
    for (const [id, count] of Object.entries(parsed)) {
      if (typeof count === 'number' && Number.isFinite(count)) out[id] = count
    }
    return out
  } catch {
    return {}
  }
}

// A lost count must never stop the next exercise, so any failure is dropped.
function countJourneyCompleted(journeyId: string): void {
  try {
    const mastery = readJourneyMastery()
    mastery[journeyId] = (mastery[journeyId] ?? 0) + 1
    localStorage.setItem(JOURNEY_MASTERY_KEY, JSON.stringify(mastery))
  } catch {
    // quota or storage unavailable
  }
}

function keyPoolPitchClasses(pool: string): readonly number[] {
  if (pool === 'all_12') return ROOT_POOLS.all_12
  if (pool === 'natural') return ROOT_POOLS.natural
  return [0]
}

function clefOf(config: HarmonyCompassModeConfig): Clef {
  return config.clef === 'treble' ? 'treble' : 'bass'
}

interface Destination {
  keyPc: number
  toRoman: string
  label: string
  fn: HarmonicFunction
  journey?: Pick<HarmonyCompassExercise, 'journeyId' | 'journeyName' | 'journeyStep' | 'journeySize' | 'journeyPlan'>
}

function journeyDestination(
  key: number,
  from: string,
  previous: HarmonyCompassExercise | null,
): Destination {
  if (previous?.journeyId !== undefined && previous.journeyPlan?.length === 0) {
    countJourneyCompleted(previous.journeyId)
  }

  let plan: ProgressionStep[]
  let id: string
  let name: string
  let size: number
  if (previous?.journeyPlan && previous.journeyPlan.length > 0 && previous.journeyId !== undefined) {
    plan = previous.journeyPlan
    id = previous.journeyId
    name = previous.journeyName ?? ''
    size = previous.journeySize ?? plan.length
  } else {
    const journey = pickRandom(PROGRESSIONS)
    plan = journey.romans.slice()
    id = journey.id
    name = journey.name
    size = plan.length
  }

  const [first, ...rest] = plan
  // Plans are copied from the journey tables, so every step is one of theirs.
  const step = first as ProgressionStepLike
  const toRoman = stepRoman(step)
  const keyPc = pitchClassOf(key + stepShift(step))
  return {
    keyPc,
    toRoman,
    label: stepLabel(step) ?? findMove(from, toRoman)?.label ?? `Now the ${toRoman}`,
    // Every journey roman has a function in the tables; home is the safe answer otherwise.
    fn: harmonicFunction(toRoman) ?? harmonicFunction('I')!,
    journey: { journeyId: id, journeyName: name, journeyStep: size - rest.length, journeySize: size, journeyPlan: rest },
  }
}

function exploreDestination(
  key: number,
  from: string,
  tier: string,
  previous: HarmonyCompassExercise | null,
  mistakes: Readonly<Record<string, number>>,
): Destination {
  const moves = movesFrom(from, tier)
  if (moves.length === 0) {
    // No move leaves this chord in the chosen tier: head home.
    const home = harmonicFunction('I')!
    return { keyPc: key, toRoman: home.roman, label: findMove(from, 'I')?.label ?? `Now the ${home.roman}`, fn: home }
  }
  const weighted = weightByMistakes(moves, (m) => m.label, mistakes)
  const avoidBack = previous !== null && moves.length > 2
  const backTo = previous ? normalizeRoman(previous.fromRoman) : ''
  const move = drawAvoidingRepeat(
    () => pickRandom(weighted),
    (m) => avoidBack && normalizeRoman(m.to.roman) === backTo,
  )
  return { keyPc: key, toRoman: move.to.roman, label: move.label, fn: harmonicFunction(move.to.roman) ?? move.to }
}

export const harmonyCompassMode = defineMode<HarmonyCompassModeConfig, HarmonyCompassExercise>({
  id: 'harmony-compass',
  name: 'Harmony Compass',
  defaultConfig: (): HarmonyCompassModeConfig => ({
    clef: 'treble',
    displayMode: 'diatonic',
    keyPool: 'c',
    sevenths: false,
  }),

  generate(config, previous, mistakes): HarmonyCompassExercise {
    let key: number
    let from: string
    let trail: string[]
    if (previous) {
      key = previous.keyPc
      from = previous.toRoman
      trail = [...previous.trail.slice(-(TRAIL_LENGTH - 1)), from]
    } else {
      key = pickRandom(keyPoolPitchClasses(config.keyPool))
      from = 'I'
      trail = ['I']
    }

    const dest =
      config.mission === 'journeys'
        ? journeyDestination(key, from, previous)
        : exploreDestination(key, from, config.displayMode, previous, mistakes)

    const fn = config.sevenths ? withSeventh(dest.fn) : dest.fn
    const clef = clefOf(config)
    const notes = voiceFunction(dest.keyPc, fn, clef)
    return {
      id: `${dest.keyPc}-${from}-${dest.toRoman}-${clock.now()}`,
      keyPc: dest.keyPc,
      keyName: `${pitchClassName(dest.keyPc)} major`,
      fromRoman: from,
      toRoman: dest.toRoman,
      label: dest.label,
      symbol: functionSymbol(dest.keyPc, fn),
      notes,
      pitchClasses: [...new Set(notes.map(pitchClassOf))],
      clef,
      tier: config.displayMode,
      trail,
      ...dest.journey,
    }
  },

  // Voicing, octave, order and doublings are the player's choice.
  validate(note, exercise, hadWrong, pressed): ValidationResult {
    const firstTry = !hadWrong
    const targets = new Set(exercise.pitchClasses)
    if (!targets.has(pitchClassOf(note))) return { correct: false, firstTry }
    const got = new Set([pitchClassOf(note)])
    for (const n of pressed ?? []) got.add(pitchClassOf(n))
    for (const t of targets) if (!got.has(t)) return { correct: false, firstTry, partial: true }
    return { correct: true, firstTry }
  },

  difficulty(config): number {
    const depth = config.displayMode === 'mixture' ? 1.5 : config.displayMode === 'secondary' ? 1.25 : 1
    const keys = config.keyPool === 'all_12' ? 1.3 : config.keyPool === 'natural' ? 1.15 : 1
    return roundDifficulty(depth * keys * (config.sevenths ? 1.15 : 1))
  },

  hint: (exercise) => `${exercise.toRoman} = ${exercise.symbol} (${exercise.notes.map(noteName).join(' · ')})`,
})
