import { createPinia, setActivePinia } from 'pinia'
import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetClock, seededRandom, setClockForTesting } from '@/base/clock'
import { useGameScoresStore } from '@/records/game-scores-store'
import {
  CASCADE_LEVELS,
  cascadeSpeed,
  createCascade,
  drawCascade,
  drawKind,
  geometry,
  noteY,
  spawnInterval,
  type CascadeCombo,
  type FallingNote,
} from './cascade'
import CascadeGame from './CascadeGame.vue'
import type { GameRunHandle } from './use-game-run'

function fakeRun(): GameRunHandle {
  const run: GameRunHandle = {
    state: 'ready',
    score: 0,
    lives: 3,
    maxLives: 3,
    isNewBest: false,
    rankedUp: false,
    best: 0,
    scoreId: 'cascade',
    start: () => {
      run.state = 'playing'
      run.score = 0
      run.lives = 3
    },
    addScore: (p) => {
      run.score += Math.max(0, Math.round(p))
    },
    loseLife: () => {
      run.lives = Math.max(0, run.lives - 1)
      if (run.lives > 0) return false
      run.state = 'over'
      return true
    },
    end: () => {
      run.state = 'over'
    },
  }
  return run
}

function fakeCombo(rank = 'D') {
  const c = { currentRank: { rank, color: '#fff' }, hits: 0, misses: 0, hit: () => void c.hits++, miss: () => void c.misses++ }
  return c satisfies CascadeCombo
}

/** A started and armed game on a 758 × 298 canvas. */
function setup(opts: Parameters<typeof createCascade>[2] = { daily: false, random: () => 0.5, sparkRandom: () => 0.5 }) {
  const run = fakeRun()
  const combo = fakeCombo()
  const game = createCascade(run, combo, opts)
  game.measure(758, 298)
  game.start()
  game.countdownDone()
  return { run, combo, game }
}

const place = (game: ReturnType<typeof setup>['game'], notes: Partial<FallingNote>[]) => {
  game.field.notes = notes.map((n, i) => ({ id: i, midis: [64], hit: [], x: 400, kind: 'normal', ...n }))
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 14, 15, 0) })
  setActivePinia(createPinia())
  localStorage.clear()
})
afterEach(() => {
  resetClock()
  vi.useRealTimers()
})

describe('tide: speed, spawn interval and geometry', () => {
  it('speeds up and spawns faster with time, up to each level floor', () => {
    const normal = CASCADE_LEVELS.normal
    const speeds = [0, 30, 70, 200].map((t) => cascadeSpeed(normal, t, false))
    expect(speeds).toEqual([125, 200, 300, 300])
    expect(cascadeSpeed(normal, 70, true)).toBeCloseTo(105)
    expect([0, 30, 110, 500].map((t) => spawnInterval(normal, t))).toEqual([1400, 1190, 630, 630])
    const floors: [keyof typeof CASCADE_LEVELS, number, number][] = [
      ['easy', 810, 141.43],
      ['hard', 472.5, 82.5],
      ['intervals', 742.5, 129.64],
    ]
    for (const [key, floor, at] of floors) {
      expect(spawnInterval(CASCADE_LEVELS[key], at + 0.01), key).toBe(floor)
      expect(spawnInterval(CASCADE_LEVELS[key], at - 1), key).toBeGreaterThan(floor)
    }
  })

  it('measures the full-width stage', () => {
    const g = geometry(758, 298)
    expect(g).toMatchObject({ c: 149, s: 20 })
    expect(g.L).toBeCloseTo(121.28)
    expect(noteY(g, 71)).toBe(149) // B4 on the middle line
    expect(noteY(g, 64)).toBe(189) // E4 on the bottom line
    expect(noteY(g, 60)).toBe(209) // C4 on its ledger line
    expect(noteY(g, 66)).toBe(noteY(g, 65)) // F#4 sits on F4
  })

  it('spawns the first note after about 1.39 s of armed play, at x = w + 30, and scrolls it', () => {
    const { game } = setup()
    let t = 0
    while (game.field.notes.length === 0) {
      game.tick(16)
      t += 16
    }
    expect(t).toBe(1392)
    expect(game.field.notes[0]).toMatchObject({ id: 0, x: 788 - (125 * 1.02784 * 16) / 1000, hit: [] })
    const x = game.field.notes[0].x
    game.tick(16)
    expect(x - game.field.notes[0].x).toBeCloseTo(125 * (1 + 1.408 / 50) * 0.016)
  })

  it('caps a frame at 50 ms, starts with 16 ms, and moves nothing before the countdown is done', () => {
    const run = fakeRun()
    const game = createCascade(run, fakeCombo(), { daily: false, random: () => 0.5 })
    game.measure(758, 298)
    game.start()
    expect(game.frame(1000, null)).toBe(true)
    expect(game.state.elapsed).toBe(0)
    game.countdownDone()
    game.frame(5000, null)
    expect(game.state.elapsed).toBe(16)
    game.frame(9000, null) // a hidden window: one 50 ms step
    expect(game.state.elapsed).toBe(66)
    game.frame(9020, null)
    expect(game.state.elapsed).toBe(86)
    run.state = 'over'
    expect(game.frame(9040, null)).toBe(false)
  })
})

