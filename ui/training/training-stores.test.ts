import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { resetClock, seededRandom, setClockForTesting } from '@/base/clock'
import type {
  ArpeggioExercise,
  ChordExercise,
  Exercise,
  HarmonyCompassExercise,
  IntervalExercise,
  KeySignatureExercise,
  ModeConfig,
  ProgressionExercise,
  ScaleExercise,
} from './contract'
import { pitchClassOf } from './contract'
import { isMinorKey, keyById, relativeKey } from './key-table'
import { TRAVEL_LAPS_KEY } from './training-session-store'
import {
  useArpeggioTrainingStore,
  useChordTrainingStore,
  useHarmonyCompassTrainingStore,
  useIntervalTrainingStore,
  useKeySignatureTrainingStore,
  useProgressionTrainingStore,
  useScaleTrainingStore,
} from './training-stores'

vi.mock('@/data/change-stamps', () => ({ markDirty: vi.fn() }))

const T0 = Date.UTC(2026, 2, 1, 9)

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
  setClockForTesting({ random: seededRandom(17) })
  setActivePinia(createPinia())
  localStorage.clear()
})
afterEach(() => {
  vi.useRealTimers()
  resetClock()
})

const wait = (ms: number) => vi.advanceTimersByTime(ms)

/** The store surface these runs use, whatever the mode. */
interface RunStore {
  config: ModeConfig
  currentExercise: Exercise | null
  feedback: string
  stats: { exercisesCompleted: number; firstAttemptCorrect: number; totalAttempts: number }
  sessionMistakes: Record<string, number>
  accuracy: number | null
  progress: { collected: number; total: number }
  examResult: { score: number; notesAnswered: number; firstTryRate: number; difficulty: number; durationSecs: number }
  start(exam?: { durationSecs: number }): void
  check(note: number): void
}

interface Case {
  mode: string
  use: () => RunStore
  config?: Partial<ModeConfig> & Record<string, unknown>
  /** The notes that answer the exercise, in playing order. */
  answer(ex: Exercise): number[]
  mistakeKey(ex: Exercise): string
}

const CASES: Case[] = [
  {
    mode: 'intervals',
    use: useIntervalTrainingStore as unknown as () => RunStore,
    config: { direction: 'both', clef: 'both' },
    answer: (ex) => [(ex as IntervalExercise).targetNote],
    mistakeKey: (ex) => (ex as IntervalExercise).intervalId,
  },
  {
    mode: 'chords (notation)',
    use: useChordTrainingStore as unknown as () => RunStore,
    config: { inversions: ['root', '1st', '2nd'] },
    answer: (ex) => (ex as ChordExercise).notes.slice().reverse(),
    mistakeKey: (ex) => (ex as ChordExercise).qualityId,
  },
  {
    mode: 'chords (symbol)',
    use: useChordTrainingStore as unknown as () => RunStore,
    config: { displayMode: 'symbol', qualities: ['maj7', 'min7'] },
    answer: (ex) => (ex as ChordExercise).notes.map((n) => n - 12),
    mistakeKey: (ex) => (ex as ChordExercise).qualityId,
  },
  {
    mode: 'arpeggios',
    use: useArpeggioTrainingStore as unknown as () => RunStore,
    config: { pattern: 'up-down', octaves: 2 },
    answer: (ex) => (ex as ArpeggioExercise).sequence,
    mistakeKey: (ex) => (ex as ArpeggioExercise).qualityId,
  },
  {
    mode: 'scales',
    use: useScaleTrainingStore as unknown as () => RunStore,
    config: { direction: 'broken-thirds', displayMode: 'symbol' },
    answer: (ex) => (ex as ScaleExercise).sequence.map((n) => n + 12),
    mistakeKey: (ex) => (ex as ScaleExercise).scaleId,
  },
  {
    mode: 'key-signatures',
    use: useKeySignatureTrainingStore as unknown as () => RunStore,
    config: { pool: 'both', displayMode: 'scale' },
    answer: (ex) => (ex as KeySignatureExercise).sequence.map((n) => n - 24),
    mistakeKey: (ex) => (ex as KeySignatureExercise).keyId,
  },
  {
    mode: 'harmony-compass',
    use: useHarmonyCompassTrainingStore as unknown as () => RunStore,
    config: { displayMode: 'mixture', sevenths: true },
    answer: (ex) => (ex as HarmonyCompassExercise).notes.map((n, i) => n + (i % 2 ? 12 : 0)),
    mistakeKey: (ex) => (ex as HarmonyCompassExercise).label,
  },
  {
    mode: 'chord-progressions',
    use: useProgressionTrainingStore as unknown as () => RunStore,
    config: { keyPool: 'all_12' },
    answer: (ex) => (ex as ProgressionExercise).chords.flatMap((c) => c.notes),
    mistakeKey: (ex) => (ex as ProgressionExercise).progressionId,
  },
]

