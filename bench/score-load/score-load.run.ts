// Opening the largest built-in score (decode, check, parse, render, extract the beats,
// cursor on its first beat) and stepping the cursor one beat at a time through the whole
// score, in the real web view; the same steps done by the renderer alone on the same file
// are printed beside them, so the difference is score practice's own overhead.
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, it } from 'vitest'
import { launchApp } from '../../tests/e2e/harness'
import { bundleForPage, injectBundle } from '../../tests/e2e/page-bundle'

const here = path.dirname(fileURLToPath(import.meta.url))
const SCORES = path.resolve(here, '../../assets/scores')
const ROUNDS = Number(process.env.NW_BENCH_ROUNDS ?? 3)

function largestScore(): string {
  const files = fs.readdirSync(SCORES).filter((f) => /\.(mxl|musicxml)$/.test(f))
  return files.map((f) => path.join(SCORES, f)).sort((a, b) => fs.statSync(b).size - fs.statSync(a).size)[0]
}

const pct = (s: number[], p: number) => s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)]
const median = (v: number[]) => pct([...v].sort((a, b) => a - b), 50)

it('score load and cursor steps', async () => {
  console.log(`load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`)
  const file = largestScore()
  const binary = fs.readFileSync(file).toString('latin1')
  const bundle = await bundleForPage('bench/score-load/entry.ts', '__nwScoreBench')
  const run = await launchApp()
  try {
    await injectBundle(run.page, bundle)
    const open = { bare: [] as number[], ours: [] as number[] }
    const steps = { bare: [] as number[], ours: [] as number[] }
    let beats = 0
    const parts: Record<string, number[]> = {}
    // The first round warms the renderer's code up; it is not counted.
    for (let r = 0; r <= ROUNDS; r++) {
      for (const way of ['bare', 'ours'] as const) {
        const f = await run.page.evaluate(
          (w: 'bare' | 'ours', b: string) => (window as any).__nwScoreBench[w](b),
          way,
          binary,
        )
        if (r === 0) continue
        open[way].push(f.openMs)
        steps[way].push(...f.steps)
        if (way === 'ours') {
          beats = f.beats
          for (const [k, v] of Object.entries(f.parts as Record<string, number>)) (parts[k] ??= []).push(v)
        }
      }
    }
    const ms = (x: number) => `${x.toFixed(1)} ms`
    const sb = [...steps.bare].sort((a, b) => a - b)
    const so = [...steps.ours].sort((a, b) => a - b)
    const overhead = (median(open.ours) / median(open.bare) - 1) * 100
    console.log(
      [
        `score-load: ${path.basename(file)} (${fs.statSync(file).size} bytes, ${beats} beats), median of ${ROUNDS} opens`,
        `  open            renderer alone ${ms(median(open.bare))}   score practice ${ms(median(open.ours))}   overhead ${overhead.toFixed(1)} %`,
        `  of which        ${Object.entries(parts).map(([k, v]) => `${k} ${ms(median(v))}`).join(', ')}`,
        `  cursor step     renderer alone p50 ${ms(pct(sb, 50))} p99 ${ms(pct(sb, 99))} max ${ms(sb[sb.length - 1])}`,
        `                  score practice p50 ${ms(pct(so, 50))} p99 ${ms(pct(so, 99))} max ${ms(so[so.length - 1])}`,
      ].join('\n'),
    )
    expect(beats).toBeGreaterThan(0)
  } finally {
    await run.stop()
  }
})
