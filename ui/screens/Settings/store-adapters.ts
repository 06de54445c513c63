// The game-scores store as the reset and the backup use it: read its runs, replace
// them, clear them. The store lives with the Progress screen and is not in the tree
// yet, so until it is, these go to the store's own storage key and change mark.
import { markDirty } from '@/sync/change-stamps'

export const GAME_SCORES_KEY = 'notewarden:game-scores:v1'

type Runs = Record<string, unknown[]>

export function gameScoreRuns(): Runs {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(GAME_SCORES_KEY) ?? '{}')
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Runs) : {}
  } catch {
    return {}
  }
}

export function applyGameScoreRuns(runs: Runs): void {
  localStorage.setItem(GAME_SCORES_KEY, JSON.stringify(runs))
  markDirty('game-scores')
}

export function clearGameScores(): void {
  applyGameScoreRuns({})
}