/** A note whose pitch class is in no part of the answer. */
function wrongFor(answer: number[]): number {
  const pcs = new Set(answer.map(pitchClassOf))
  for (let n = 60; n < 72; n++) if (!pcs.has(pitchClassOf(n))) return n
  throw new Error('the answer uses all twelve pitch classes')
}

function playAll(store: RunStore, notes: number[]): string[] {
  return notes.map((n) => {
    wait(50)
    store.check(n)
    return store.feedback
  })
}

describe.each(CASES)('a scripted $mode run', (c) => {
  it('credits the first try on a clean answer and not after a miss', () => {
    const store = c.use()
    Object.assign(store.config, c.config ?? {})
    store.start()

    const first = store.currentExercise!
    const answer1 = c.answer(first)
    const feedback1 = playAll(store, answer1)
    expect(feedback1[feedback1.length - 1]).toBe('correct')
    expect(feedback1.slice(0, -1).every((f) => f === 'partial')).toBe(true)
    expect(store.stats).toMatchObject({ exercisesCompleted: 1, firstAttemptCorrect: 1, totalAttempts: answer1.length })
    expect(store.accuracy).toBe(100)

    wait(800)
    const second = store.currentExercise!
    expect(second).not.toBe(first)
    expect(store.feedback).toBe('idle')
    const answer2 = c.answer(second)

    // A partial start, a wrong note in the middle, then the rest.
    const [head, ...tail] = answer2
    if (tail.length > 0) {
      store.check(head)
      expect(store.feedback).toBe('partial')
    }
    store.check(wrongFor(answer2))
    expect(store.feedback).toBe('wrong')
    wait(1000)
    // Back to the progress display when something is collected (a progression counts whole chords).
    expect(store.feedback).toBe(store.progress.collected > 0 ? 'partial' : 'idle')
    playAll(store, tail.length > 0 ? tail : [head])
    expect(store.feedback).toBe('correct')

    expect(store.stats).toMatchObject({ exercisesCompleted: 2, firstAttemptCorrect: 1 })
    expect(store.accuracy).toBe(50)
    expect(store.sessionMistakes).toEqual({ [c.mistakeKey(second)]: 1 })
  })
})

