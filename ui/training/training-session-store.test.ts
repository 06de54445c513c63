import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { resetClock, seededRandom, setClockForTesting } from '@/base/clock'
import { STORAGE_REFUSED_MESSAGE, useErrorStore } from '@/base/error-store'
import { markDirty } from '@/data/change-stamps'
import type {
  ChordExercise,
  ChordsModeConfig,
  MistakeCounts,
  ScaleExercise,
  ScalesModeConfig,
  TrainingMode,
  ValidationResult,
} from './contract'
import { defineMode, pitchClassOf } from './contract'
import { useComboStore } from './combo-store'
import {
  TRAVEL_LAPS_KEY,
  chordToneSequencing,
  countInOrderSequencing,
  defineTrainingStore,
  noteSpacedRepetition,
} from './training-session-store'
import { useTrainingStore } from './training-stores'
import type { CardMap } from './sm2'

vi.mock('@/data/change-stamps', () => ({ markDirty: vi.fn() }))

const T0 = Date.UTC(2026, 2, 1, 9)

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
  setClockForTesting({ random: seededRandom(42) })
  setActivePinia(createPinia())
  localStorage.clear()
  vi.mocked(markDirty).mockClear()
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  resetClock()
})

/** Records every combo action as [name, ...args]. */
function comboLog() {
  const log: unknown[][] = []
  useComboStore().$onAction(({ name, args }) => {
    if (name === 'hit' || name === 'miss') log.push([name, ...args])
  })
  return log
}

const wait = (ms: number) => vi.advanceTimersByTime(ms)

// ---------------------------------------------------------------- scripted fixture modes

function chordValidate(note: number, ex: ChordExercise, hadWrong: boolean, pressed?: ReadonlySet<number>): ValidationResult {
  const exact = ex.displayMode === 'notation'
  const map = (n: number) => (exact ? n : pitchClassOf(n))
  const targets = new Set(exact ? ex.notes : ex.pitchClasses)
  const firstTry = !hadWrong
  if (!targets.has(map(note))) return { correct: false, firstTry }
  const got = new Set([...(pressed ?? [])].map(map))
  got.add(map(note))
  return [...targets].every((t) => got.has(t)) ? { correct: true, firstTry } : { correct: false, firstTry, partial: true }
}

function inOrderValidate(note: number, ex: ScaleExercise, hadWrong: boolean, pressed?: ReadonlySet<number>): ValidationResult {
  const firstTry = !hadWrong
  const at = pressed?.size ?? 0
  if (at >= ex.sequence.length) return { correct: true, firstTry }
  if (note !== ex.sequence[at]) return { correct: false, firstTry }
  return at === ex.sequence.length - 1 ? { correct: true, firstTry } : { correct: false, firstTry, partial: true }
}

function cMajor(displayMode: 'notation' | 'symbol', notes = [60, 64, 67]): Omit<ChordExercise, 'id'> {
  return {
    rootMidi: 60, rootPitchClass: 0, qualityId: 'maj', qualityName: 'Major', symbol: 'C',
    notes, pitchClasses: [...new Set(notes.map(pitchClassOf))], inversion: 'root', clef: 'treble', displayMode,
  }
}

/** A mode that hands out the scripted exercises in turn and records what generate was given. */
function scripted<C extends ChordsModeConfig | ScalesModeConfig, E extends ChordExercise | ScaleExercise>(
  id: 'chords' | 'scales',
  config: C,
  exercises: Array<Omit<E, 'id'>>,
  validate: TrainingMode<C, E>['validate'],
) {
  const calls: Array<{ previous: E | null; mistakes: MistakeCounts; cards: CardMap }> = []
  let n = 0
  const mode = defineMode<C, E>({
    id,
    name: id,
    defaultConfig: () => structuredClone(config),
    generate(_config, previous, mistakes, cards) {
      calls.push({ previous, mistakes: { ...mistakes }, cards: { ...cards } })
      const ex = exercises[n % exercises.length]
      return { ...ex, id: `ex${n++}` } as E
    },
    validate,
    difficulty: () => 1.2,
  })
  return { mode, calls }
}

const CHORD_CONFIG: ChordsModeConfig = {
  clef: 'treble', qualities: ['maj'], inversions: ['root'], displayMode: 'symbol',
  rootPool: 'natural', rootTravel: 'random', showFingering: true,
}
const SCALE_CONFIG: ScalesModeConfig = {
  clef: 'treble', scaleTypes: ['major'], direction: 'ascending', octaves: 1,
  rootPool: 'natural', displayMode: 'notation', showFingering: true,
}