describe('random sources', () => {
  it('draws kinds: hearts only with a life missing', () => {
    const cases: [number, boolean, string][] = [
      [0.02, false, 'freeze'],
      [0.02, true, 'life'],
      [0.05, true, 'freeze'],
      [0.079, false, 'freeze'],
      [0.08, false, 'gold'],
      [0.179, true, 'gold'],
      [0.18, true, 'normal'],
    ]
    for (const [u, missing, kind] of cases) expect(drawKind(u, missing), `${u}`).toBe(kind)
  })

  it('pins the daily sequence of two dates', () => {
    const first = (seed: number) => [...Array(4)].map(seededRandom(seed))
    expect(first(20260105)).toEqual([0.49561649770475924, 0.19239253317937255, 0.20458355662412941, 0.05080743250437081])
    expect(first(20261214)).toEqual([0.45944203482940793, 0.6854257674422115, 0.6825271539855748, 0.8374204868450761])

    const spawns = (seed: number) => {
      const { game } = setup({ daily: true, seed, sparkRandom: Math.random })
      for (let i = 0; i < 3; i++) {
        const n = game.field.notes.length
        while (game.field.notes.length === n) game.tick(16)
        game.field.notes[n].x = 10_000 // keep it from breaching
      }
      return game.field.notes.map((n) => [n.midis[0], n.kind])
    }
    expect(spawns(20260105)).toEqual([[65, 'normal'], [62, 'freeze'], [69, 'normal']])
    expect(spawns(20261214)).toEqual([[65, 'normal'], [69, 'normal'], [67, 'normal']])
  })

  it('plays the same notes on every daily run of a date, whatever the sparks and the level chosen', () => {
    const run = fakeRun()
    const game = createCascade(run, fakeCombo(), { daily: true, seed: 20261214 })
    game.measure(758, 298)
    const sequence = (withSparks: boolean) => {
      game.start()
      game.countdownDone()
      game.state.level = 'hard' // no effect on the daily challenge
      const out: string[] = []
      while (out.length < 12) {
        const n = game.field.notes.length
        game.tick(16)
        if (game.field.notes.length > n) {
          const note = game.field.notes[n]
          out.push(`${note.midis}:${note.kind}`)
          if (withSparks) game.noteOn(note.midis[0]) // a completed note bursts into sparks
          else note.x = 10_000
        }
      }
      return out
    }
    const a = sequence(false)
    const b = sequence(true)
    expect(b).toEqual(a)
    expect(a.every((s) => /^(60|62|64|65|67|69|71|72):/.test(s))).toBe(true)
  })
})

