// Cascade's rules: notes scroll from the right edge toward the hit line and must be
// played before they cross it. Everything moves by one pure step (`tick`) of a capped
// time step, so a stalled page never throws notes across the line and tests drive the
// game frame by frame. Spawns and sparks draw from separate random sources: effects
// never change which notes fall.
import { reactive } from 'vue'
import { clock, seededRandom } from '@/base/clock'
import { ACCENT_COLOR } from '@/base/constants'
import { CHROMATIC_C4_C5, WHITE_KEYS_C4_C5, comboGlow, comboMultiplier } from './catalogue'
import { restartableTimeout } from './stage-effects'
import type { GameRunHandle } from './use-game-run'

export type CascadeLevelKey = 'easy' | 'normal' | 'hard' | 'intervals'

export interface CascadeLevel {
  label: string
  note: string
  notes: readonly number[]
  /** Starting scroll speed, px per second. */
  speed: number
  spawnMs: number
  stacks: boolean
}

export const CASCADE_LEVELS: Readonly<Record<CascadeLevelKey, CascadeLevel>> = {
  easy: { label: 'Easy', note: 'C4–C5 · white keys', notes: WHITE_KEYS_C4_C5, speed: 95, spawnMs: 1800, stacks: false },
  normal: { label: 'Normal', note: 'C4–C5 · white keys', notes: WHITE_KEYS_C4_C5, speed: 125, spawnMs: 1400, stacks: false },
  hard: { label: 'Hard', note: 'C4–C5 · chromatic', notes: CHROMATIC_C4_C5, speed: 155, spawnMs: 1050, stacks: false },
  intervals: { label: 'Intervals', note: 'C4–C5 · 2-note stacks', notes: WHITE_KEYS_C4_C5, speed: 110, spawnMs: 1650, stacks: true },
}
export const CASCADE_LEVEL_KEYS: readonly CascadeLevelKey[] = ['easy', 'normal', 'hard', 'intervals']

/** Staff position of MIDI 60..72 in half line spacings above the bottom line (E4 = 0). */
export const STAFF_STEPS = [-2, -2, -1, -1, 0, 1, 1, 2, 2, 3, 3, 4, 5] as const
/** Black keys, drawn on the white key below with a sharp. */
export const SHARP_FLAGS: ReadonlySet<number> = new Set([61, 63, 66, 68, 70])

export type CascadeKind = 'normal' | 'gold' | 'life' | 'freeze'
export const KIND_COLORS: Readonly<Record<CascadeKind, string>> = {
  normal: '#a78bfa',
  gold: '#fbbf24',
  life: '#34d399',
  freeze: '#60a5fa',
}

export const MAX_STEP_MS = 50
export const FIRST_FRAME_MS = 16
export const FREEZE_MS = 3200
export const FLASH_MS = 150
export const SHAKE_MS = 300
export const SPARK_LIFE_MS = 460
const BREACH_COLOR = '#ef4444'

export interface FallingNote {
  id: number
  midis: number[]
  hit: number[]
  x: number
  kind: CascadeKind
}

export interface Spark {
  x: number
  y: number
  vx: number
  vy: number
  life: number
  color: string
}

export interface FloatText {
  x: number
  y: number
  text: string
  life: number
  color: string
}

export interface Geometry {
  w: number
  h: number
  /** Centre line. */
  c: number
  /** Line spacing. */
  s: number
  /** Hit line. */
  L: number
}

export function geometry(w: number, h: number): Geometry {
  return { w, h, c: h / 2, s: Math.max(12, Math.min(20, h / 14)), L: Math.max(70, 0.16 * w) }
}

export function stepY(g: Geometry, step: number): number {
  return g.c - ((step - 4) * g.s) / 2
}

export function noteY(g: Geometry, midi: number): number {
  return stepY(g, STAFF_STEPS[midi - 60] ?? 0)
}

/** Scroll speed after `t` seconds of armed play, px per second. */
export function cascadeSpeed(level: CascadeLevel, t: number, frozen: boolean): number {
  return level.speed * Math.min(2.4, 1 + t / 50) * (frozen ? 0.35 : 1)
}

/** Time between spawns after `t` seconds of armed play, ms. */
export function spawnInterval(level: CascadeLevel, t: number): number {
  return Math.max(0.45 * level.spawnMs, level.spawnMs - 7 * t)
}

