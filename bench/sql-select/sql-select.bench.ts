// sql-select: 100,000 rows of five columns selected through the bridge into the page,
// beside the same query run straight through SQLite in C++, in one run. Prints both
// medians and their ratio (target: the bridge at most 3 times the bare query).
//
//   npx vitest run --config bench/sql-select/vitest.config.ts
// NOTEWARDEN_BIN names the program (default build/test/src/app/notewarden) and
// NOTEWARDEN_BENCH_SQL_SELECT the C++ half (default build/test/bench/sql-select/nw_bench_sql_select).
import { execFileSync } from 'node:child_process'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, it } from 'vitest'
import { launchApp } from '../../tests/e2e/harness'

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const cppHalf =
  process.env.NOTEWARDEN_BENCH_SQL_SELECT ?? path.join(repo, 'build/test/bench/sql-select/nw_bench_sql_select')
const ROWS = 100_000
const RUNS = 7
const DB = 'sqlite:notewarden.db'
const QUERY = 'SELECT id, name, score, note, tag FROM bench_rows'

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

it('selects 100,000 rows through the bridge and directly', async () => {
  const app = await launchApp()
  let page: { times: number[]; rows: number; first: unknown }
  try {
    await app.invoke('plugin:sql|execute', {
      db: DB,
      query:
        'CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, name TEXT NOT NULL, score REAL NOT NULL, note INTEGER NOT NULL, tag TEXT)',
      values: [],
    })
    await app.invoke('plugin:sql|execute', {
      db: DB,
      query:
        'INSERT INTO bench_rows (id, name, score, note, tag) ' +
        'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) ' +
        "SELECT i, 'session-' || i, i * 0.37, 21 + i % 88, CASE WHEN i % 3 = 0 THEN NULL ELSE 'treble' END FROM n",
      values: [ROWS],
    })
    // Timed inside the page: from the call to the rows being JavaScript objects there.
    page = await app.page.evaluate(
      async (db, query, runs) => {
        const times: number[] = []
        let rows: Record<string, unknown>[] = []
        for (let r = 0; r < runs; r++) {
          const t = performance.now()
          rows = await window.__NOTEWARDEN_HOST__!.invoke<Record<string, unknown>[]>('plugin:sql|select', {
            db,
            query,
            values: [],
          })
          times.push(performance.now() - t)
        }
        return { times, rows: rows.length, first: rows[0] }
      },
      DB,
      QUERY,
      RUNS,
    )
  } finally {
    await app.stop()
  }
  expect(page.rows).toBe(ROWS)
  expect(page.first).toEqual({ id: 1, name: 'session-1', score: 0.37, note: 22, tag: 'treble' })

  const bare = JSON.parse(
    execFileSync(cppHalf, [path.join(app.configDir, 'notewarden.db'), QUERY, String(RUNS)], { encoding: 'utf8' }),
  ) as { rows: number; bareMs: number; rowJsonMs: number; jsonBytes: number }
  expect(bare.rows).toBe(ROWS)

  const bridgeMs = median(page.times)
  const lines = [
    `sql-select: ${ROWS} rows x 5 columns, median of ${RUNS}`,
    `  bare query in C++ (SQLite, every column read): ${bare.bareMs.toFixed(1)} ms`,
    `  row JSON written by the plug-in (C++ only):     ${bare.rowJsonMs.toFixed(1)} ms (${(bare.jsonBytes / 1e6).toFixed(1)} MB)`,
    `  through the bridge into the page:             ${bridgeMs.toFixed(1)} ms (runs: ${page.times.map((t) => t.toFixed(0)).join(', ')})`,
    `  ratio bridge / bare: ${(bridgeMs / bare.bareMs).toFixed(2)} (target <= 3)`,
  ]
  console.log(lines.join('\n'))
})