function chordStore(exercises: Array<Omit<ChordExercise, 'id'>>, config = CHORD_CONFIG) {
  const { mode, calls } = scripted<ChordsModeConfig, ChordExercise>('chords', config, exercises, chordValidate)
  const use = defineTrainingStore('chord-training', {
    mode,
    mistakeKey: (e) => e.qualityId,
    sequencing: chordToneSequencing,
  })
  return { store: use(), calls }
}

function scaleStore(sequence: number[]) {
  const ex: Omit<ScaleExercise, 'id'> = {
    rootMidi: sequence[0], rootPitchClass: 0, scaleId: 'major', scaleName: 'Major', rootName: 'C',
    label: 'C Major', sequence, clef: 'treble', direction: 'ascending', octaves: 1, displayMode: 'notation',
  }
  const { mode } = scripted<ScalesModeConfig, ScaleExercise>('scales', SCALE_CONFIG, [ex], inOrderValidate)
  return defineTrainingStore('scale-training', {
    mode,
    mistakeKey: (e) => e.scaleId,
    sequencing: countInOrderSequencing,
  })()
}

function noteOf(store: ReturnType<typeof useTrainingStore>): number {
  return store.currentExercise!.note
}

// ---------------------------------------------------------------- note flashcards

describe('note flashcards run', () => {
  it('a right note counts once, shows "correct" for 800 ms, ignores notes meanwhile, then moves on', () => {
    const store = useTrainingStore()
    const log = comboLog()
    store.start()
    expect(store.accuracy).toBeNull()
    const first = store.currentExercise!
    wait(700)
    store.check(first.note)

    expect(store.feedback).toBe('correct')
    expect(store.stats).toMatchObject({ exercisesCompleted: 1, firstAttemptCorrect: 1, totalAttempts: 1, startTime: T0 })
    expect(store.accuracy).toBe(100)
    expect(store.attempts).toEqual([{ note: first.note, clef: first.clef, correct: true, firstTry: true, responseMs: 700 }])
    expect(store.cards[first.note]).toMatchObject({ repetitions: 1, interval: 1, easeFactor: 2.6, totalCorrect: 1 })
    expect(log).toEqual([['hit', true, 700]])

    store.check(first.note + 1)
    store.check(first.note)
    wait(799)
    expect(store.currentExercise).toBe(first)
    expect(store.stats.totalAttempts).toBe(1)
    expect(store.stats.exercisesCompleted).toBe(1)

    wait(1)
    expect(store.currentExercise).not.toBe(first)
    expect(store.currentExercise!.note).not.toBe(first.note)
    expect(store.feedback).toBe('idle')
  })

  it('two wrong notes then the right one: one mistake, grades 1 then 3, two misses and a retry hit', () => {
    const store = useTrainingStore()
    const log = comboLog()
    store.start()
    const note = noteOf(store)

    wait(300)
    store.check(note + 1)
    expect(store.feedback).toBe('wrong')
    expect(store.hadWrong).toBe(true)
    expect(store.cards[note]).toMatchObject({ repetitions: 0, totalAttempts: 1, totalCorrect: 0 })
    expect(store.cards[note].easeFactor).toBeCloseTo(1.96, 10)
    wait(300)
    store.check(note + 12) // the right letter an octave up is wrong too
    wait(900)
    store.check(note)

    expect(store.sessionMistakes).toEqual({ [String(note)]: 1 })
    expect(store.cards[note]).toMatchObject({ repetitions: 1, interval: 1, totalAttempts: 2, totalCorrect: 1 })
    expect(store.cards[note].easeFactor).toBeCloseTo(1.82, 10)
    expect(store.attempts).toEqual([
      { note, clef: store.currentExercise!.clef, correct: false, firstTry: true, responseMs: 300 },
      { note, clef: store.currentExercise!.clef, correct: true, firstTry: false, responseMs: 1500 },
    ])
    expect(store.stats).toMatchObject({ exercisesCompleted: 1, firstAttemptCorrect: 0, totalAttempts: 3 })
    expect(store.accuracy).toBe(0)
    expect(log).toEqual([['miss'], ['miss'], ['hit', false, 1500]])
  })

  it('wrong feedback lasts 1000 ms from the first wrong note, then returns to idle', () => {
    const store = useTrainingStore()
    store.start()
    store.check(noteOf(store) + 1)
    wait(999)
    expect(store.feedback).toBe('wrong')
    wait(1)
    expect(store.feedback).toBe('idle')
    expect(store.hadWrong).toBe(true)
  })

  it('hands the generator the previous exercise, the session misses and the cards in training', () => {
    const { store, calls } = chordStore([cMajor('symbol')])
    store.cards = { 60: { id: 60, interval: 1, repetitions: 1, easeFactor: 2.6, nextReview: T0, totalAttempts: 1, totalCorrect: 1 } }
    store.start()
    expect(calls[0].previous).toBeNull()
    const first = store.currentExercise
    store.check(61)
    store.check(62) // a second miss on the same exercise is not counted again
    for (const n of [60, 64, 67]) store.check(n)
    wait(800)
    expect(calls[1].previous).toBe(first)
    expect(calls[1].mistakes).toEqual({ maj: 1 })
    expect(calls[1].cards[60]).toMatchObject({ repetitions: 1 })
    expect(store.sessionMistakes).toEqual({ maj: 1 })
  })

  it('an empty note pool fails the start and leaves the run active without an exercise', () => {
    const store = useTrainingStore()
    store.config.notePool = 'none' as never
    expect(() => store.start()).toThrow('Note pool is empty')
    expect(store.active).toBe(true)
    expect(store.currentExercise).toBeNull()
    store.check(60) // nothing to judge
    expect(store.stats.totalAttempts).toBe(0)
  })
})