/** The notes of one spawn: draws the notes first (one draw, or two for a stack). */
export function drawNotes(level: CascadeLevel, u: () => number): number[] {
  if (level.stacks) {
    const i = Math.floor(u() * 4)
    const up = u() < 0.5 ? 2 : 4
    return [WHITE_KEYS_C4_C5[i], WHITE_KEYS_C4_C5[i + up]]
  }
  return [level.notes[Math.floor(u() * level.notes.length)]]
}

/** The kind of one spawn, from one draw; hearts only while a life is missing. */
export function drawKind(u: number, livesMissing: boolean): CascadeKind {
  if (u < 0.03 && livesMissing) return 'life'
  if (u < 0.08) return 'freeze'
  if (u < 0.18) return 'gold'
  return 'normal'
}

/** What Cascade needs of the combo meter. */
export interface CascadeCombo {
  readonly currentRank: { rank: string; color: string }
  hit(firstTry: boolean, responseMs?: number | null): void
  miss(): void
}

export interface CascadeOptions {
  daily: boolean
  /** The daily challenge's seed, taken when its screen opened. */
  seed?: number
  /** Uniform source of the ordinary game's spawns. */
  random?: () => number
  /** Uniform source of the sparks: never the spawns' source. */
  sparkRandom?: () => number
}

