// The game-scores store as the reset and the backup use it: read its runs, replace
// them, clear them. The store lives with the Progress screen; where it is not in the
// tree yet, these go to the store's own storage key and change mark instead.
import { markDirty } from '@/sync/change-stamps'

export const GAME_SCORES_KEY = 'notewarden:game-scores:v1'

type Runs = Record<string, unknown[]>

interface GameScoresStore {
  runs: Runs
  clear(): void
  applySynced(runs: Runs): void
}

const found = import.meta.glob<{ useGameScoresStore?: () => GameScoresStore }>('../Progress/game-scores-store.ts', {
  eager: true,
})
const useStore = Object.values(found)[0]?.useGameScoresStore

export function gameScoreRuns(): Runs {
  if (useStore) return JSON.parse(JSON.stringify(useStore().runs)) as Runs
  try {
    const v: unknown = JSON.parse(localStorage.getItem(GAME_SCORES_KEY) ?? '{}')
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Runs) : {}
  } catch {
    return {}
  }
}

export function applyGameScoreRuns(runs: Runs): void {
  if (useStore) return useStore().applySynced(runs)
  localStorage.setItem(GAME_SCORES_KEY, JSON.stringify(runs))
  markDirty('game-scores')
}

export function clearGameScores(): void {
  if (useStore) return useStore().clear()
  applyGameScoreRuns({})
}