// ---------------------------------------------------------------- exams

describe('exam run', () => {
  it('earns points with the difficulty fixed at the start, logs attempts but grades no card', () => {
    const store = useTrainingStore()
    Object.assign(store.config, { notePool: 'all_12', clef: 'both', extendedRange: true })
    store.cards = { 60: { id: 60, interval: 6, repetitions: 2, easeFactor: 2.7, nextReview: T0, totalAttempts: 2, totalCorrect: 2 } }
    const cardsBefore = JSON.parse(JSON.stringify(store.cards))
    store.start({ durationSecs: 60 })
    expect(store.variant).toBe('exam')
    store.config.extendedRange = false // later edits do not change the exam's multiplier

    wait(1000)
    store.check(noteOf(store))
    expect(store.lastScore).toBe(374) // 100 × 1.872 × 2
    wait(800)

    store.check(noteOf(store) + 1)
    wait(2000)
    store.check(noteOf(store)) // after a miss, 2000 ms: 50 × 1.872 × 2
    expect(store.lastScore).toBe(187)
    wait(800)

    wait(6000)
    store.check(noteOf(store)) // first try after 6000 ms: speed factor 1
    expect(store.lastScore).toBe(187)
    expect(store.score).toBe(374 + 187 + 187)

    expect(store.cards).toEqual(cardsBefore)
    expect(store.sessionMistakes).toEqual({})
    expect(store.attempts.map((a) => [a.correct, a.firstTry])).toEqual([
      [true, true],
      [false, true],
      [true, false],
      [true, true],
    ])
    expect(store.examResult).toEqual({
      score: 748,
      notesAnswered: 3,
      firstTryRate: 2 / 3,
      difficulty: expect.closeTo(1.872, 10),
      durationSecs: 60,
    })
  })

  it('counts the clock down once a second and finishes at 0', () => {
    const store = useTrainingStore()
    store.start({ durationSecs: 60 })
    expect(store.timeRemaining).toBe(60)
    wait(1000)
    expect(store.timeRemaining).toBe(59)
    wait(58_000)
    expect(store.timeRemaining).toBe(1)
    expect(store.active).toBe(true)
    wait(1000)
    expect(store.timeRemaining).toBe(0)
    expect(store.active).toBe(false)
    expect(store.finished).toBe(true)
    expect(store.currentExercise).not.toBeNull()
    expect(useComboStore().active).toBe(false)
    wait(5000)
    expect(store.timeRemaining).toBe(0)
  })

  it('keeps the chosen length when aborted early, and hands the generator empty maps', () => {
    const { store, calls } = chordStore([cMajor('symbol')])
    store.start({ durationSecs: 180 })
    store.check(61) // a miss: not counted in an exam
    wait(10_000)
    store.finish()
    expect(store.examResult.durationSecs).toBe(180)
    expect(store.examResult.difficulty).toBe(1.2)
    expect(store.examResult.firstTryRate).toBe(0)
    expect(store.sessionMistakes).toEqual({})
    expect(calls.every((c) => Object.keys(c.mistakes).length === 0 && Object.keys(c.cards).length === 0)).toBe(true)
  })
})

