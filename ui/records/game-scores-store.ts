// The `game-scores` store: every finished game run, per score id (a game id, or
// "daily-" and the date for the daily challenge), best first and at most 20 each.
// It knows nothing about games: runs are ordered by score alone.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { markDirty } from '@/data/change-stamps'
import { readStoredJson, writeStoredJson } from './local-save'

export const GAME_SCORES_KEY = 'notewarden:game-scores:v1'
export const RUNS_PER_SCORE_ID = 20

export interface GameRun {
  /** Whole points, 0 or more. */
  score: number
  /** The highest combo rank letter reached, "D" to "SSS". */
  peakCombo: string
  /** Whole seconds from the start of the run to its end. */
  durationSecs: number
  /** The end of the run, ISO-8601 UTC. */
  date: string
}

export type GameRunsMap = Record<string, GameRun[]>

function isRunsMap(v: unknown): v is GameRunsMap {
  return !!v && typeof v === 'object' && !Array.isArray(v) && Object.values(v).every(Array.isArray)
}

/** The stored map; anything that is not an object of lists loads as empty. */
function load(): GameRunsMap {
  const v = readStoredJson(GAME_SCORES_KEY, {})
  return isRunsMap(v) ? v : {}
}

export const useGameScoresStore = defineStore('game-scores', () => {
  const runs = ref<GameRunsMap>(load())

  function save(): void {
    writeStoredJson(GAME_SCORES_KEY, runs.value, 'game-scores')
    // Marked even when storage refused the write: the runs live on in memory and
    // the sync can still carry them off this device.
    markDirty('game-scores')
  }

  function bestScore(scoreId: string): number {
    const list = runs.value[scoreId]
    return list && list.length > 0 ? list[0].score : 0
  }

  /** Keeps a finished run; true when it beat the best held before it. */
  function record(scoreId: string, run: GameRun): boolean {
    const previousBest = bestScore(scoreId)
    // Array.prototype.sort is stable: a run that ties held runs goes after them.
    const list = [...(runs.value[scoreId] ?? []), run].sort((a, b) => b.score - a.score)
    runs.value = { ...runs.value, [scoreId]: list.slice(0, RUNS_PER_SCORE_ID) }
    save()
    return run.score > previousBest
  }

  function totalGamesPlayed(): number {
    let n = 0
    for (const list of Object.values(runs.value)) n += list.length
    return n
  }

  function clear(): void {
    runs.value = {}
    save()
  }

  /** Takes the sync service's merged map as it is (already ordered and capped). */
  function applySynced(next: GameRunsMap): void {
    runs.value = next
    save()
  }

  return { runs, bestScore, record, totalGamesPlayed, clear, applySynced }
})