describe('played notes', () => {
  it('gives the note to the nearest holder; a miss costs combo only', () => {
    const { game, run, combo } = setup()
    place(game, [{ x: 500 }, { x: 300 }, { x: 300, midis: [67] }, { x: 100 }])
    game.noteOn(64)
    expect(game.field.notes.map((n) => n.x)).toEqual([500, 300, 100])
    expect(run.score).toBe(100)
    expect(combo.hits).toBe(1)
    expect(game.field.texts).toEqual([expect.objectContaining({ text: '+100', color: '#c4b5fd', life: 700 })])
    expect(game.field.sparks).toHaveLength(10)

    game.noteOn(62) // held by no note
    expect([combo.misses, run.lives, run.score, game.state.flash]).toEqual([1, 3, 100, 'bad'])
    vi.advanceTimersByTime(150)
    expect(game.state.flash).toBeNull()
  })

  it('scores by combo rank and heads, gold triple; stacks complete on their second head', () => {
    const { game, run, combo } = setup()
    combo.currentRank.rank = 'A'
    place(game, [{ midis: [60, 64], kind: 'gold', x: 900 }])
    game.noteOn(60)
    expect([run.score, game.state.flash, game.field.notes[0].hit]).toEqual([0, 'good', [60]])
    expect(game.state.front).toBe('64')
    game.noteOn(60) // the same head again
    expect(combo.misses).toBe(1)
    game.noteOn(64)
    expect(run.score).toBe(1200) // 100 × 2 × 2 heads × 3
    expect(game.field.texts[0]).toMatchObject({ text: '+1200', color: '#fbbf24' })
  })

  it('freezes (restarting, not adding) and gives a life back only while one is missing', () => {
    const { game, run } = setup()
    place(game, [{ kind: 'freeze' }, { kind: 'freeze', midis: [65] }, { kind: 'life', midis: [67] }, { kind: 'life', midis: [69] }])
    game.noteOn(64)
    expect(game.state.frozen).toBe(true)
    expect(game.field.texts[0]).toMatchObject({ text: 'FREEZE', life: 850 })
    expect(run.score).toBe(100)
    game.tick(1000)
    expect(game.state.freezeMs).toBe(2200)
    game.noteOn(65)
    expect(game.state.freezeMs).toBe(3200)
    game.noteOn(67) // at full lives a heart scores like any note
    expect(run.lives).toBe(3)
    expect(game.field.texts[game.field.texts.length - 1]).toMatchObject({ text: '+100', color: '#c4b5fd' })
    run.lives = 2
    game.noteOn(69)
    expect(run.lives).toBe(3)
    expect(game.field.texts[game.field.texts.length - 1]).toMatchObject({ text: '+1 ♥', color: '#34d399', life: 750 })
    game.tick(3199)
    expect(game.state.frozen).toBe(true)
    game.tick(1)
    expect(game.state.frozen).toBe(false)
  })

  it('ignores notes before the countdown is done and after the run', () => {
    const run = fakeRun()
    const combo = fakeCombo()
    const game = createCascade(run, combo, { daily: false, random: () => 0.5 })
    game.start()
    place(game, [{}])
    game.noteOn(64)
    expect([combo.misses, combo.hits, game.field.notes.length]).toEqual([0, 0, 1])
  })
})

describe('breaches', () => {
  it('costs a life per note behind the line; the last life clears the stage and stops the tick', () => {
    const { game, run, combo } = setup()
    place(game, [{ x: 121 }, { x: 300 }, { x: 100, midis: [60, 64], hit: [60] }])
    game.tick(1)
    expect(run.lives).toBe(1)
    expect(combo.misses).toBe(2)
    expect(game.field.notes.map((n) => n.id)).toEqual([1])
    expect(game.field.sparks.every((p) => p.color === '#ef4444')).toBe(true)
    expect(game.state.shaking).toBe(true)
    vi.advanceTimersByTime(300)
    expect(game.state.shaking).toBe(false)

    place(game, [{ x: 50 }, { x: 60 }])
    game.tick(1)
    expect(run.state).toBe('over')
    expect(run.lives).toBe(0)
    expect(game.field.notes).toEqual([])
    expect(game.field.sparks).toEqual([])
  })
})

