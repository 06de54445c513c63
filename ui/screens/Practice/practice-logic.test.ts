import { describe, expect, it } from 'vitest'
import { gradeFor, headlineFor } from './score-library/grades'
import { partsLabel, practicePercent, sessionFor, statusLine, tendency, type StatusInput } from './practice-logic'
import type { PracticeStats, TempoSummary } from './score-store'

const stats = (p: Partial<PracticeStats>): PracticeStats => ({ startTime: 0, beatsCompleted: 0, firstTryBeats: 0, wrongNotes: 0, ...p })
const summary = (p: Partial<TempoSummary>): TempoSummary => ({ perfect: 0, good: 0, miss: 0, avgOffsetMs: 0, hitRate: 0, ...p })

describe('practice percentage and the session it records', () => {
  it('wait: 38 of 40 first try is 95 %, grade S "Superb!", accuracy 0.95 over 40 beats', () => {
    const st = stats({ beatsCompleted: 40, firstTryBeats: 38 })
    const pct = practicePercent('wait', summary({}), st)
    expect(pct).toBe(95)
    expect(gradeFor(pct).letter).toBe('S')
    expect(headlineFor('S')).toBe('Superb!')
    expect(sessionFor('wait', summary({}), st, 61_500)).toEqual({
      mode: 'practice', type: 'train', score: 0, accuracy: 0.95, notesAnswered: 40, difficulty: 1, durationSecs: 61, displayMode: 'wait',
    })
  })
  it('tempo: 6 perfect, 2 good, 2 missed is 72 % (B), accuracy 0.8 over 10', () => {
    const sm = summary({ perfect: 6, good: 2, miss: 2, hitRate: 80 })
    expect(practicePercent('tempo', sm, stats({}))).toBeCloseTo(72)
    expect(gradeFor(72).letter).toBe('B')
    expect(sessionFor('tempo', sm, stats({}), 0)).toMatchObject({ accuracy: 0.8, notesAnswered: 10, displayMode: 'tempo' })
  })
  it.each([
    ['never started', 'wait', stats({ startTime: null, beatsCompleted: 3 }), summary({})],
    ['no beat completed', 'wait', stats({}), summary({})],
    ['tempo with nothing judged', 'tempo', stats({}), summary({})],
  ] as const)('%s records nothing', (_, mode, st, sm) => {
    expect(sessionFor(mode, sm, st, 1000)).toBeNull()
  })
})

describe('labels', () => {
  it.each([
    [3, 'steady'],
    [-14, 'steady'],
    [-40, 'rush 40ms'],
    [25, 'drag 25ms'],
  ])('tendency of %s ms is "%s"', (a, text) => expect(tendency(a)).toBe(text))

  const staves = [
    { id: 1, instrumentId: 1, hand: 'right' as const, label: 'Right hand' },
    { id: 2, instrumentId: 1, hand: 'left' as const, label: 'Left hand' },
  ]
  it.each([
    [[1, 2], 'Both hands'],
    [[2], 'Left hand'],
  ])('parts %j → "%s"', (sel, text) => expect(partsLabel(staves, new Set(sel))).toBe(text))
  it('three staves: all parts, or k of n', () => {
    const three = [...staves, { id: 3, instrumentId: 2, hand: null, label: '' }]
    expect(partsLabel(three, new Set([1, 2, 3]))).toBe('All parts')
    expect(partsLabel(three, new Set([1, 2]))).toBe('2 of 3')
    expect(partsLabel(three, new Set([3]))).toBe('1 staff')
  })
})

describe('status line', () => {
  const base: StatusInput = {
    open: true, finished: false, playback: false, mode: 'wait', tempoStatus: 'idle', lastResult: 'idle',
    lastHit: null, wrongNotes: [], currentNotes: [60, 64], remainingNotes: [64], ready: true,
  }
  it.each([
    [{}, 'Play the note under the cursor', '#71717a'],
    [{ lastResult: 'wrong', wrongNotes: [61] }, '✗ C#4 — expected C4 · E4', '#f87171'],
    [{ lastResult: 'partial' }, '◐ 1 / 2 — E4 to go', '#fcd34d'],
    [{ lastResult: 'correct' }, '✓', '#4ade80'],
    [{ playback: true }, '♪ Listening — press Stop to play it yourself', '#c4b5fd'],
    [{ mode: 'tempo' }, 'Press Start — 4 count-in clicks, then keep going, misses and all', '#71717a'],
    [{ mode: 'tempo', tempoStatus: 'countin', lastHit: { result: 'perfect', offsetMs: 0 } }, 'Count-in…', '#c4b5fd'],
    [{ mode: 'tempo', tempoStatus: 'running', lastHit: { result: 'good', offsetMs: -95 } }, '✓ good 95ms early', '#4ade80'],
    [{ mode: 'tempo', tempoStatus: 'running', lastHit: { result: 'miss', offsetMs: 0 } }, '✗ missed — keep going', '#f87171'],
    [{ mode: 'tempo', tempoStatus: 'running' }, 'Play with the click', '#71717a'],
    [{ finished: true }, '', '#71717a'],
  ] as const)('%j → "%s"', (over, text, color) => {
    expect(statusLine({ ...base, ...(over as Partial<StatusInput>) })).toEqual({ text, color })
  })
})