export function createCascade(run: GameRunHandle, combo: CascadeCombo, opts: CascadeOptions) {
  const s = reactive({
    level: 'normal' as CascadeLevelKey,
    elapsed: 0,
    spawnAcc: 0,
    freezeMs: 0,
    frozen: false,
    nextId: 0,
    countingDown: false,
    armed: false,
    flash: null as 'good' | 'bad' | null,
    shaking: false,
    geo: geometry(760, 300),
    /** The unplayed heads of the note nearest the line, "60,64"; published for the page. */
    front: '',
  })
  // Only the canvas shows these lists, and they change every frame: kept out of the
  // reactive state so the frame loop pays no proxy or re-render for them.
  const f = { notes: [] as FallingNote[], sparks: [] as Spark[], texts: [] as FloatText[] }
  const ordinary = opts.random ?? (() => clock.random())
  const sparkRandom = opts.sparkRandom ?? seededRandom(Math.floor(clock.random() * 4294967296))
  let spawnRandom: () => number = ordinary
  let prevFrame: number | null = null
  const flashTimer = restartableTimeout()
  const shakeTimer = restartableTimeout()

  const level = () => CASCADE_LEVELS[opts.daily ? 'normal' : s.level]

  function setFlash(f: 'good' | 'bad'): void {
    s.flash = f
    flashTimer.after(FLASH_MS, () => (s.flash = null))
  }

  function shake(): void {
    s.shaking = true
    shakeTimer.after(SHAKE_MS, () => (s.shaking = false))
  }

  function burst(x: number, y: number, color: string): void {
    for (let k = 0; k < 10; k++) {
      const a = (2 * Math.PI * k) / 10 + sparkRandom()
      const v = 60 + 120 * sparkRandom()
      f.sparks.push({ x, y, vx: Math.cos(a) * v, vy: Math.sin(a) * v, life: SPARK_LIFE_MS, color })
    }
  }

  function clearStage(): void {
    f.notes = []
    f.sparks = []
    f.texts = []
    s.front = ''
  }

  function start(): void {
    clearStage()
    s.elapsed = 0
    s.spawnAcc = 0
    s.freezeMs = 0
    s.frozen = false
    s.nextId = 0
    prevFrame = null
    spawnRandom = opts.daily ? seededRandom(opts.seed ?? 0) : ordinary
    s.armed = false
    s.countingDown = true
    s.flash = null
    s.shaking = false
    run.start()
  }

  function countdownDone(): void {
    s.countingDown = false
    s.armed = true
    prevFrame = null
  }

  function measure(w: number, h: number): void {
    s.geo = geometry(w, h)
  }

  function spawn(): void {
    const midis = drawNotes(level(), spawnRandom)
    const kind = drawKind(spawnRandom(), run.lives < run.maxLives)
    f.notes.push({ id: s.nextId++, midis, hit: [], x: s.geo.w + 30, kind })
  }

  /** One step of `dt` ms of armed play. */
  function tick(dt: number): void {
    const g = s.geo
    s.elapsed += dt
    const t = s.elapsed / 1000
    if (s.freezeMs > 0) s.freezeMs = Math.max(0, s.freezeMs - dt)
    s.frozen = s.freezeMs > 0
    const speed = cascadeSpeed(level(), t, s.frozen)
    s.spawnAcc += dt
    if (s.spawnAcc >= spawnInterval(level(), t)) {
      spawn()
      s.spawnAcc = 0
    }
    const dx = (speed * dt) / 1000
    for (const n of f.notes) n.x -= dx
    if (f.notes.some((n) => n.x < g.L)) {
      for (const n of [...f.notes]) {
        if (n.x >= g.L) continue
        burst(g.L, noteY(g, n.midis[0]), BREACH_COLOR)
        combo.miss()
        setFlash('bad')
        shake()
        if (run.loseLife()) {
          clearStage()
          return
        }
        f.notes.splice(f.notes.indexOf(n), 1)
      }
    }
    for (const p of f.sparks) {
      p.x += (p.vx * dt) / 1000
      p.y += (p.vy * dt) / 1000
      p.life -= dt
    }
    if (f.sparks.some((p) => p.life <= 0)) f.sparks = f.sparks.filter((p) => p.life > 0)
    for (const x of f.texts) {
      x.y -= 0.03 * dt
      x.life -= dt
    }
    if (f.texts.some((x) => x.life <= 0)) f.texts = f.texts.filter((x) => x.life > 0)
    publishFront()
  }

  function publishFront(): void {
    let near: FallingNote | null = null
    for (const n of f.notes) if (!near || n.x < near.x) near = n
    const front = near ? near.midis.filter((m) => !near!.hit.includes(m)).join(',') : ''
    if (front !== s.front) s.front = front
  }

  /** A played note: the nearest falling note holding it (and not yet holding it played) takes it. */
  function noteOn(note: number): void {
    if (run.state !== 'playing' || !s.armed) return
    const g = s.geo
    let target: FallingNote | null = null
    for (const n of f.notes) {
      if (n.x < g.L || !n.midis.includes(note) || n.hit.includes(note)) continue
      if (!target || n.x < target.x) target = n
    }
    if (!target) {
      combo.miss()
      setFlash('bad')
      return
    }
    target.hit.push(note)
    if (target.hit.length < target.midis.length) {
      setFlash('good')
      publishFront()
      return
    }
    f.notes.splice(f.notes.indexOf(target), 1)
    const { x } = target
    const y = noteY(g, target.midis[0])
    burst(x, y, KIND_COLORS[target.kind])
    const base = Math.round(100 * comboMultiplier(combo.currentRank.rank) * target.midis.length)
    const points = target.kind === 'gold' ? base * 3 : base
    run.addScore(points)
    if (target.kind === 'life' && run.lives < run.maxLives) {
      run.lives += 1
      f.texts.push({ x, y: y - 16, text: '+1 ♥', life: 750, color: '#34d399' })
    } else if (target.kind === 'freeze') {
      s.freezeMs = FREEZE_MS
      s.frozen = true
      f.texts.push({ x, y: y - 16, text: 'FREEZE', life: 850, color: '#60a5fa' })
    } else {
      f.texts.push({ x, y: y - 16, text: `+${points}`, life: 700, color: target.kind === 'gold' ? '#fbbf24' : '#c4b5fd' })
    }
    combo.hit(true, 0)
    setFlash('good')
    publishFront()
  }

  /**
   * One animation frame at `time` (ms): the capped step while armed, then the drawing.
   * False once the run is no longer playing, which ends the loop.
   */
  function frame(time: number, ctx: CanvasRenderingContext2D | null): boolean {
    if (run.state !== 'playing') return false
    const dt = prevFrame === null ? FIRST_FRAME_MS : Math.max(0, Math.min(MAX_STEP_MS, time - prevFrame))
    prevFrame = time
    if (s.armed) tick(dt)
    if (ctx) draw(ctx)
    return true
  }

  function draw(ctx: CanvasRenderingContext2D): void {
    drawCascade(ctx, s.geo, f.notes, f.sparks, f.texts, combo.currentRank)
  }

  function dispose(): void {
    flashTimer.clear()
    shakeTimer.clear()
  }

  return { state: s, field: f, start, countdownDone, measure, tick, noteOn, frame, draw, dispose }
}

export type CascadeGameHandle = ReturnType<typeof createCascade>

