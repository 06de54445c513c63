import { createPinia, setActivePinia } from 'pinia'
import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetClock, setClockForTesting } from '@/base/clock'
import { useErrorStore } from '@/base/error-store'
import { useComboStore } from '@/training/combo-store'
import { useAchievementsStore } from '@/records/achievements-store'
import { useGameScoresStore } from '@/records/game-scores-store'
import { BLITZ_LEVELS, POP_LANES, POP_LANE_PX, barMs, createBlitz, hitPoints, popOffsetPx } from './blitz'
import { GAME_RANKS, comboMultiplier, dailyScoreId, dailySeed, gameRankFor, gameRankIndex } from './catalogue'
import GameCountdown from './GameCountdown.vue'
import { createPops, type Pop } from './stage-effects'
import { useGameRun } from './use-game-run'

let draws: number[] = []
beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 11, 14, 15, 0) })
  setActivePinia(createPinia())
  localStorage.clear()
  draws = []
  setClockForTesting({ now: () => Date.now(), random: () => draws.shift() ?? 0.5 })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  resetClock()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('ranks, multipliers and the daily seed', () => {
  it('places scores on the game rank ladder', () => {
    const cases: [number, string][] = [[-5, 'Rookie'], [0, 'Rookie'], [3999, 'Rookie'], [4000, 'Sharp'], [9999, 'Sharp'], [10000, 'Pro'], [22000, 'Elite'], [39999, 'Elite'], [40000, 'Master'], [75000, 'Legend'], [1e9, 'Legend']]
    for (const [score, label] of cases) expect(gameRankFor(score).label, String(score)).toBe(label)
    expect(gameRankIndex(75000)).toBe(GAME_RANKS.length - 1)
  })

  it('multiplies by the combo letter, 1 for anything else', () => {
    expect(['D', 'C', 'B', 'A', 'S', 'SS', 'SSS', 'Z', ''].map(comboMultiplier)).toEqual([1, 1.25, 1.5, 2, 2.5, 3.5, 5, 1, 1])
  })

  it('takes the local date for the daily seed', () => {
    expect(dailySeed(new Date(2027, 0, 5, 9))).toBe(20270105)
    expect(dailyScoreId(new Date(2027, 0, 5, 9))).toBe('daily-20270105')
    // Local midnight decides, whatever the UTC date (the tests run in New York).
    const justAfterMidnight = new Date(2026, 11, 15, 0, 1)
    expect(justAfterMidnight.toISOString().slice(0, 10)).toBe('2026-12-15')
    expect(dailySeed(justAfterMidnight)).toBe(20261215)
    const lateEvening = new Date(2026, 11, 14, 22, 0) // already the 15th in UTC
    expect(lateEvening.toISOString().slice(0, 10)).toBe('2026-12-15')
    expect(dailySeed(lateEvening)).toBe(20261214)
  })
})

