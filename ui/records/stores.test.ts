import { createPinia, setActivePinia } from 'pinia'
import { mount } from '@vue/test-utils'
import { nextTick, watch } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useProgressStore } from '@/data/progress-store'
import type { SessionRecord } from '@/data/repositories'
import { resetClock, setClockForTesting } from '@/base/clock'
import { useErrorStore } from '@/base/error-store'
import { clearDirtyMarksForTesting, dirtyMarksForTesting } from '@/data/change-stamps'
import { ACHIEVEMENTS_KEY, TRAVEL_LAPS_KEY, useAchievementsStore } from './achievements-store'
import { GAME_SCORES_KEY, useGameScoresStore, type GameRun } from './game-scores-store'
import { resetSaveReportsForTesting } from './local-save'
import { session } from './test-fixtures'

let now = 1_000_000
beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  clearDirtyMarksForTesting()
  resetSaveReportsForTesting()
  now = 1_000_000
  setClockForTesting({ now: () => now++ })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  resetClock()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

const run = (score: number, peakCombo = 'D', durationSecs = 60): GameRun => ({
  score,
  peakCombo,
  durationSecs,
  date: new Date(Date.UTC(2026, 11, 14, 12, 0, durationSecs)).toISOString(),
})
const stored = (key: string) => JSON.parse(localStorage.getItem(key)!)

function refuseWrites(key: string) {
  const original = localStorage.setItem.bind(localStorage)
  return vi.spyOn(localStorage, 'setItem').mockImplementation((k: string, v: string) => {
    if (k === key) throw new DOMException('quota exceeded', 'QuotaExceededError')
    original(k, v)
  })
}

describe('game-scores store', () => {
  it('keeps runs best first, ties after the held ones, at most 20 per id, and says when a run beat the best', () => {
    const g = useGameScoresStore()
    expect(g.bestScore('blitz')).toBe(0)
    expect(g.totalGamesPlayed()).toBe(0)
    expect(g.record('blitz', run(0))).toBe(false)
    expect(g.runs.blitz).toHaveLength(1)
    expect(g.record('blitz', run(1))).toBe(true)
    expect(g.record('blitz', run(500, 'A', 10))).toBe(true)
    expect(g.record('blitz', run(500, 'B', 20))).toBe(false)
    expect(g.runs.blitz.map((r) => [r.score, r.peakCombo])).toEqual([[500, 'A'], [500, 'B'], [1, 'D'], [0, 'D']])
    expect(stored(GAME_SCORES_KEY).blitz).toEqual(g.runs.blitz)
    expect(dirtyMarksForTesting()).toEqual(['game-scores', 'game-scores', 'game-scores', 'game-scores'])

    for (let i = 0; i < 21; i++) g.record('cascade', run(100 + i))
    expect(g.runs.cascade).toHaveLength(20)
    expect(g.bestScore('cascade')).toBe(120)
    expect(g.runs.cascade[19].score).toBe(101)
    expect(g.totalGamesPlayed()).toBe(24)

    // A run that lands in place 21 is dropped, yet the section is still marked.
    clearDirtyMarksForTesting()
    expect(g.record('cascade', run(101))).toBe(false)
    expect(g.runs.cascade.map((r) => r.score)).toEqual(Array.from({ length: 20 }, (_, i) => 120 - i))
    expect(dirtyMarksForTesting()).toEqual(['game-scores'])
  })

  it('loads what was saved, treats unreadable text as empty, and clears and applies synced maps', () => {
    localStorage.setItem(GAME_SCORES_KEY, JSON.stringify({ blitz: [run(900), run(400)] }))
    expect(useGameScoresStore().bestScore('blitz')).toBe(900)

    for (const bad of ['{not json', '[1,2]', '{"blitz": 5}']) {
      setActivePinia(createPinia())
      localStorage.setItem(GAME_SCORES_KEY, bad)
      const g = useGameScoresStore()
      expect(g.runs).toEqual({})
      g.record('blitz', run(10))
      expect(stored(GAME_SCORES_KEY)).toEqual({ blitz: [run(10)] })
    }

    const g = useGameScoresStore()
    g.clear()
    expect(g.bestScore('blitz')).toBe(0)
    expect(localStorage.getItem(GAME_SCORES_KEY)).toBe('{}')
    g.applySynced({ session: [run(7000, 'S')] })
    expect(g.bestScore('session')).toBe(7000)
    g.applySynced({})
    expect(localStorage.getItem(GAME_SCORES_KEY)).toBe('{}')
  })

  it('a refused write keeps the run in memory and is reported once', () => {
    refuseWrites(GAME_SCORES_KEY)
    const g = useGameScoresStore()
    expect(g.record('blitz', run(300))).toBe(true)
    expect(g.record('blitz', run(400))).toBe(true)
    expect(g.runs.blitz.map((r) => r.score)).toEqual([400, 300])
    const errors = useErrorStore().errors
    expect(errors).toHaveLength(1)
    expect(errors[0].context).toBe('game-scores')
  })
})

function history(sessions: SessionRecord[], agg: { totalSessions?: number; totalNotes?: number; overallBest?: number; longestStreak?: number } = {}) {
  const p = useProgressStore()
  p.sessions = sessions
  p.syncedAgg = {
    personalBests: agg.overallBest ? { notes: agg.overallBest } : {},
    skillBests: {},
    longestStreak: agg.longestStreak ?? 0,
    totalSessions: agg.totalSessions ?? sessions.length,
    totalNotes: agg.totalNotes ?? 0,
    totalPracticeSecs: 0,
  }
}

