// analytics: the analytics reads over a long history in the real program. A generated
// database of 5,000 sessions and 100,000 note attempts over two years is put in place
// before the program starts. Printed: each read of the analytics store timed in the page
// (through the bridge, rows shaped) beside the same statement with the same values run
// straight through SQLite in C++; and the time from opening the analytics screen to
// every chart drawn. Targets: each read under 50 ms and within 2x of bare SQLite; the
// whole screen under 500 ms.
//
//   npx vitest run --config bench/analytics/vitest.config.ts
// NOTEWARDEN_BIN names the program (default build/test/src/app/notewarden) and
// NOTEWARDEN_BENCH_ANALYTICS the C++ half (default build/test/bench/analytics/nw_bench_analytics).
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, it } from 'vitest'
import { IDENTIFIER, launchApp } from '../../tests/e2e/harness'
import {
  DAILY_ACTIVITY_QUERY,
  RETENTION_QUERY,
  noteStatsStatement,
  retentionValues,
  scoreHistoryStatement,
} from '../../ui/screens/Analytics/analytics-store'

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../..')
const cppHalf = process.env.NOTEWARDEN_BENCH_ANALYTICS ?? path.join(repo, 'build/test/bench/analytics/nw_bench_analytics')
const RUNS = 9
const OPENS = 5

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const fmt = (ms: number) => `${ms.toFixed(1)} ms`

// The page's calls and their statements, in the same order.
const READS = [
  { name: 'note stats (no filter)', call: ['getNoteStats'], ...noteStatsStatement() },
  { name: 'note stats (letter)', call: ['getNoteStats', null, 'letter'], ...noteStatsStatement(undefined, 'letter') },
  { name: 'note stats (notes, staff)', call: ['getNoteStats', 'notes', 'notation'], ...noteStatsStatement('notes', 'notation') },
  { name: 'score history (100)', call: ['getScoreHistory', null, 100], ...scoreHistoryStatement(undefined, 100) },
  { name: 'daily activity (98 days)', call: ['getDailyActivity', 98], query: DAILY_ACTIVITY_QUERY, values: [98] },
  { name: 'retention', call: ['getRetention'], query: RETENTION_QUERY, values: retentionValues(Date.now()) },
] as const

it('reads the analytics of a long history through the bridge and directly, and opens the screen', async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-bench-analytics-'))
  const configDir = path.join(home, '.config', IDENTIFIER)
  fs.mkdirSync(configDir, { recursive: true })
  const dbFile = path.join(configDir, 'notewarden.db')
  execFileSync('node', [path.join(repo, 'bench/progress/generate-history.mjs'), dbFile, '5000', '100000'], { stdio: 'inherit' })

  let run = await launchApp({ home })
  try {
    await run.page.evaluate(() => localStorage.setItem('notewarden:onboarded', '1'))
    run = await run.restart()
    await run.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 60_000 })
    await new Promise((r) => setTimeout(r, 2000)) // let start-up settle

    const page = await run.page.evaluate(
      async (reads, runs) => {
        const pinia = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia
        const store = pinia._s.get('analytics')
        const out: Record<string, { times: number[]; size: number }> = {}
        for (const r of reads) {
          const [op, ...args] = r.call as unknown as [string, ...unknown[]]
          const times: number[] = []
          let result: unknown
          for (let i = 0; i < runs; i++) {
            const t = performance.now()
            result = await store[op](...args.map((a) => (a === null ? undefined : a)))
            times.push(performance.now() - t)
          }
          out[r.name] = { times, size: Array.isArray(result) ? result.length : ((result as any)?.weekly24h?.length ?? 0) }
        }
        // For contrast: the whole attempt history through the bridge, as a walk in the page would need it.
        const raw: number[] = []
        for (let i = 0; i < 3; i++) {
          const t = performance.now()
          await window.__NOTEWARDEN_HOST__!.invoke('plugin:sql|select', {
            db: 'sqlite:notewarden.db',
            query: 'SELECT note, clef, display_mode, first_try, date, session_id FROM note_attempts ORDER BY date ASC',
            values: [],
          })
          raw.push(performance.now() - t)
        }
        out['(every attempt to the page)'] = { times: raw, size: 100000 }
        return out
      },
      READS.map((r) => ({ name: r.name, call: r.call })),
      RUNS,
    )

    // From the route change to the last chart painted, with the screen's module already loaded once.
    const opens: number[] = []
    const readsDone: number[] = []
    for (let i = 0; i <= OPENS; i++) {
      await run.page.evaluate(async () => {
        const router = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$router
        await router.push('/')
      })
      await new Promise((r) => setTimeout(r, 300))
      const ms = await run.page.evaluate(async () => {
        const router = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$router
        const t = performance.now()
        void router.push('/analytics')
        await new Promise<void>((resolve) => {
          const check = () => {
            const screen = document.querySelector('[data-screen="Analytics"]:not([data-loading])')
            const charts = document.querySelectorAll('[data-chart]')
            if (screen && charts.length === 3 && [...charts].every((c) => c.hasAttribute('data-drawn'))) resolve()
            else requestAnimationFrame(check)
          }
          check()
        })
        const marks = performance.getEntriesByName('analytics:loaded')
        return { total: performance.now() - t, reads: marks[marks.length - 1].startTime - t }
      })
      if (i > 0) {
        opens.push(ms.total)
        readsDone.push(ms.reads)
      } // the first open also fetches the screen's module
      else console.log(`  first open (module load included): ${fmt(ms.total)}`)
    }

    const bare = JSON.parse(
      execFileSync(cppHalf, [dbFile, String(RUNS)], {
        encoding: 'utf8',
        input: JSON.stringify(READS.map((r) => ({ name: r.name, query: r.query, values: r.values }))),
      }),
    ) as Record<string, { ms: number; rows: number }>

    const lines = ['analytics bench (5,000 sessions, 100,000 note attempts over two years), medians']
    for (const r of READS) {
      const p = median(page[r.name].times)
      const b = bare[r.name].ms
      lines.push(
        `  ${r.name.padEnd(28)} page ${fmt(p).padStart(9)}  bare ${fmt(b).padStart(9)}  ratio ${(p / b).toFixed(2)}  rows ${bare[r.name].rows}`,
      )
    }
    lines.push(`  ${'(every attempt to the page)'.padEnd(28)} page ${fmt(median(page['(every attempt to the page)'].times)).padStart(9)}`)
    lines.push(`  targets: each read < 50 ms and <= 2x bare`)
    lines.push(`  open analytics → the five reads in:   median ${fmt(median(readsDone))}`)
    lines.push(`  open analytics → every chart drawn: median ${fmt(median(opens))}  [${opens.map(fmt).join(', ')}]  target < 500 ms`)
    console.log(lines.join('\n'))
    expect(page['note stats (no filter)'].size).toBeGreaterThan(40)
  } finally {
    await run.stop()
    fs.rmSync(home, { recursive: true, force: true })
  }
})
