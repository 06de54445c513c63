// Blitz's rules: one target note against a draining bar that shortens with every
// note presented. The bar drains by a fixed 40 ms per tick, so a run plays the same
// whatever the timer's real jitter; time and chance come from the shared clock.
import { reactive } from 'vue'
import { clock } from '@/base/clock'
import { CHROMATIC_C4_C5, WHITE_KEYS_C4_C5, comboMultiplier } from './catalogue'
import { createPops, restartableTimeout, type Pop } from './stage-effects'
import type { GameRunHandle } from './use-game-run'

export type { Pop }

export type BlitzLevelKey = 'easy' | 'normal' | 'hard'

export interface BlitzLevel {
  label: string
  note: string
  notes: readonly number[]
  startMs: number
  minMs: number
  decay: number
  mult: number
}

export const BLITZ_LEVELS: Readonly<Record<BlitzLevelKey, BlitzLevel>> = {
  easy: { label: 'Easy', note: 'C4–C5 · white keys', notes: WHITE_KEYS_C4_C5, startMs: 4200, minMs: 1900, decay: 0.975, mult: 1 },
  normal: { label: 'Normal', note: 'C4–C5 · white keys', notes: WHITE_KEYS_C4_C5, startMs: 3200, minMs: 1200, decay: 0.962, mult: 1.4 },
  hard: { label: 'Hard', note: 'C4–C5 · chromatic', notes: CHROMATIC_C4_C5, startMs: 2600, minMs: 800, decay: 0.95, mult: 1.9 },
}
export const BLITZ_LEVEL_KEYS: readonly BlitzLevelKey[] = ['easy', 'normal', 'hard']

export const TICK_MS = 40
export const WRONG_PENALTY_MS = 400
export const FLASH_MS = 160
export const SHAKE_MS = 300
export const POP_MS = 750
/**
 * Side-by-side places for the points of quick hits, in steps from the stage's middle: the
 * middle first, then out to either side; only one step to the right, where the gold and
 * heart chip stands.
 */
const POP_LANE_STEPS = [0, -1, 1, -2, -3]
export const POP_LANES = POP_LANE_STEPS.length
export const POP_LANE_PX = 68

/** How far from the stage's middle a floating text of `lane` sits. */
export function popOffsetPx(lane: number): number {
  return POP_LANE_STEPS[lane] * POP_LANE_PX
}

export type NoteKind = 'normal' | 'gold' | 'life'

/** The bar of the note presented after n earlier ones. */
export function barMs(level: BlitzLevel, n: number): number {
  return Math.max(level.minMs, level.startMs * level.decay ** n)
}

export function hitPoints(level: BlitzLevel, remainingFraction: number, comboLetter: string, kind: NoteKind): number {
  const raw = 100 * level.mult * (1 + remainingFraction) * comboMultiplier(comboLetter)
  return Math.round(kind === 'gold' ? raw * 3 : raw)
}

/** What Blitz needs of the combo meter. */
export interface ComboFeed {
  readonly currentRank: { rank: string }
  hit(firstTry: boolean, responseMs?: number | null): void
  miss(): void
}

export function createBlitz(run: GameRunHandle, combo: ComboFeed) {
  const s = reactive({
    level: 'normal' as BlitzLevelKey,
    target: null as number | null,
    kind: 'normal' as NoteKind,
    bar: 1,
    remaining: 0,
    n: 0,
    wrong: false,
    presentedAt: 0,
    countingDown: false,
    armed: false,
    flash: null as 'good' | 'bad' | null,
    shaking: false,
    pops: [] as Pop[],
  })
  let ticker: ReturnType<typeof setInterval> | null = null
  const flashTimer = restartableTimeout()
  const shakeTimer = restartableTimeout()
  const { pop, clear: clearPops } = createPops(s, POP_MS, POP_LANES)

  const fraction = () => Math.min(1, Math.max(0, s.remaining / s.bar))

  function present(): void {
    const row = BLITZ_LEVELS[s.level]
    // A note never follows itself, across runs of the same screen too.
    const pool = s.target !== null && row.notes.length > 1 ? row.notes.filter((x) => x !== s.target) : row.notes
    s.target = pool[Math.floor(clock.random() * pool.length)]
    const u = clock.random()
    s.kind = run.lives < run.maxLives && u < 0.05 ? 'life' : u < 0.15 ? 'gold' : 'normal'
    s.bar = barMs(row, s.n)
    s.remaining = s.bar
    s.wrong = false
    s.presentedAt = clock.now()
    s.n += 1
  }

  function setFlash(kind: 'good' | 'bad'): void {
    s.flash = kind
    flashTimer.after(FLASH_MS, () => (s.flash = null))
  }

  function shake(): void {
    s.shaking = true
    shakeTimer.after(SHAKE_MS, () => (s.shaking = false))
  }

  function stopTicker(): void {
    if (ticker !== null) clearInterval(ticker)
    ticker = null
  }

  function start(): void {
    s.n = 0
    run.start()
    present()
    s.armed = false
    s.countingDown = true
    stopTicker()
    ticker = setInterval(tick, TICK_MS)
  }

  function countdownDone(): void {
    s.countingDown = false
    s.armed = true
    s.presentedAt = clock.now()
    s.remaining = s.bar
  }

  function tick(): void {
    if (run.state !== 'playing' || !s.armed) return
    s.remaining -= TICK_MS
    if (s.remaining <= 0) timeout()
  }

  function timeout(): void {
    combo.miss()
    setFlash('bad')
    shake()
    if (!run.loseLife()) present()
  }

  function noteOn(note: number): void {
    if (run.state !== 'playing' || !s.armed || s.target === null) return
    if (note !== s.target) {
      s.wrong = true
      combo.miss()
      s.remaining = Math.max(0, s.remaining - WRONG_PENALTY_MS)
      setFlash('bad')
      return
    }
    const points = hitPoints(BLITZ_LEVELS[s.level], fraction(), combo.currentRank.rank, s.kind)
    run.addScore(points)
    if (s.kind === 'life' && run.lives < run.maxLives) {
      run.lives += 1
      pop('+1 ♥', 'pop--life')
    }
    if (!s.wrong) pop(`+${points}`, s.kind === 'gold' ? 'pop--gold' : '')
    combo.hit(!s.wrong, clock.now() - s.presentedAt)
    setFlash('good')
    present()
  }

  function dispose(): void {
    stopTicker()
    flashTimer.clear()
    shakeTimer.clear()
    clearPops()
  }

  return { state: s, fraction, start, countdownDone, tick, noteOn, dispose }
}

export type BlitzEngine = ReturnType<typeof createBlitz>