// ---------------------------------------------------------------- sequences and chords

describe('sequenced answers', () => {
  it('a run played in order: partials, then correct with every note collected', () => {
    const store = scaleStore([60, 62, 64])
    const log = comboLog()
    store.start()
    store.check(60)
    expect(store.feedback).toBe('partial')
    expect(store.progress).toEqual({ collected: 1, total: 3 })
    wait(2500)
    store.check(62)
    wait(100)
    store.check(64)
    expect(store.feedback).toBe('correct')
    expect(store.progress).toEqual({ collected: 3, total: 3 })
    expect(store.stats).toMatchObject({ exercisesCompleted: 1, firstAttemptCorrect: 1 })
    // each step's combo time runs from the last progress
    expect(log).toEqual([['hit', true, 0], ['hit', true, 2500], ['hit', true, 100]])
  })

  it('out of order: the wrong note keeps what was played, then the feedback returns to "partial"', () => {
    const store = scaleStore([60, 62, 64])
    const log = comboLog()
    store.start()
    store.check(60)
    store.check(64)
    expect(store.feedback).toBe('wrong')
    expect(store.progress.collected).toBe(1)
    wait(200)
    store.check(62)
    expect(store.feedback).toBe('wrong') // a running wrong display is not cut short
    expect(store.progress.collected).toBe(2)
    wait(800)
    expect(store.feedback).toBe('partial')
    store.check(64)
    expect(store.feedback).toBe('correct')
    expect(store.stats).toMatchObject({ exercisesCompleted: 1, firstAttemptCorrect: 0, totalAttempts: 4 })
    expect(store.sessionMistakes).toEqual({ major: 1 })
    // the step after the miss earns only the retry value; the next one a full hit again
    expect(log).toEqual([['hit', true, 0], ['miss'], ['hit', false, 200], ['hit', true, 800]])
  })

  it('a chord in symbol display: a repeated key is partial without a combo hit; the last tone completes it', () => {
    const { store } = chordStore([cMajor('symbol')])
    const log = comboLog()
    store.start()
    const fb: string[] = []
    for (const n of [60, 60, 64, 67]) {
      store.check(n)
      fb.push(store.feedback)
      wait(1) // a chord's notes arrive a millisecond apart
    }
    expect(fb).toEqual(['partial', 'partial', 'partial', 'correct'])
    expect(log.filter((l) => l[0] === 'hit')).toHaveLength(3)
    expect(store.stats.firstAttemptCorrect).toBe(1)
  })

  it('a chord in symbol display takes any octave; C4 then C5 are two hits but one tone collected', () => {
    const { store } = chordStore([cMajor('symbol')])
    const log = comboLog()
    store.start()
    store.check(60)
    store.check(72)
    expect(store.progress).toEqual({ collected: 1, total: 3 })
    expect(log).toHaveLength(2)
    store.check(52)
    store.check(43)
    expect(store.feedback).toBe('correct')
  })

  it('a chord in notation wants the exact pitches, in any order', () => {
    const { store } = chordStore([cMajor('notation', [64, 67, 72])], { ...CHORD_CONFIG, displayMode: 'notation' })
    store.start()
    store.check(60)
    expect(store.feedback).toBe('wrong')
    for (const n of [72, 64]) store.check(n)
    expect(store.progress).toEqual({ collected: 2, total: 3 })
    store.check(67)
    expect(store.feedback).toBe('correct')
    expect(store.stats).toMatchObject({ exercisesCompleted: 1, firstAttemptCorrect: 0 })
    store.check(61) // during the 800 ms: ignored
    expect(store.stats.totalAttempts).toBe(4)
  })
})

// ---------------------------------------------------------------- timers across runs

