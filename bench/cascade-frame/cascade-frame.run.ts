// Cascade's frame in the real program's web view: one step of the rules plus the drawing
// of the stage, with 50 notes falling (a mix of kinds, sharps and ledger lines, sparks
// and texts in flight) on a 758 × 298 canvas at the device's pixel ratio, timed inside
// real animation frames. The game's module is bundled as the program builds it and run
// in the running page, so the canvas is the web view's own.
import { expect, it } from 'vitest'
import { launchApp } from '../../tests/e2e/harness'
import { bundleForPage, injectBundle } from '../../tests/e2e/page-bundle'
import { summary } from '../figures'

const FRAMES = Number(process.env.NW_BENCH_FRAMES ?? 1200)
const NOTES = 50

it('cascade frame: step and draw with 50 notes falling', async () => {
  const bundle = await bundleForPage('bench/cascade-frame/cascade-frame-entry.ts', '__nwCascade')
  const run = await launchApp()
  try {
    await run.page.waitForFunction(() => !!(document.querySelector('#app') as any)?.__vue_app__?.config.globalProperties.$pinia)
    await injectBundle(run.page, bundle)
    const r = await run.page.evaluate(
      async (frames: number, count: number) => {
        const { createCascade, drawKind } = (window as any).__nwCascade
        const canvas = document.createElement('canvas')
        canvas.style.cssText = 'position:fixed;left:0;top:0;width:758px;height:298px;z-index:9999;background:#0d0d10'
        document.body.appendChild(canvas)
        const ratio = window.devicePixelRatio || 1
        canvas.width = Math.round(758 * ratio)
        canvas.height = Math.round(298 * ratio)
        const ctx = canvas.getContext('2d')!
        ctx.setTransform(ratio, 0, 0, ratio, 0, 0)

        const run = { state: 'playing', score: 0, lives: 3, maxLives: 3, start() {}, addScore(p: number) { run.score += Math.round(p) }, loseLife: () => false, end() {} }
        const combo = { currentRank: { rank: 'S', color: '#f472b6' }, hit() {}, miss() {} }
        let seed = 7
        const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647)
        const game = createCascade(run, combo, { daily: false, random: rnd, sparkRandom: rnd })
        game.measure(758, 298)
        game.start()
        game.countdownDone()
        const f = game.field
        const g = game.state.geo
        const fill = () => {
          // Keep exactly `count` notes on the stage: those near the line go back to the right.
          if (f.notes.length > count) f.notes.splice(count)
          for (const n of f.notes) if (n.x < g.L + 4) n.x += g.w - g.L
          while (f.notes.length < count) {
            const i = f.notes.length
            const m = 60 + (i % 13)
            f.notes.push({ id: 1000 + i, midis: i % 7 === 0 ? [m, Math.min(72, m + 4)] : [m], hit: i % 11 === 0 ? [m] : [], x: g.L + 10 + ((g.w + 20 - g.L) * i) / count, kind: drawKind(rnd(), true) })
          }
        }
        fill()
        const times: number[] = []
        const steps: number[] = []
        const draws: number[] = []
        const gaps: number[] = []
        let last = 0
        await new Promise<void>((done) => {
          let n = 0
          const step = (time: number) => {
            if (n % 20 === 0) game.noteOn(f.notes[0].midis[0]) // sparks and a text in flight
            fill()
            // What the frame loop does (game.frame), timed in its two halves.
            const t0 = performance.now()
            game.tick(Math.min(50, last ? time - last : 16))
            const t1 = performance.now()
            game.draw(ctx)
            const t2 = performance.now()
            steps.push(t1 - t0)
            draws.push(t2 - t1)
            times.push(t2 - t0)
            if (last) gaps.push(time - last)
            last = time
            if (++n < frames) requestAnimationFrame(step)
            else done()
          }
          requestAnimationFrame(step)
        })
        return { times, steps, draws, gaps, ratio, notes: f.notes.length, sparks: f.sparks.length }
      },
      FRAMES,
      NOTES,
    )
    expect(r.notes).toBe(NOTES)
    const lines = [
      `Cascade frame, ${NOTES} notes falling, ${FRAMES} frames, device pixel ratio ${r.ratio} (page clock):`,
      summary('step', r.steps, { digits: 3 }),
      summary('draw', r.draws, { digits: 3 }),
      summary('step + draw', r.times, { digits: 3 }),
      `  frames whose step + draw took over 4 ms: ${r.times.filter((x: number) => x > 4).length} of ${r.times.length}`,
      summary('animation frame interval', r.gaps, { digits: 3 }),
      '  (target: step + draw p99 under 4 ms; the step alone is a few hundred operations, so a',
      '   tail in it as well as in the draw is the machine scheduling the page, not the game)',
    ]
    process.stdout.write(`\n${lines.join('\n')}\n\n`)
  } finally {
    await run.stop()
  }
})
