// One game's run: score and lives while it plays, and on its end the record in the
// game-scores store, the achievement refresh and the new-best and rank-up verdicts.
import { reactive } from 'vue'
import { clock } from '@/base/clock'
import { useErrorStore } from '@/base/error-store'
import { useComboStore } from '@/training/combo-store'
import { useAchievementsStore } from '@/records/achievements-store'
import { useGameScoresStore } from '@/records/game-scores-store'
import { gameRankIndex } from './catalogue'

export type RunState = 'ready' | 'playing' | 'over'

export interface GameRunHandle {
  state: RunState
  score: number
  lives: number
  readonly maxLives: number
  isNewBest: boolean
  rankedUp: boolean
  best: number
  readonly scoreId: string
  start(): void
  addScore(points: number): void
  /** True when that was the last life: the run has ended and been recorded. */
  loseLife(): boolean
  end(): void
}

export function useGameRun(scoreId: string, maxLives = 3): GameRunHandle {
  const combo = useComboStore()
  const scores = useGameScoresStore()
  const achievements = useAchievementsStore()
  let startedAt = 0

  const run: GameRunHandle = reactive({
    state: 'ready' as RunState,
    score: 0,
    lives: maxLives,
    maxLives,
    isNewBest: false,
    rankedUp: false,
    best: 0,
    scoreId,
    start,
    addScore,
    loseLife,
    end,
  })

  function start(): void {
    run.score = 0
    run.lives = maxLives
    run.isNewBest = false
    startedAt = clock.now()
    combo.start()
    run.state = 'playing'
  }

  function addScore(points: number): void {
    run.score += Math.max(0, Math.round(points))
  }

  function loseLife(): boolean {
    run.lives = Math.max(0, run.lives - 1)
    if (run.lives > 0) return false
    end()
    return true
  }

  function end(): void {
    if (run.state === 'over') return
    combo.stop()
    const previousBest = scores.bestScore(scoreId)
    const now = clock.now()
    try {
      run.isNewBest = scores.record(scoreId, {
        score: run.score,
        peakCombo: combo.peakRank,
        durationSecs: Math.round((now - startedAt) / 1000),
        date: new Date(now).toISOString(),
      })
      achievements.refresh()
      run.best = scores.bestScore(scoreId)
      run.rankedUp = gameRankIndex(run.score) > gameRankIndex(previousBest)
    } catch (e) {
      // Whatever went wrong while keeping the run, it still ends, once.
      useErrorStore().report(e, 'game-scores')
      run.best = Math.max(previousBest, run.score)
      run.isNewBest = run.score > previousBest
      run.rankedUp = gameRankIndex(run.score) > gameRankIndex(previousBest)
    } finally {
      run.state = 'over'
    }
  }

  return run
}