describe('runs through the real modes', () => {
  it('an exam fixes the mode’s difficulty and scores only completed answers', () => {
    const store = useScaleTrainingStore()
    Object.assign(store.config, { scaleTypes: ['harmonic_minor'], octaves: 2 })
    store.start({ durationSecs: 60 })
    const ex = store.currentExercise as ScaleExercise
    for (const n of ex.sequence.slice(0, -1)) store.check(n)
    expect(store.score).toBe(0)
    expect(store.progress).toEqual({ collected: ex.sequence.length - 1, total: ex.sequence.length })
    store.check(ex.sequence[ex.sequence.length - 1])
    expect(store.score).toBeGreaterThan(0)
    expect(store.examResult).toMatchObject({ notesAnswered: 1, firstTryRate: 1, difficulty: 1.75, durationSecs: 60 })
  })

  it('twelve chords travelling by fifths visit every root once and count one lap', () => {
    const store = useChordTrainingStore()
    Object.assign(store.config, { rootTravel: 'fifths', displayMode: 'symbol' })
    store.start()
    const roots: number[] = []
    for (let i = 0; i < 12; i++) {
      const ex = store.currentExercise as ChordExercise
      roots.push(ex.rootPitchClass)
      for (const n of ex.notes) store.check(n)
      wait(800)
    }
    expect(roots).toEqual([0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5])
    expect(localStorage.getItem(TRAVEL_LAPS_KEY)).toBe('1')
    expect(store.stats).toMatchObject({ exercisesCompleted: 12, firstAttemptCorrect: 12 })
  })

  it('a progression shows its chords collected as progress', () => {
    const store = useProgressionTrainingStore()
    Object.assign(store.config, { progressions: ['I_IV_V'], displayMode: 'roman' })
    store.start()
    const ex = store.currentExercise as ProgressionExercise
    expect(store.progress).toEqual({ collected: 0, total: 3 })
    for (const n of ex.chords[0].notes) store.check(n + 12)
    expect(store.progress).toEqual({ collected: 1, total: 3 })
    store.check(ex.chords[2].notes[0] + 1) // not in IV: wrong, nothing lost
    expect(store.feedback).toBe('wrong')
    wait(1000)
    expect(store.feedback).toBe('partial')
    expect(store.progress).toEqual({ collected: 1, total: 3 })
  })

  describe('key signatures with keys both', () => {
    const relativeOf = (ex: KeySignatureExercise) => relativeKey(keyById(ex.keyId)!)

    it('takes the relative key’s tonic as a first-try answer, names it, and schedules no miss', () => {
      const store = useKeySignatureTrainingStore()
      Object.assign(store.config, { pool: 'both', displayMode: 'tonic' })
      store.start()
      const asked: string[] = []
      for (let i = 0; i < 6; i++) {
        const ex = store.currentExercise as KeySignatureExercise
        const other = relativeOf(ex)
        asked.push(ex.keyId)
        store.check(other.tonicPc + 12 * (3 + (i % 3)))
        expect(store.feedback).toBe('correct')
        expect((store.currentExercise as KeySignatureExercise).name).toBe(other.name)
        wait(800)
      }
      expect(store.stats).toMatchObject({ exercisesCompleted: 6, firstAttemptCorrect: 6 })
      expect(store.sessionMistakes).toEqual({})
      expect(new Set(asked).size).toBeGreaterThan(1)
    })

    it('after a miss, follows the scale the first right note begins, and counts the miss against the signature', () => {
      const store = useKeySignatureTrainingStore()
      Object.assign(store.config, { pool: 'both', displayMode: 'scale' })
      store.start()
      const ex = store.currentExercise as KeySignatureExercise
      const other = relativeOf(ex)
      store.check(other.tonicPc + 61) // a semitone above the relative's tonic: neither key's
      expect(store.feedback).toBe('wrong')
      expect(store.currentExercise).toBe(ex)
      const steps = isMinorKey(other.id) ? [0, 2, 3, 5, 7, 8, 10, 12] : [0, 2, 4, 5, 7, 9, 11, 12]
      for (const step of steps) store.check(other.tonicPc + 48 + step)
      expect(store.feedback).toBe('correct')
      expect(store.progress).toEqual({ collected: 8, total: 8 })
      expect(store.currentExercise).toMatchObject({ name: other.name, notationSpec: ex.notationSpec })
      expect(store.stats).toMatchObject({ exercisesCompleted: 1, firstAttemptCorrect: 0 })
      expect(store.sessionMistakes).toEqual({ [ex.notationSpec]: 1 })
    })
  })

  it('the harmony compass stands on the chord just played', () => {
    const store = useHarmonyCompassTrainingStore()
    store.start()
    const first = store.currentExercise as HarmonyCompassExercise
    for (const n of first.notes) store.check(n)
    wait(800)
    const second = store.currentExercise as HarmonyCompassExercise
    expect(second.fromRoman).toBe(first.toRoman)
    expect(second.trail).toEqual(['I', first.toRoman])
  })
})