describe('achievements store', () => {
  it('builds its context from the progress totals, the game runs and the lap counter', () => {
    history([session()], { totalSessions: 250, totalNotes: 1234, overallBest: 7000, longestStreak: 4 })
    const g = useGameScoresStore()
    g.record('blitz', run(0, 'S'))
    g.record('daily-20261214', run(800, 'SS'))
    g.record('daily-20261214', run(300, 'nonsense'))
    localStorage.setItem(TRAVEL_LAPS_KEY, '3 laps')
    const c = useAchievementsStore().getContext()
    expect(c).toMatchObject({
      totalSessions: 250,
      totalNotes: 1234,
      longestStreak: 4,
      overallBest: 7000,
      rankIndex: 2,
      gamesPlayed: 3,
      gameBests: { 'daily-20261214': 800 },
      bestGameComboIdx: 5,
      travelLaps: 3,
    })
    localStorage.setItem(TRAVEL_LAPS_KEY, 'x')
    expect(useAchievementsStore().getContext().travelLaps).toBe(0)
  })

  it('unlocks on the condition once, queues toasts in list order unless silent, and never unlocks twice', () => {
    const a = useAchievementsStore()
    expect(a.refresh()).toEqual([])
    expect(localStorage.getItem(ACHIEVEMENTS_KEY)).toBeNull()
    expect(dirtyMarksForTesting()).toEqual([])

    // Start-up with a stored history: everything earned, no toast.
    history([session()])
    expect(a.refresh({ silent: true }).map((x) => x.id)).toEqual(['first-steps'])
    expect(a.queue).toEqual([])

    // One session that meets three locked conditions.
    history([session({ type: 'exam', durationSecs: 300, clef: 'bass' }), session()])
    const t0 = now
    expect(a.refresh().map((x) => x.id)).toEqual(['test-subject', 'bass-face', 'long-haul'])
    expect(a.queue.map((x) => x.id)).toEqual(['test-subject', 'bass-face', 'long-haul'])
    expect(a.current?.id).toBe('test-subject')
    expect([a.unlocked['test-subject'], a.unlocked['bass-face'], a.unlocked['long-haul']]).toEqual([t0, t0 + 1, t0 + 2])
    expect(stored(ACHIEVEMENTS_KEY)).toEqual(a.unlocked)
    expect(dirtyMarksForTesting()).toEqual(['achievements', 'achievements'])

    // The same records again, and records that no longer meet them: nothing twice, nothing lost.
    expect(a.refresh()).toEqual([])
    history([])
    expect(a.refresh()).toEqual([])
    expect(a.unlockedCount).toBe(4)
    expect(a.isUnlocked('long-haul')).toBe(true)
    expect(a.queue).toHaveLength(3)
  })

  it('keeps unknown ids uncounted, clears everything and takes synced unlocks without toasts', () => {
    localStorage.setItem(ACHIEVEMENTS_KEY, JSON.stringify({ 'from-the-future': 5, 'first-steps': 7 }))
    const a = useAchievementsStore()
    expect(a.unlockedCount).toBe(1)
    expect(a.total).toBe(51)
    history([session()])
    expect(a.refresh()).toEqual([])

    a.previewToast(useAchievementsStore().queue[0] ?? { id: 'x', name: 'X', desc: '', icon: 'zap', rarity: 'rare', check: () => false })
    a.clear()
    expect(a.queue).toEqual([])
    expect(localStorage.getItem(ACHIEVEMENTS_KEY)).toBe('{}')
    expect(a.refresh().map((x) => x.id)).toEqual(['first-steps'])
    expect(a.queue).toHaveLength(1)

    a.applySynced({ maestro: 11 })
    expect(a.unlocked).toEqual({ maestro: 11 })
    expect(a.queue).toHaveLength(1)

    localStorage.setItem(ACHIEVEMENTS_KEY, 'broken')
    setActivePinia(createPinia())
    expect(useAchievementsStore().unlocked).toEqual({})
  })

  it('a refused write keeps the unlocks, still queues the toast and reports once', () => {
    refuseWrites(ACHIEVEMENTS_KEY)
    history([session()])
    const a = useAchievementsStore()
    expect(a.refresh().map((x) => x.id)).toEqual(['first-steps'])
    history([session({ type: 'exam' })])
    expect(a.refresh().map((x) => x.id)).toEqual(['test-subject'])
    expect(a.queue.map((x) => x.id)).toEqual(['first-steps', 'test-subject'])
    expect(useErrorStore().errors.map((e) => e.context)).toEqual(['achievements'])
  })

})

describe('achievements after a recorded run', () => {
  it('a run crossing 1,000 notes, an hour and a rank unlocks them when the run is announced', async () => {
    const p = useProgressStore()
    const a = useAchievementsStore()
    const earned: string[][] = []
    // what the start-up watcher does
    watch(() => p.recorded, () => void earned.push(a.refresh().map((x) => x.id)), { flush: 'sync' })
    const exam = { mode: 'notes', type: 'exam' as const, accuracy: 0.9, difficulty: 1 }
    await p.record({ ...exam, score: 100, notesAnswered: 999, durationSecs: 3_590 }).catch(() => {})
    await p.record({ ...exam, score: 1_600, notesAnswered: 1, durationSecs: 10 }).catch(() => {})
    expect(earned[1]).toEqual(expect.arrayContaining(['note-to-self', 'sixty-minutes', 'apprenticed']))
  })
})
