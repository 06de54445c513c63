// progress: the progress store over a long history in the real program. A generated
// database of 5,000 sessions and 100,000 note attempts over two years is put in place
// before the program starts; the bench prints the store's start-up (open, migrate, load,
// as marked on the page's performance timeline) over three starts, and the time to
// record one session with 50 attempts (until its rows are written), over seven records.
// It also prints the same load repeated once the program has settled, which separates the
// store's own cost from the other start-up work it shares the page and the host with.
// Targets: start-up under 150 ms, recording under 30 ms.
//
//   npx vitest run --config bench/progress/vitest.config.ts
// NOTEWARDEN_BIN names the program (default build/test/src/app/notewarden).
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, it } from 'vitest'
import { IDENTIFIER, launchApp, type AppRun } from '../../tests/e2e/harness'

const here = path.dirname(fileURLToPath(import.meta.url))
const STARTS = 3
const RECORDS = 7

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const fmt = (ms: number) => `${ms.toFixed(1)} ms`

async function startupMs(run: AppRun): Promise<number> {
  await run.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 60_000 })
  return run.page.evaluate(() => {
    const start = performance.getEntriesByName('progress:init:start')[0].startTime
    const end = performance.getEntriesByName('progress:init:end')[0].startTime
    return end - start
  })
}

it('starts the progress store over a long history and records sessions', async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-bench-progress-'))
  const configDir = path.join(home, '.config', IDENTIFIER)
  fs.mkdirSync(configDir, { recursive: true })
  const dbFile = path.join(configDir, 'notewarden.db')
  execFileSync('node', [path.join(here, 'generate-history.mjs'), dbFile, '5000', '100000'], { stdio: 'inherit' })

  const starts: number[] = []
  let run = await launchApp({ home })
  try {
    starts.push(await startupMs(run))
    for (let i = 1; i < STARTS; i++) {
      run = await run.restart()
      starts.push(await startupMs(run))
    }
    const loaded = await run.page.evaluate(() => {
      const pinia = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia
      const p = pinia._s.get('progress')
      return { cached: p.sessions.length, total: p.totalSessions }
    })
    expect(loaded).toEqual({ cached: 200, total: 5000 })

    // The same load once the program has settled (handle already open and migrated),
    // to tell the store's own cost from the rest of the program's start-up.
    await new Promise((r) => setTimeout(r, 3000))
    const idle = await run.page.evaluate(async (n) => {
      const pinia = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia
      const p = pinia._s.get('progress')
      const times: number[] = []
      for (let r = 0; r < n; r++) {
        const t = performance.now()
        await p.init()
        times.push(performance.now() - t)
      }
      return times
    }, 5)

    const records = await run.page.evaluate(async (n) => {
      const pinia = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia
      const p = pinia._s.get('progress')
      const times: number[] = []
      for (let r = 0; r < n; r++) {
        const attempts = Array.from({ length: 50 }, (_, i) => ({
          note: 48 + (i % 24), clef: 'treble', correct: i % 7 !== 0, firstTry: i % 5 !== 0, responseMs: 600 + i * 13,
        }))
        const t = performance.now()
        await p.record(
          { mode: 'notes', type: 'exam', score: 4000 + r, accuracy: 0.86, notesAnswered: 50, difficulty: 1.1, durationSecs: 60 },
          attempts,
          { clef: 'treble', notePool: 'g_major', displayMode: 'notation', extendedRange: false },
        )
        times.push(performance.now() - t)
      }
      return times
    }, RECORDS)

    // One bare round trip page → host → page, the floor under every statement above.
    const roundTrips = await run.page.evaluate(async (n) => {
      const times: number[] = []
      for (let r = 0; r < n; r++) {
        const t = performance.now()
        await window.__NOTEWARDEN_HOST__!.invoke('plugin:sql|select', { db: 'sqlite:notewarden.db', query: 'SELECT 1 AS one', values: [] })
        times.push(performance.now() - t)
      }
      return times
    }, RECORDS)

    const rows = execFileSync('sqlite3', [dbFile, 'SELECT COUNT(*) FROM sessions; SELECT COUNT(*) FROM note_attempts'], { encoding: 'utf8' })
    expect(rows.trim().split('\n')).toEqual([String(5000 + RECORDS), String(100000 + 50 * RECORDS)])

    console.log(
      [
        'progress bench (5,000 sessions, 100,000 note attempts over two years)',
        `  start-up (open, migrate, load): median ${fmt(median(starts))}  [${starts.map(fmt).join(', ')}]  target < 150 ms`,
        `  load again on a settled page:   median ${fmt(median(idle))}  [${idle.map(fmt).join(', ')}]`,
        `  record 1 session + 50 attempts: median ${fmt(median(records))}  [${records.map(fmt).join(', ')}]  target < 30 ms`,
        `  one round trip (SELECT 1):      median ${fmt(median(roundTrips))}`,
      ].join('\n'),
    )
  } finally {
    await run.stop()
    fs.rmSync(home, { recursive: true, force: true })
  }
})