describe('a game run', () => {
  it('scores whole points, spends lives and records the run once with its verdicts', () => {
    const run = useGameRun('blitz')
    expect([run.state, run.maxLives, run.lives]).toEqual(['ready', 3, 3])
    run.start()
    expect(useComboStore().active).toBe(true)
    run.addScore(-50)
    expect(run.score).toBe(0)
    run.addScore(12.5)
    expect(run.score).toBe(13)
    run.addScore(4487)
    vi.advanceTimersByTime(61_400)
    expect([run.loseLife(), run.loseLife()]).toEqual([false, false])
    expect(run.loseLife()).toBe(true)
    expect(run.state).toBe('over')
    expect(useComboStore().active).toBe(false)
    // A first run of 4500: a new best and a rung up.
    expect([run.isNewBest, run.rankedUp, run.best]).toEqual([true, true, 4500])
    const scores = useGameScoresStore()
    expect(scores.runs.blitz).toEqual([{ score: 4500, peakCombo: 'D', durationSecs: 61, date: '2026-12-14T15:01:01.400Z' }])
    expect(useAchievementsStore().queue.map((a) => a.id)).toEqual(['first-blood'])

    run.loseLife()
    run.end()
    expect(scores.totalGamesPlayed()).toBe(1)

    // The same score again: no new best; a better one on the same rung: a record, no rank-up.
    run.start()
    expect([run.score, run.lives, run.isNewBest, run.rankedUp]).toEqual([0, 3, false, true])
    run.addScore(4500)
    run.end()
    expect([run.isNewBest, run.rankedUp, run.best]).toEqual([false, false, 4500])
    run.start()
    run.addScore(5000)
    run.end()
    expect([run.isNewBest, run.rankedUp, run.best]).toEqual([true, false, 5000])
  })

  it('a first run of 0 is kept but is no new best', () => {
    const run = useGameRun('cascade')
    run.start()
    run.end()
    expect([run.isNewBest, run.rankedUp, run.best]).toEqual([false, false, 0])
    expect(useGameScoresStore().runs.cascade).toHaveLength(1)
  })

  it('ends as over, reported once, when keeping the run throws', () => {
    const scores = useGameScoresStore()
    vi.spyOn(scores, 'record').mockImplementation(() => {
      throw new Error('disk full')
    })
    const run = useGameRun('blitz', 1)
    run.start()
    run.addScore(300)
    expect(run.loseLife()).toBe(true)
    expect(run.state).toBe('over')
    expect([run.isNewBest, run.best]).toEqual([true, 300])
    run.end()
    expect(useErrorStore().errors.map((e) => e.context)).toEqual(['game-scores'])
  })
})