describe('timers across runs', () => {
  it('a pending advance of an earlier run never acts on the new one', () => {
    const store = useTrainingStore()
    store.start()
    store.check(noteOf(store))
    wait(400)
    store.stop()
    expect(store.currentExercise).toBeNull()
    store.start()
    const fresh = store.currentExercise
    wait(400) // the old advance would fire here
    expect(store.currentExercise).toBe(fresh)
    expect(store.feedback).toBe('idle')
  })

  it('finishing during the 800 ms keeps the answered exercise', () => {
    const store = useTrainingStore()
    store.start()
    const ex = store.currentExercise
    store.check(ex!.note)
    store.finish()
    wait(2000)
    expect(store.currentExercise).toBe(ex)
    expect(store.feedback).toBe('idle')
    expect(store.finished).toBe(true)
  })

  it('an earlier wrong display never cuts a later one short', () => {
    const store = useTrainingStore()
    store.start()
    store.check(noteOf(store) + 1) // wrong at 0
    wait(100)
    store.check(noteOf(store)) // right at 100, next exercise at 900
    wait(850)
    store.check(noteOf(store) + 1) // wrong on the new exercise at 950
    wait(100) // the first wrong note's reset would land at 1000
    expect(store.feedback).toBe('wrong')
    wait(900)
    expect(store.feedback).toBe('idle')

    store.check(noteOf(store) + 1)
    store.stop()
    store.start()
    store.check(noteOf(store) + 1)
    wait(999)
    expect(store.feedback).toBe('wrong')
  })

  it('a new start resets the figures of the run before', () => {
    const store = useTrainingStore()
    store.start({ durationSecs: 60 })
    store.check(noteOf(store) + 1)
    store.check(noteOf(store))
    store.finish()
    store.start()
    expect(store.variant).toBe('train')
    expect(store.finished).toBe(false)
    expect(store.score).toBe(0)
    expect(store.attempts).toEqual([])
    expect(store.stats.exercisesCompleted).toBe(0)
    expect(store.hadWrong).toBe(false)
    wait(60_000)
    expect(store.active).toBe(true) // the exam clock is gone
  })
})

// ---------------------------------------------------------------- key travel laps

describe('key-travel laps', () => {
  const travel = { ...CHORD_CONFIG, rootTravel: 'fifths' as const }

  function completeChords(store: ReturnType<typeof chordStore>['store'], n: number) {
    for (let i = 0; i < n; i++) {
      for (const note of [60, 64, 67]) store.check(note)
      wait(800)
    }
  }

  it.each([
    { rootTravel: 'fifths' as const, stored: null, after12: '1', after24: '2' },
    { rootTravel: 'fourths' as const, stored: '4', after12: '5', after24: '6' },
    { rootTravel: 'fifths' as const, stored: 'abc', after12: '1', after24: '2' },
    { rootTravel: 'random' as const, stored: null, after12: null, after24: null },
  ])('$rootTravel from $stored: $after12 after 12 chords, $after24 after 24', ({ rootTravel, stored, after12, after24 }) => {
    if (stored !== null) localStorage.setItem(TRAVEL_LAPS_KEY, stored)
    const { store } = chordStore([cMajor('symbol')], { ...travel, rootTravel })
    store.start()
    completeChords(store, 11)
    expect(localStorage.getItem(TRAVEL_LAPS_KEY)).toBe(stored)
    completeChords(store, 1)
    expect(localStorage.getItem(TRAVEL_LAPS_KEY)).toBe(after12)
    completeChords(store, 12)
    expect(localStorage.getItem(TRAVEL_LAPS_KEY)).toBe(after24)
    expect(vi.mocked(markDirty).mock.calls).toEqual(after12 ? [['achievements'], ['achievements']] : [])
  })

  it('a failing write is reported; the answer still counts and the next exercise follows', () => {
    vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError')
    })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const errors = useErrorStore()
    const { store } = chordStore([cMajor('symbol')], travel)
    store.start()
    completeChords(store, 11)
    for (const note of [60, 64, 67]) store.check(note)
    expect(store.stats.exercisesCompleted).toBe(12)
    expect(store.feedback).toBe('correct')
    expect(errors.errors).toHaveLength(1)
    expect(errors.errors[0]).toMatchObject({ context: 'travel laps', message: STORAGE_REFUSED_MESSAGE })
    expect(markDirty).not.toHaveBeenCalled()
    const answered = store.currentExercise
    wait(800)
    expect(store.currentExercise).not.toBe(answered)
    expect(store.feedback).toBe('idle')
  })
})

describe('spaced-repetition option', () => {
  it('logs attempts from the exercise and grades a note without a card from a fresh one', () => {
    const cards: CardMap = {}
    noteSpacedRepetition.updateCard({ id: 'x', note: 62, clef: 'bass' }, cards, 5)
    expect(cards[62]).toMatchObject({ id: 62, repetitions: 1, easeFactor: 2.6 })
    expect(noteSpacedRepetition.logAttempt({ id: 'x', note: 62, clef: 'bass' }, false, true, 40)).toEqual({
      note: 62, clef: 'bass', correct: false, firstTry: true, responseMs: 40,
    })
  })
})
