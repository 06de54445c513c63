import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetClock, setClockForTesting } from '@/base/clock'
import type { SessionRecord } from '@/data/repositories'
import { MODE_REGISTRY } from '@/screens/Train/mode-registry'
import type { SessionStore } from '@/screens/Train/mode-registry'
import { modeName } from '@/training/catalogue'
import { applyRunConfig, readinessHint, recordCallFor, sessionInsight } from './train-logic'

const NOW = Date.UTC(2026, 5, 1, 12)
beforeEach(() => setClockForTesting({ now: () => NOW }))
afterEach(() => resetClock())

const attempt = (note: number, firstTry: boolean) => ({ note, firstTry })

describe('insight after a training run', () => {
  it('names the weakest note of a run with attempts', () => {
    // C4 right first time, then wrong and right after it: 3 records, 1 miss.
    const attempts = [attempt(60, true), attempt(62, true), attempt(60, true), attempt(60, false)]
    expect(sessionInsight(true, attempts, {})).toBe('Weakest today: C4 (2/3 first try) — start there tomorrow.')
  })

  it('takes the highest miss ratio, the note met first on a tie, and never falls back to mistakes', () => {
    const attempts = [attempt(64, true), attempt(64, false), attempt(62, true), attempt(62, false), attempt(65, false)]
    expect(sessionInsight(true, attempts, { 64: 5 })).toBe('Weakest today: E4 (1/2 first try) — start there tomorrow.')
    expect(sessionInsight(true, [attempt(60, true), attempt(60, true)], { 60: 4 })).toBeNull()
  })

  it.each([
    [{ M3: 2 }, 'Trickiest today: M3 (2 misses) — start there tomorrow.'],
    [{ M3: 1 }, null],
    [{}, null],
    [{ P5: 2, m3: 3, M3: 3 }, 'Trickiest today: m3 (3 misses) — start there tomorrow.'],
    [{ 67: 2, 62: 2 }, 'Trickiest today: 62 (2 misses) — start there tomorrow.'],
  ])('from mistakes %o: %s', (mistakes, line) => {
    expect(sessionInsight(false, [], mistakes)).toBe(line)
  })
})

describe('readiness hint', () => {
  const session = (mode: string, type: 'train' | 'exam', accuracy: number) =>
    ({ mode, type, accuracy }) as SessionRecord

  it.each([
    [[0.6, 0.7], 65],
    [[0.7, 0.7], null],
    [[0.1], null],
  ])('train accuracies %o give %s', (accs, percent) => {
    const sessions = [session('intervals', 'exam', 0), ...accs.map((a) => session('intervals', 'train', a))]
    const hint = readinessHint(sessions, 'intervals')
    if (percent === null) expect(hint).toBeNull()
    else
      expect(hint).toBe(
        `Recent Train accuracy here is ${percent}% — exams consolidate best when you're mostly getting it right. ` +
          'A little more drilling first will make this exam count.',
      )
  })

  it('reads only the five newest training runs of the mode', () => {
    const sessions = [
      ...Array.from({ length: 5 }, () => session('notes', 'train', 0.9)),
      session('chords', 'train', 0),
      session('notes', 'train', 0),
    ]
    expect(readinessHint(sessions, 'notes')).toBeNull()
  })
})

describe('the record of a run', () => {
  const store = (over: Partial<SessionStore>) =>
    ({
      stats: { exercisesCompleted: 4, firstAttemptCorrect: 3, totalAttempts: 6, startTime: NOW - 95_500 },
      attempts: [{ note: 60, clef: 'treble', correct: true, firstTry: true, responseMs: 700 }],
      config: { clef: 'bass', notePool: 'natural', extendedRange: false, spacedRepetition: true, displayMode: 'letter' },
      ...over,
    }) as SessionStore

  it('records a training run of note flashcards with its attempts and configuration', () => {
    const call = recordCallFor('notes', MODE_REGISTRY.get('notes')!, store({}), null)!
    expect(call.result).toEqual({
      mode: 'notes',
      type: 'train',
      score: 0,
      accuracy: 0.75,
      notesAnswered: 4,
      difficulty: 1,
      durationSecs: 95,
      displayMode: 'letter',
    })
    expect(call.attempts).toHaveLength(1)
    expect(call.config).toMatchObject({ clef: 'bass', notePool: 'natural' })
  })

  it('skips a training run with no exercise done, but keeps an empty exam', () => {
    const empty = store({ stats: { exercisesCompleted: 0, firstAttemptCorrect: 0, totalAttempts: 3, startTime: NOW } })
    expect(recordCallFor('notes', MODE_REGISTRY.get('notes')!, empty, null)).toBeNull()
    const exam = { score: 0, notesAnswered: 0, firstTryRate: 0, difficulty: 1.1, durationSecs: 180 }
    const call = recordCallFor('intervals', MODE_REGISTRY.get('intervals')!, empty, exam)!
    expect(call.result).toMatchObject({ type: 'exam', score: 0, accuracy: 0, durationSecs: 180, difficulty: 1.1 })
    expect(call.attempts).toEqual([])
    expect(call.config).toBeUndefined()
  })

  it('starts every run from the mode defaults, so a field of an earlier run does not leak in', () => {
    const rt = MODE_REGISTRY.get('harmony-compass')!
    const s = { config: { ...rt.mode.defaultConfig(), mission: 'journeys', sevenths: true } } as unknown as SessionStore
    applyRunConfig(s, rt, { displayMode: 'secondary' })
    expect(s.config).toEqual({ ...rt.mode.defaultConfig(), displayMode: 'secondary' })
    expect('mission' in s.config).toBe(rt.mode.defaultConfig().mission !== undefined)
  })
})

it.each([
  ['chords', 'Chord Flashcards'],
  ['practice', 'Score Practice'],
  ['mystery', 'mystery'],
])('modeName(%s) is %s', (id, name) => {
  expect(modeName(id)).toBe(name)
})

vi.mock('@/data/change-stamps', () => ({ markDirty: vi.fn() }))