describe('the countdown', () => {
  it('emits done once, 2400 ms after it appears, and never when removed early', () => {
    const w = mount(GameCountdown)
    vi.advanceTimersByTime(2399)
    expect(w.emitted('done')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(w.emitted('done')).toHaveLength(1)
    vi.advanceTimersByTime(5000)
    expect(w.emitted('done')).toHaveLength(1)
    w.unmount()

    const early = mount(GameCountdown)
    vi.advanceTimersByTime(1000)
    early.unmount()
    vi.advanceTimersByTime(5000)
    expect(early.emitted('done')).toBeUndefined()
  })
})

describe('Blitz', () => {
  it('shortens the bar per note presented down to each level floor', () => {
    const near = (x: number) => Math.round(x * 10) / 10
    expect([0, 1, 2, 3].map((n) => near(barMs(BLITZ_LEVELS.normal, n)))).toEqual([3200, 3078.4, 2961.4, 2848.9])
    expect([near(barMs(BLITZ_LEVELS.normal, 25)), barMs(BLITZ_LEVELS.normal, 26), barMs(BLITZ_LEVELS.normal, 60)]).toEqual([1214.9, 1200, 1200])
    expect([0, 1, 2].map((n) => near(barMs(BLITZ_LEVELS.easy, n)))).toEqual([4200, 4095, 3992.6])
    expect([barMs(BLITZ_LEVELS.easy, 31) > 1900, barMs(BLITZ_LEVELS.easy, 32)]).toEqual([true, 1900])
    expect([0, 1, 2].map((n) => near(barMs(BLITZ_LEVELS.hard, n)))).toEqual([2600, 2470, 2346.5])
    expect([barMs(BLITZ_LEVELS.hard, 22) > 800, barMs(BLITZ_LEVELS.hard, 23)]).toEqual([true, 800])
  })

  it('pays by level, time left, combo rank and gold', () => {
    const { normal, hard } = BLITZ_LEVELS
    expect(hitPoints(normal, 1, 'D', 'normal')).toBe(280)
    expect(hitPoints(normal, 0.5, 'D', 'normal')).toBe(210)
    expect(hitPoints(normal, 1, 'D', 'gold')).toBe(840)
    expect(hitPoints(hard, 1, 'SSS', 'gold')).toBe(5700)
    expect(hitPoints(normal, 0, 'A', 'life')).toBe(280)
  })

  it('a scripted run: bars, points, combo, wrong keys, timeouts, hearts and the recorded result', () => {
    const combo = useComboStore()
    const run = useGameRun('blitz', 3)
    const blitz = createBlitz(run, combo)
    const s = blitz.state
    const ticksOf = () => Math.ceil(s.bar / 40)

    draws = [0, 0.5]
    blitz.start()
    expect([s.target, s.kind, s.bar, s.countingDown, s.armed]).toEqual([60, 'normal', 3200, true, false])
    blitz.noteOn(60) // before the countdown: ignored
    vi.advanceTimersByTime(2400)
    expect([run.score, s.remaining]).toEqual([0, 3200])
    blitz.countdownDone()

    // Four quick hits at rank D, the combo reaching C on the fourth; the fifth pays ×1.25.
    const targets: number[] = []
    const bars: number[] = []
    for (let i = 0; i < 5; i++) {
      targets.push(s.target!)
      bars.push(Math.round(s.bar * 10) / 10)
      blitz.noteOn(s.target!)
    }
    expect(bars).toEqual([3200, 3078.4, 2961.4, 2848.9, 2740.6])
    expect(targets).toEqual([60, 67, 65, 67, 65])
    expect(run.score).toBe(4 * 280 + 350)
    expect(combo.currentRank.rank).toBe('C')
    expect(s.pops.map((p) => [p.text, p.cls])).toEqual([['+280', ''], ['+280', ''], ['+280', ''], ['+280', ''], ['+350', '']])

    // A wrong key costs 400 ms and the combo, no life and no points; the hit then pays without a pop.
    const bar6 = s.bar
    blitz.noteOn(s.target === 60 ? 62 : 60)
    expect([s.remaining, s.wrong, run.lives, run.score, s.flash]).toEqual([bar6 - 400, true, 3, 1470, 'bad'])
    expect(combo.currentRank.rank).toBe('D')
    draws = [0.5, 0.1] // the next note: gold
    blitz.noteOn(s.target!)
    expect(run.score).toBe(1470 + 259)
    expect(s.pops).toHaveLength(5)
    expect(s.flash).toBe('good')

    expect(s.kind).toBe('gold')
    blitz.noteOn(s.target!)
    expect(run.score).toBe(1729 + 840)
    expect(s.pops.map((p) => [p.text, p.cls]).slice(-1)[0]).toEqual(['+840', 'pop--gold'])

    // A timeout: a life, a shake, the next note.
    const before = s.target
    draws = [0.5, 0.03] // the next note: a heart, since a life is missing now
    vi.advanceTimersByTime(40 * ticksOf() - 40)
    expect(run.lives).toBe(3)
    vi.advanceTimersByTime(40)
    expect([run.lives, s.shaking, s.flash]).toEqual([2, true, 'bad'])
    expect(s.target).not.toBe(before)
    expect(s.kind).toBe('life')
    blitz.noteOn(s.target!)
    expect(run.lives).toBe(3)
    expect(run.score).toBe(2569 + 280)
    expect(s.pops.map((p) => p.text).slice(-2)).toEqual(['+1 ♥', '+280'])

    // Three timeouts end the run at once; nothing more is drawn or scored.
    for (let i = 0; i < 3; i++) vi.advanceTimersByTime(40 * ticksOf())
    expect(run.state).toBe('over')
    const n = s.n
    vi.advanceTimersByTime(10_000)
    blitz.noteOn(s.target!)
    expect([s.n, run.score]).toEqual([n, 2849])
    expect(useGameScoresStore().runs.blitz).toEqual([
      { score: 2849, peakCombo: 'C', durationSecs: expect.any(Number), date: expect.any(String) },
    ])
    expect(useGameScoresStore().runs.blitz[0].durationSecs).toBe(Math.round((2400 + 40 * (61 + 57 + 55 + 53)) / 1000))
    // Flashes, shakes and pops have all cleared by now.
    expect([s.flash, s.shaking, s.pops]).toEqual([null, false, []])

    // Play again: a fresh run whose first note is not the last one shown.
    const last = s.target
    draws = [0, 0.5]
    blitz.start()
    expect([run.state, run.score, run.lives, s.n]).toEqual(['playing', 0, 3, 1])
    expect(s.target).not.toBe(last)
    expect(s.bar).toBe(3200)
    blitz.dispose()
  })

  it('a wrong key on a nearly empty bar empties it: a hit before the next tick still scores, else the tick times out', () => {
    const combo = useComboStore()
    const run = useGameRun('blitz')
    const blitz = createBlitz(run, combo)
    const wrongKey = () => blitz.noteOn(blitz.state.target === 60 ? 62 : 60)
    blitz.start()
    vi.advanceTimersByTime(2400)
    blitz.countdownDone()
    vi.advanceTimersByTime(2880) // 320 ms left
    wrongKey()
    expect(blitz.state.remaining).toBe(0)
    blitz.noteOn(blitz.state.target!)
    expect(run.score).toBe(140)

    vi.advanceTimersByTime(40 * Math.ceil(blitz.state.bar / 40) - 360) // 360 ms left
    wrongKey()
    wrongKey()
    expect([blitz.state.remaining, run.lives]).toEqual([0, 3])
    vi.advanceTimersByTime(40)
    expect(run.lives).toBe(2)
    expect(run.score).toBe(140)
    blitz.dispose()
  })
})

describe('floating texts', () => {
  it('give each text on the stage a lane of its own; the oldest makes room when all are taken', () => {
    const host = { pops: [] as Pop[] }
    const { pop } = createPops(host, 750, 3)
    const lanes = () => host.pops.map((p) => `${p.text}@${p.lane}`)
    pop('a', '')
    vi.advanceTimersByTime(100)
    pop('b', '')
    vi.advanceTimersByTime(100)
    pop('c', '')
    expect(lanes()).toEqual(['a@0', 'b@1', 'c@2'])
    vi.advanceTimersByTime(100)
    pop('d', '') // every lane taken: "a" leaves early and "d" floats where it was
    expect(lanes()).toEqual(['b@1', 'c@2', 'd@0'])
    vi.advanceTimersByTime(450) // 750 ms: "a"'s own time is up, and nothing else goes with it
    expect(lanes()).toEqual(['b@1', 'c@2', 'd@0'])
    vi.advanceTimersByTime(100) // "b" leaves; its lane, the lowest free one, is taken next
    pop('e', '')
    expect(lanes()).toEqual(['c@2', 'd@0', 'e@1'])
    vi.advanceTimersByTime(1000)
    expect(host.pops).toEqual([])
  })

  it('sets Blitz lanes apart across the stage, the first in the middle', () => {
    const offsets = Array.from({ length: POP_LANES }, (_, lane) => popOffsetPx(lane))
    expect(offsets[0]).toBe(0)
    expect(new Set(offsets).size).toBe(POP_LANES)
    const sorted = [...offsets].sort((x, y) => x - y)
    for (let i = 1; i < sorted.length; i++) expect(sorted[i] - sorted[i - 1]).toBe(POP_LANE_PX)
  })

  it('a fast Blitz run keeps at most one text per lane however quick the hits', () => {
    const blitz = createBlitz(useGameRun('blitz'), useComboStore())
    blitz.start()
    vi.advanceTimersByTime(2400)
    blitz.countdownDone()
    for (let i = 0; i < 40; i++) {
      blitz.noteOn(blitz.state.target!)
      const lanes = blitz.state.pops.map((p) => p.lane)
      expect(new Set(lanes).size).toBe(lanes.length)
      expect(lanes.length).toBeLessThanOrEqual(POP_LANES)
      vi.advanceTimersByTime(40)
    }
    blitz.dispose()
  })
})