/** Draws one frame in CSS pixels (the caller has scaled the context by the pixel ratio). */
export function drawCascade(
  ctx: CanvasRenderingContext2D,
  g: Geometry,
  notes: readonly FallingNote[],
  sparks: readonly Spark[],
  texts: readonly FloatText[],
  rank: { rank: string; color: string },
): void {
  const { w, h, s, L } = g
  ctx.clearRect(0, 0, w, h)
  const e = comboGlow(rank.rank)
  if (e > 0.01) {
    ctx.globalAlpha = 0.1 * e
    ctx.fillStyle = rank.color
    ctx.fillRect(0, 0, w, h)
    ctx.globalAlpha = 1
  }

  ctx.lineWidth = 1
  ctx.strokeStyle = '#3f3f46'
  ctx.beginPath()
  for (let k = 0; k <= 8; k += 2) {
    const y = stepY(g, k)
    ctx.moveTo(0, y)
    ctx.lineTo(w, y)
  }
  ctx.stroke()

  ctx.save()
  ctx.lineWidth = 2
  ctx.strokeStyle = ACCENT_COLOR
  ctx.shadowColor = ACCENT_COLOR
  ctx.shadowBlur = 12 + 22 * e
  ctx.beginPath()
  ctx.moveTo(L, stepY(g, 8) - s)
  ctx.lineTo(L, stepY(g, 0) + s)
  ctx.stroke()
  ctx.restore()

  // Heads are filled in runs of the same look (colour, opacity, glow), one path per run
  // in spawn order: a few fills per frame rather than one per head.
  const rx = 0.62 * s
  const ry = 0.5 * s
  const ROT = -0.35
  const ox = rx * Math.cos(ROT)
  const oy = rx * Math.sin(ROT)
  let runKey = ''
  let runOpen = false
  const flush = () => {
    if (!runOpen) return
    ctx.fill()
    ctx.restore()
    runOpen = false
  }
  ctx.lineWidth = 1
  ctx.strokeStyle = '#52525b'
  ctx.beginPath()
  for (const n of notes) {
    for (const m of n.midis) {
      if ((STAFF_STEPS[m - 60] ?? 0) > -2) continue
      const y = stepY(g, STAFF_STEPS[m - 60])
      ctx.moveTo(n.x - rx - 4, y)
      ctx.lineTo(n.x + rx + 4, y)
    }
  }
  ctx.stroke()
  for (const n of notes) {
    const x = n.x
    const near = x < L + 90
    const special = n.kind !== 'normal'
    const color = special ? KIND_COLORS[n.kind] : near ? '#f87171' : '#a78bfa'
    for (const m of n.midis) {
      const y = stepY(g, STAFF_STEPS[m - 60] ?? 0)
      const played = n.hit.includes(m)
      const blur = (special || near) && !played ? (special ? 14 : 8) : 0
      const key = `${color}|${played}|${blur}`
      if (key !== runKey || !runOpen) {
        flush()
        runKey = key
        ctx.save()
        ctx.globalAlpha = played ? 0.28 : 1
        if (blur) {
          ctx.shadowColor = color
          ctx.shadowBlur = blur
        }
        ctx.fillStyle = color
        ctx.beginPath()
        runOpen = true
      }
      ctx.moveTo(x + ox, y + oy)
      ctx.ellipse(x, y, rx, ry, ROT, 0, Math.PI * 2)
    }
  }
  flush()
  let sharpFont = false
  for (const n of notes) {
    const near = n.x < L + 90
    for (const m of n.midis) {
      if (!SHARP_FLAGS.has(m)) continue
      if (!sharpFont) {
        ctx.font = `${1.3 * s}px serif`
        ctx.textAlign = 'left'
        ctx.textBaseline = 'middle'
        sharpFont = true
      }
      ctx.fillStyle = near ? '#f87171' : '#c4b5fd'
      ctx.fillText('♯', n.x - rx - 0.9 * s, stepY(g, STAFF_STEPS[m - 60]))
    }
  }

  // A burst's ten sparks share their colour and age: one path each.
  for (let i = 0; i < sparks.length; ) {
    const first = sparks[i]
    ctx.globalAlpha = Math.max(0, first.life / SPARK_LIFE_MS)
    ctx.fillStyle = first.color
    ctx.beginPath()
    for (; i < sparks.length && sparks[i].life === first.life && sparks[i].color === first.color; i++) {
      const p = sparks[i]
      ctx.moveTo(p.x + 2.5, p.y)
      ctx.arc(p.x, p.y, 2.5, 0, Math.PI * 2)
    }
    ctx.fill()
  }
  ctx.globalAlpha = 1

  if (texts.length) {
    ctx.font = 'bold 13px monospace'
    ctx.textAlign = 'center'
    ctx.textBaseline = 'middle'
    for (const f of texts) {
      ctx.globalAlpha = Math.min(1, Math.max(0, f.life / 400))
      ctx.fillStyle = f.color
      ctx.fillText(f.text, f.x, f.y)
    }
    ctx.globalAlpha = 1
  }
}
