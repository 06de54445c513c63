// The `achievements` store: evaluates every locked achievement against one snapshot
// of the player's records, keeps each unlock with its time for good, and queues the
// new ones for the toast. A refresh never throws: a refused write keeps the unlocks
// in memory (the next successful save carries them) and the toasts still show.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { useProgressStore } from '@/data/progress-store'
import { RANKS } from '@/data/scoring'
import { clock } from '@/base/clock'
import { COMBO_RANKS } from '@/base/constants'
import { markDirty } from '@/data/change-stamps'
import { TRAVEL_LAPS_KEY } from '@/training/training-session-store'
import { ACHIEVEMENTS, type Achievement, type AchievementContext } from './achievements'
import { useGameScoresStore } from './game-scores-store'
import { readStoredJson, writeStoredJson } from './local-save'

export type { Achievement, AchievementContext } from './achievements'
export { ACHIEVEMENTS, RARITY } from './achievements'

export const ACHIEVEMENTS_KEY = 'notewarden:achievements:v1'
// Written by the training stores, one more at every lap of key travel.
export { TRAVEL_LAPS_KEY }

/** The lap counter's leading decimal integer; 0 when missing or not a number. */
export function readLapCount(): number {
  let raw: string | null = null
  try {
    raw = localStorage.getItem(TRAVEL_LAPS_KEY)
  } catch {
    return 0
  }
  const n = raw === null ? NaN : parseInt(raw, 10)
  return Number.isFinite(n) ? n : 0
}

function loadUnlocked(): Record<string, number> {
  const v = readStoredJson(ACHIEVEMENTS_KEY, {})
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, number>) : {}
}

export const useAchievementsStore = defineStore('achievements', () => {
  const progress = useProgressStore()
  const gameScores = useGameScoresStore()

  const unlocked = ref<Record<string, number>>(loadUnlocked())
  const queue = ref<Achievement[]>([])

  // Ids this version does not have (from a newer one, or bogus) are not counted.
  const unlockedCount = computed(() => ACHIEVEMENTS.filter((a) => isUnlocked(a.id)).length)
  const total = ACHIEVEMENTS.length
  const current = computed<Achievement | null>(() => queue.value[0] ?? null)

  function isUnlocked(id: string): boolean {
    return Object.prototype.hasOwnProperty.call(unlocked.value, id)
  }

  function save(): void {
    writeStoredJson(ACHIEVEMENTS_KEY, unlocked.value, 'achievements')
    markDirty('achievements')
  }

  function getContext(): AchievementContext {
    let gamesPlayed = 0
    let bestGameComboIdx = -1
    const gameBests: Record<string, number> = {}
    for (const [id, list] of Object.entries(gameScores.runs)) {
      for (const run of list) {
        gamesPlayed += 1
        if (run.score > (gameBests[id] ?? 0)) gameBests[id] = run.score
        bestGameComboIdx = Math.max(bestGameComboIdx, COMBO_RANKS.findIndex((r) => r.rank === run.peakCombo))
      }
    }
    return {
      sessions: progress.sessions,
      totalSessions: progress.totalSessions,
      totalNotes: progress.totalNotes,
      totalPracticeSecs: progress.totalPracticeSecs,
      currentStreak: progress.currentStreak,
      longestStreak: progress.longestStreak,
      overallBest: progress.overallBest,
      rankIndex: RANKS.findIndex((r) => r.id === progress.currentRank.id),
      gamesPlayed,
      gameBests,
      bestGameComboIdx,
      travelLaps: readLapCount(),
    }
  }

  /** Unlocks what the records now earn; returns the new ones in list order. */
  function refresh({ silent = false }: { silent?: boolean } = {}): Achievement[] {
    const ctx = getContext()
    const fresh: Achievement[] = []
    const next = { ...unlocked.value }
    for (const a of ACHIEVEMENTS) {
      if (Object.prototype.hasOwnProperty.call(next, a.id)) continue
      if (!a.check(ctx)) continue
      next[a.id] = clock.now()
      fresh.push(a)
    }
    if (fresh.length === 0) return fresh
    unlocked.value = next
    save()
    if (!silent) queue.value = [...queue.value, ...fresh]
    return fresh
  }

  function dismissCurrent(): void {
    queue.value = queue.value.slice(1)
  }

  function previewToast(achievement: Achievement): void {
    queue.value = [...queue.value, achievement]
  }

  function clear(): void {
    unlocked.value = {}
    queue.value = []
    save()
  }

  function applySynced(map: Record<string, number>): void {
    unlocked.value = { ...map }
    save()
  }

  return {
    unlocked,
    unlockedCount,
    total,
    queue,
    current,
    isUnlocked,
    getContext,
    refresh,
    dismissCurrent,
    previewToast,
    clear,
    applySynced,
  }
})