describe('drawing', () => {
  it('draws the staff, the line and each head with its sharp', () => {
    const calls: string[] = []
    const ctx = new Proxy({} as Record<string, unknown>, {
      get: (t, k: string) => (k in t ? t[k] : (...a: unknown[]) => void calls.push(`${k}(${a.map((x) => (typeof x === 'number' ? Math.round(x) : x)).join(',')})`)),
      set: (t, k: string, v) => ((t[k] = v), true),
    }) as unknown as CanvasRenderingContext2D
    const g = geometry(758, 298)
    drawCascade(ctx, g, [{ id: 0, midis: [66], hit: [], x: 400, kind: 'gold' }], [], [{ x: 1, y: 2, text: '+100', life: 700, color: '#fff' }], { rank: 'SSS', color: '#f0abfc' })
    expect(calls.filter((c) => c.startsWith('fillRect'))).toEqual(['fillRect(0,0,758,298)'])
    expect(calls.filter((c) => c.startsWith('moveTo')).slice(0, 5)).toEqual(['moveTo(0,189)', 'moveTo(0,169)', 'moveTo(0,149)', 'moveTo(0,129)', 'moveTo(0,109)'])
    expect(calls).toContain('ellipse(400,179,12,10,0,0,6)')
    expect(calls).toContain('fillText(♯,370,179)')
    expect(calls).toContain('fillText(+100,1,2)')
  })
})

describe('CascadeGame screen', () => {
  it('shows the daily seed card and records a daily run under the date it opened on', async () => {
    const wrapper = mount(CascadeGame, { props: { daily: true }, global: { stubs: { VirtualPiano: true } } })
    expect(wrapper.find('.gs-seed').attributes('data-seed')).toBe('20261214')
    expect(wrapper.find('.gs-seed-sub').text()).toBe('Seeded from the date — no settings to tweak. Play it as it lies.')
    expect(wrapper.find('.game-name').text()).toBe('Daily Challenge')
    expect(wrapper.findAll('.gsd')).toHaveLength(0)
    // Past midnight the screen still plays for the day it opened on.
    vi.setSystemTime(new Date(2026, 11, 15, 0, 5))
    await wrapper.find('.session-card').trigger('click')
    expect(wrapper.find('.stage-tag').text()).toBe('TREBLE · C4–C5 · DAILY')
    // The happy-dom canvas measures 0 × 0, so every note breaches as it enters.
    await vi.advanceTimersByTimeAsync(12_000)
    expect(wrapper.find('.game-over-card').exists()).toBe(true)
    const scores = useGameScoresStore()
    expect(Object.keys(scores.runs)).toEqual(['daily-20261214'])
    wrapper.unmount()
  })

  it('offers the four levels, normal chosen', async () => {
    const wrapper = mount(CascadeGame, { global: { stubs: { VirtualPiano: true } } })
    expect(wrapper.findAll('.gsd-name').map((w) => w.text())).toEqual(['Easy', 'Normal', 'Hard', 'Intervals'])
    expect(wrapper.find('.gsd--on .gsd-name').text()).toBe('Normal')
    expect(wrapper.find('.gsd-mult').exists()).toBe(false)
    await wrapper.find('.gsd[data-level="intervals"]').trigger('click')
    expect(wrapper.find('.gsd--on .gsd-name').text()).toBe('Intervals')
    expect(wrapper.findAll('.card-features li').map((w) => w.text())).toContain('Intervals difficulty spawns 2-note stacks')
    wrapper.unmount()
  })
})
