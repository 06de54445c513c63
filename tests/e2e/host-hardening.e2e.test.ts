// The host against a hostile page and against the session around it: SQL kept inside its
// database and within its time and size limits, bounded argument depth, every large answer
// delivered, a bounded log, no forbidden request headers, no new windows, private files, and
// a clean close on every ending signal.
import fs from 'node:fs'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, type AppRun, type Exited } from './harness'
import { inStore, rejection } from './page-actions'

const DB = 'sqlite:notewarden.db'

function filesUnder(dir: string): string[] {
  if (!fs.existsSync(dir)) return []
  return fs.readdirSync(dir, { recursive: true }).map(String).sort()
}

// Sends the arguments as nested JSON text of the given depth. The page's own stringify
// cannot write such depths, so a hostile page replaces it: the same is done here.
async function invokeNested(app: AppRun, command: string, depth: number, wrap: 'args' | 'payload'): Promise<string> {
  return app.page.evaluate(
    async (c, n, w) => {
      const nested = '['.repeat(n) + ']'.repeat(n)
      const text = w === 'payload' ? `{"event":"nested-probe","payload":${nested}}` : `{"value":${nested}}`
      // Only the arguments' own stringify is replaced: the channel's message is written normally.
      const original = JSON.stringify
      JSON.stringify = (() => {
        JSON.stringify = original
        return text
      }) as typeof JSON.stringify
      return window.__NOTEWARDEN_HOST__!.invoke(c, {}).then(
        () => 'answered',
        (e) => String(e),
      )
    },
    command,
    depth,
    wrap,
  )
}

async function sql(app: AppRun, query: string, values: unknown[] = []) {
  return app.invoke<[number, number]>('plugin:sql|execute', { db: DB, query, values })
}

/** The host process's resident memory now and at its peak, in MB. */
function hostMemoryMb(pid: number): { now: number; peak: number } {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8')
  const kb = (field: string) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? NaN)
  return { now: kb('VmRSS') / 1024, peak: kb('VmHWM') / 1024 }
}

/** Starts a new peak for hostMemoryMb (the kernel's peak resident size is reset). */
function resetPeakMemory(pid: number) {
  fs.writeFileSync(`/proc/${pid}/clear_refs`, '5')
}

/** Starts a statement in the page without waiting; the promise settles with its outcome. */
function startInPage(app: AppRun, command: string, query: string) {
  const t0 = Date.now()
  return app
    .invoke(command, { db: DB, query, values: [] })
    .then(
      (v) => ({ ok: true, text: JSON.stringify(v).slice(0, 200) }),
      (e) => ({ ok: false, text: String(e) }),
    )
    .then((r) => ({ ...r, ms: Date.now() - t0 }))
}

/** Sends a select the host must refuse with one of `texts`, printing its time and the host's peak. */
async function expectRefusedUnder1Gb(app: AppRun, name: string, query: string, texts: string[]) {
  resetPeakMemory(app.pid)
  const refused = await startInPage(app, 'plugin:sql|select', query)
  const memory = hostMemoryMb(app.pid)
  console.log(`${name}: ${refused.text} after ${refused.ms} ms, host peak ${memory.peak.toFixed(0)} MB`)
  expect(refused.ok, name).toBe(false)
  expect(texts, name).toContain(refused.text)
  expect(memory.peak, name).toBeLessThan(1024)
}

const ENDLESS = 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c'
// One call of a built-in function is one step of the engine, out of reach of its interrupt: each
// compares the needle at 20 million places, for far longer than the time limit.
const STUCK_CALLS = [
  "SELECT instr(printf('%.*c', 20000000, 'a'), printf('%.*c', 100000, 'a') || 'b') AS i",
  "SELECT replace(printf('%.*c', 20000000, 'a'), printf('%.*c', 100000, 'a') || 'b', 'x') AS r",
]
/**
 * A call stuck in one `instr` for about `seconds` on this machine, comparing the needle at as
 * many places as it compares at in that time here: machines differ in this by twice and more, so
 * a fixed length either ends too soon on one or runs for minutes on another.
 */
async function stuckFor(app: AppRun, seconds: number): Promise<string> {
  const query = (places: number) => `SELECT instr(printf('%.*c', ${places + 100_000}, 'a'), printf('%.*c', 100000, 'a') || 'b') AS i`
  const PROBE = 100_000
  // The quickest of three: whatever else runs on the machine only slows it.
  let took = Infinity
  for (let i = 0; i < 3; i++) took = Math.min(took, (await startInPage(app, 'plugin:sql|select', query(PROBE))).ms)
  const places = Math.min(200_000_000, Math.max(1_000_000, Math.round((PROBE * seconds * 1000) / Math.max(1, took))))
  console.log(`${PROBE} places compare in ${took} ms here: a call of ${places} takes about ${seconds} s`)
  return query(places)
}

const TOO_LARGE = 'the answer is larger than 256 MB and was refused: ask for fewer rows or smaller values'
const VALUE_TOO_LARGE = 'a text or blob larger than 256 MB was refused'
const ENGINE_FULL = 'the statement needed more than the 128 MB the database may use in all, and was stopped'
const TOO_LONG = 'statement took too long and was stopped'
const HELD = 'too many statements stopped for taking too long are still running: this one was refused; try again once one has ended'
const BILLION_COUNT = 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 1000000000) SELECT count(*) AS n FROM c'

describe('host hardening', () => {
  let app: AppRun
  beforeAll(async () => {
    app = await launchApp()
  })
  afterAll(async () => {
    await app?.stop()
  })

  it('keeps SQL inside its own database', async () => {
    const outside = path.join(app.home, 'copy.db')
    const before = filesUnder(app.configDir)
    const refused: [string, unknown[]][] = [
      [`VACUUM INTO '${outside}'`, []],
      ['VACUUM INTO ?', [outside]],
      [`ATTACH '${outside}' AS other`, []],
      ['ATTACH ? AS other', [outside]],
      ["ATTACH 'side.db' AS other", []],
      ["SELECT fts3_tokenizer('simple')", []],
      ['SELECT fts3_tokenizer(?)', ['simple']],
      ["SELECT fts3_tokenizer('simple', x'4142434445464748')", []],
      ["SELECT fts3_tokenizer('simple', ?)", ['ABCDEFGH']],
    ]
    for (const [query, values] of refused) {
      for (const command of ['plugin:sql|execute', 'plugin:sql|select']) {
        const text = await rejection(app.invoke(command, { db: DB, query, values }))
        expect(text, `${command} ${query}`).toMatch(/not authorized|authorization denied|too many attached/)
      }
    }
    expect(fs.existsSync(outside)).toBe(false)
    expect(fs.existsSync(path.join(app.home, 'side.db'))).toBe(false)
    expect(filesUnder(app.configDir)).toEqual(before)
    // The program's own statements keep working.
    expect(await app.invoke('plugin:sql|select', { db: DB, query: 'PRAGMA user_version' })).toEqual([{ user_version: 5 }])
    expect(await sql(app, "INSERT OR REPLACE INTO app_state (key, value) VALUES ('hardening', 'ok')")).toEqual([1, expect.any(Number)])
  })

  it('refuses the pragmas the program does not use, temp_store_directory first', async () => {
    for (const query of [`PRAGMA temp_store_directory = '${app.home}'`, 'PRAGMA journal_mode = OFF', 'PRAGMA writable_schema = ON'])
      for (const command of ['plugin:sql|execute', 'plugin:sql|select'])
        expect(await rejection(app.invoke(command, { db: DB, query, values: [] })), `${command} ${query}`).toMatch(/not authorized/)
    // The ones it uses keep working, also as table functions.
    expect(await app.invoke('plugin:sql|select', { db: DB, query: "SELECT name FROM pragma_database_list WHERE name = 'main'" })).toEqual([
      { name: 'main' },
    ])
  })

  it('stops runaway statements at the time limit, answers the next at once, and refuses an answer past the cap', async () => {
    const runaways: [string, string][] = [
      ['plugin:sql|select', ENDLESS],
      ['plugin:sql|execute', BILLION_COUNT],
    ]
    for (const [command, query] of runaways) {
      const stopped = await startInPage(app, command, query)
      expect(stopped, query).toMatchObject({ ok: false, text: 'statement took too long and was stopped' })
      expect(stopped.ms).toBeGreaterThanOrEqual(4900)
      expect(stopped.ms).toBeLessThan(7000)
      // Nothing is left in the way: a statement held behind another waits for the whole limit.
      const t0 = Date.now()
      expect(await app.invoke('plugin:sql|select', { db: DB, query: 'SELECT 1 AS v' })).toEqual([{ v: 1 }])
      expect(Date.now() - t0).toBeLessThan(2500)
    }
    // 10^9 rows of 1 KB each: refused once the answer passes what could ever be delivered.
    const huge = await startInPage(
      app,
      'plugin:sql|select',
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 1000000000) SELECT x, printf('%.1000c', 'x') AS pad FROM c",
    )
    expect(huge).toMatchObject({ ok: false, text: TOO_LARGE })
    const memory = hostMemoryMb(app.pid)
    console.log(`host memory after the refused answer: ${memory.now.toFixed(0)} MB now, ${memory.peak.toFixed(0)} MB at the peak`)
    expect(memory.peak).toBeLessThan(500)
  }, 60_000)

  it('holds an answer to its cap while one large row is written, the host staying under 1 GB', async () => {
    const cases: [string, string[]][] = [
      ['SELECT zeroblob(999999999) AS b', [VALUE_TOO_LARGE]],
      ['SELECT randomblob(300000000) AS b', [VALUE_TOO_LARGE]],
      // 50 MB of text that is 300 MB once escaped, and 40 MB texts whose rows pass the cap together.
      // Writing out 256 MB takes a busy machine past the time limit, which then refuses it first.
      ['SELECT CAST(zeroblob(50000000) AS TEXT) AS t', [TOO_LARGE, TOO_LONG]],
      ['SELECT hex(zeroblob(20000000)) AS t FROM (VALUES (1), (2), (3), (4), (5), (6), (7))', [TOO_LARGE, TOO_LONG]],
    ]
    for (const [query, texts] of cases) await expectRefusedUnder1Gb(app, query, query, texts)
    expect(await app.invoke('plugin:sql|select', { db: DB, query: 'SELECT 1 AS v' })).toEqual([{ v: 1 }])
  }, 60_000)

  it('keeps the host under 1 GB for values that are each under the cap, one statement or four at once', async () => {
    const columns = (value: string, n: number) =>
      'SELECT ' + Array.from({ length: n }, (_, i) => `${value} AS c${i}`).join(', ')
    const text = "printf('%.*c', 268000000, 'a')"
    const cases: [string, string][] = [
      ['4 texts of 268 MB', columns(text, 4)],
      ['8 texts of 268 MB', columns(text, 8)],
      ['8 blobs of 268 MB', columns('randomblob(268000000)', 8)],
    ]
    // The engine's printf doubles its text in one call: on a busy machine the time limit can come first.
    for (const [name, query] of cases) await expectRefusedUnder1Gb(app, name, query, [ENGINE_FULL, TOO_LONG])
    // A fresh process: none left behind by the statements above.
    await app.stop()
    app = await launchApp({ home: app.home })
    resetPeakMemory(app.pid)
    const four = Array.from({ length: 4 }, () => startInPage(app, 'plugin:sql|select', cases[0][1]))
    await new Promise((r) => setTimeout(r, 1000))
    const one = await startInPage(app, 'plugin:sql|select', 'SELECT 1 AS v')
    const answers = await Promise.all(four)
    const memory = hostMemoryMb(app.pid)
    console.log(
      `four at once: answered after ${answers.map((a) => a.ms).join(', ')} ms; SELECT 1 sent 1 s later answered after ${one.ms} ms (${one.text}); host peak ${memory.peak.toFixed(0)} MB`,
    )
    for (const a of answers) expect([ENGINE_FULL, TOO_LONG, HELD]).toContain(a.text)
    // Answered behind them; on a machine so busy that two left behind outlast the third's time
    // limit, refused clearly instead.
    expect(['[{"v":1}]', HELD]).toContain(one.text)
    expect(memory.peak).toBeLessThan(1024)
  }, 120_000)

  it('answers a statement stuck in one long function call at the time limit, and the next one at once', async () => {
    // A fresh process: on a busy machine the four calls above are still running, left behind, and
    // this page's statements would be refused until one of them ended. Its database is opened by a
    // first statement, outside the times measured.
    await app.stop()
    app = await launchApp({ home: app.home })
    expect(await startInPage(app, 'plugin:sql|select', 'SELECT 1 AS v')).toMatchObject({ ok: true, text: '[{"v":1}]' })
    for (const query of STUCK_CALLS) {
      resetPeakMemory(app.pid)
      const stuck = startInPage(app, 'plugin:sql|select', query)
      await new Promise((r) => setTimeout(r, 1000))
      const next = await startInPage(app, 'plugin:sql|select', 'SELECT 1 AS v')
      const stopped = await stuck
      const memory = hostMemoryMb(app.pid)
      console.log(
        `${query}: stopped after ${stopped.ms} ms, SELECT 1 sent meanwhile answered after ${next.ms} ms, host peak ${memory.peak.toFixed(0)} MB`,
      )
      expect(stopped, query).toMatchObject({ ok: false, text: 'statement took too long and was stopped' })
      expect(stopped.ms).toBeGreaterThanOrEqual(4900)
      expect(stopped.ms).toBeLessThan(6000)
      expect(next).toMatchObject({ ok: true, text: '[{"v":1}]' })
      expect(next.ms).toBeLessThan(5000)
    }
  }, 60_000)

  it('bounds the statements left behind in one long call, refusing the page clearly until one ends', async () => {
    // A fresh process: none left behind by the cases before.
    await app.stop()
    app = await launchApp({ home: app.home })
    const workers = () =>
      fs
        .readdirSync(`/proc/${app.pid}/task`)
        .filter((t) => fs.readFileSync(`/proc/${app.pid}/task/${t}/comm`, 'utf8').trim() === 'sql-worker').length
    let most = 0
    const sampler = setInterval(() => {
      try {
        most = Math.max(most, workers())
      } catch {
        /* a thread ended while it was read */
      }
    }, 100)
    try {
      // Each runs on well past three time limits (16.5 s), and ends within the wait below.
      const longer = await stuckFor(app, 40)
      const stuck = Array.from({ length: 4 }, () => startInPage(app, 'plugin:sql|select', longer))
      await new Promise((r) => setTimeout(r, 1000))
      const one = startInPage(app, 'plugin:sql|select', 'SELECT 1 AS v')
      const answers = await Promise.all(stuck)
      const queued = await one
      console.log(`four stuck calls at once: answered after ${answers.map((a) => a.ms).join(', ')} ms; SELECT 1 sent 1 s later answered after ${queued.ms} ms`)
      expect(answers.map((a) => a.text)).toEqual([TOO_LONG, TOO_LONG, TOO_LONG, HELD])
      expect(queued.text).toBe(HELD)
      const now = await startInPage(app, 'plugin:sql|select', 'SELECT 1 AS v')
      expect(now).toMatchObject({ ok: false, text: HELD })
      expect(now.ms).toBeLessThan(1000)
      // Once one of them ends, the page is answered again.
      const t0 = Date.now()
      let again = now
      while (again.text === HELD && Date.now() - t0 < 90_000) {
        await new Promise((r) => setTimeout(r, 500))
        again = await startInPage(app, 'plugin:sql|select', 'SELECT 1 AS v')
      }
      console.log(`SELECT 1 answered again ${Date.now() - t0} ms later; at most ${most} SQL threads at once`)
      expect(again).toMatchObject({ ok: true, text: '[{"v":1}]' })
      expect(most).toBeLessThanOrEqual(3)
    } finally {
      clearInterval(sampler)
      // The calls still left behind go with this process.
      await app.stop()
      app = await launchApp({ home: app.home })
    }
  }, 180_000)

  it('ends with exit 0 within its close budget when closed during a runaway statement, carrying out every queued write', async () => {
    const bulk =
      "INSERT INTO close_probe (key) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000) SELECT ? || x FROM c"
    await sql(app, 'CREATE TABLE IF NOT EXISTS close_probe (key TEXT PRIMARY KEY)')
    // One the interrupt stops and one stuck in a single call, each with a second runaway queued behind it.
    for (const [name, running] of [
      ['endless', ENDLESS],
      ['stuck', STUCK_CALLS[0]],
    ]) {
      resetPeakMemory(app.pid)
      const first = startInPage(app, 'plugin:sql|select', running)
      const second = startInPage(app, 'plugin:sql|execute', BILLION_COUNT)
      const write = sql(app, bulk, [`close-${name}-`]).catch((e) => String(e))
      await new Promise((r) => setTimeout(r, 500))
      const memory = hostMemoryMb(app.pid)
      const t0 = Date.now()
      expect(await app.stop()).toBe(0)
      const took = Date.now() - t0
      console.log(`close during the ${name} runaway: the process ended after ${took} ms, host peak ${memory.peak.toFixed(0)} MB before it`)
      expect(took).toBeLessThan(4000)
      // Their answers have no page left to reach: what counts is the file.
      await Promise.all([first, second, write])
      app = await launchApp({ home: app.home })
      const rows = await app.invoke('plugin:sql|select', {
        db: DB,
        query: 'SELECT count(*) AS n FROM close_probe WHERE key LIKE ?',
        values: [`close-${name}-%`],
      })
      expect(rows, name).toEqual([{ n: 2000 }])
    }
  }, 90_000)

  it('ends within 4 s whatever is queued, keeping the run the program recorded meanwhile', async () => {
    await sql(app, 'CREATE TABLE IF NOT EXISTS close_probe (key TEXT PRIMARY KEY)')
    const endlessWrite = 'INSERT INTO close_probe (key) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c'
    const oneRow = (name: string, i: number) => [`INSERT INTO close_probe (key) VALUES ('${name}-one-${i}')`, []] as const
    const bulk = (name: string) =>
      [
        "INSERT INTO close_probe (key) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000) SELECT ? || x FROM c",
        [`${name}-bulk-`],
      ] as const
    const cases: { name: string; running: string; queued: (readonly [string, readonly string[]])[]; score: number }[] = [
      { name: 'twenty-runaways', running: endlessWrite, queued: Array.from({ length: 20 }, () => [endlessWrite, []] as const), score: 4101 },
      // The stuck write holds the file's write lock until the process ends.
      {
        name: 'behind-stuck',
        running: `INSERT INTO close_probe (key) ${STUCK_CALLS[0]}`,
        queued: [...Array.from({ length: 5 }, (_, i) => oneRow('behind-stuck', i)), bulk('behind-stuck')],
        score: 4102,
      },
    ]
    for (const c of cases) {
      await app.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 20_000 })
      resetPeakMemory(app.pid)
      const running = startInPage(app, 'plugin:sql|execute', c.running)
      await new Promise((r) => setTimeout(r, 300))
      // A run the program records now: its save waits behind the rest.
      await inStore(
        app.page,
        'progress',
        `void s.record({ mode: 'notes', type: 'exam', score: ${c.score}, accuracy: 1, notesAnswered: 2, difficulty: 1, durationSecs: 60 },
          [60, 62].map((note) => ({ note, clef: 'treble', correct: true, firstTry: true, responseMs: 600 })))`,
      )
      const queued = c.queued.map(([query, values]) => sql(app, query, [...values]).catch((e) => String(e)))
      await new Promise((r) => setTimeout(r, 500))
      const memory = hostMemoryMb(app.pid)
      const t0 = Date.now()
      expect(await app.stop()).toBe(0)
      const took = Date.now() - t0
      console.log(`close with ${c.name} queued: the process ended after ${took} ms, host peak ${memory.peak.toFixed(0)} MB before it`)
      expect(took, c.name).toBeLessThan(4000)
      await Promise.all([running, ...queued])
      app = await launchApp({ home: app.home })
      await app.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 20_000 })
      const kept = await app.invoke('plugin:sql|select', {
        db: DB,
        query: 'SELECT count(*) AS n, (SELECT count(*) FROM note_attempts a WHERE a.session_id = s.id) AS answers FROM sessions s WHERE score = ?',
        values: [c.score],
      })
      const probe = await app.invoke<{ n: number }[]>('plugin:sql|select', {
        db: DB,
        query: 'SELECT count(*) AS n FROM close_probe WHERE key LIKE ?',
        values: [`${c.name}-%`],
      })
      console.log(`${c.name}: the recorded run kept ${JSON.stringify(kept)}; the page's own writes kept ${probe[0].n}`)
      expect(kept, c.name).toEqual([{ n: 1, answers: 2 }])
      expect(await app.page.evaluate(() => localStorage.getItem('notewarden:progress:v1'))).toBeNull()
    }
  }, 120_000)

  it('refuses request headers a browser forbids, the Host header among them', async () => {
    const url = 'https://api.studios.example/v1/me'
    const forbidden: [string, string][] = [
      ['Host', 'evil.example'],
      ['Content-Length', '5'],
      ['Cookie', 'a=b'],
      ['Sec-Fetch-Site', 'none'],
      ['Origin', 'https://evil.example'],
    ]
    for (const [name, value] of forbidden) {
      const clientConfig = { method: 'GET', url, headers: [[name, value]], data: null, connectTimeout: 15000 }
      expect(await rejection(app.invoke('plugin:http|fetch', { clientConfig }))).toBe(`forbidden header ${name}`)
    }
  })

  it('refuses argument and payload JSON deeper than 256 levels and stays responsive', async () => {
    for (const depth of [300, 100_000, 1_000_000]) {
      expect(await invokeNested(app, 'test:echo', depth, 'args')).toMatch(/nested too deeply/)
      expect(await invokeNested(app, 'plugin:sql|execute', depth, 'args')).toMatch(/nested too deeply/)
      expect(await invokeNested(app, 'plugin:event|emit', depth, 'payload')).toMatch(/nested too deeply/)
    }
    // 200 levels are ordinary input.
    expect(await invokeNested(app, 'test:echo', 200, 'args')).toBe('answered')
    expect(await app.invoke('test:echo', { value: 7 })).toBe(7)
  })

  it('answers every one of 100 concurrent large selects', async () => {
    const results = await app.page.evaluate(async (db) => {
      const query =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2500) SELECT x, 'row text that pads the answer' AS t FROM c"
      const calls = Array.from({ length: 100 }, () =>
        window.__NOTEWARDEN_HOST__!.invoke<unknown[]>('plugin:sql|select', { db, query, values: [] }).then(
          (rows) => rows.length,
          (e) => String(e),
        ),
      )
      return Promise.all(calls)
    }, DB)
    expect(results).toEqual(Array(100).fill(2500))
  })

  it('keeps log records bounded, one line each, without URL queries, and refuses unknown levels', async () => {
    // Made in the page: 20 MB through the test's own connection would only measure that.
    await app.page.evaluate(() =>
      window.__NOTEWARDEN_HOST__!.invoke('plugin:log|log', { level: 5, message: 'x'.repeat(20 * 1024 * 1024), location: 'hardening' }),
    )
    await app.invoke('plugin:log|log', { level: 5, message: 'first line\nforged [2026-01-01][00:00:00][x][ERROR] record\rend', location: 'a\nb' })
    await app.invoke('plugin:log|log', { level: 5, message: 'see https://example.org/p?token=secret#frag done' })
    await app.invoke('plugin:log|log', { level: 5, message: "fetch https://example.org/player's/p?token=apostrophe-secret failed" })
    for (const level of [4294967300, 0, 6, -1, 4.5, '5'])
      expect(await rejection(app.invoke('plugin:log|log', { level, message: 'no' }))).toMatch(/invalid log level/)
    const logDir = path.dirname(app.logFile)
    const total = fs.readdirSync(logDir).reduce((n, f) => n + fs.statSync(path.join(logDir, f)).size, 0)
    expect(total).toBeLessThan(6 * 1024 * 1024)
    const lines = fs.readFileSync(app.logFile, 'utf8').split('\n')
    for (const line of lines) expect(line.length).toBeLessThan(70 * 1024)
    const cut = lines.find((l) => l.includes('[webview:hardening]'))
    expect(cut).toMatch(/\(cut\)$|cut/)
    const forged = lines.filter((l) => l.includes('first line'))
    expect(forged).toHaveLength(1)
    expect(forged[0]).toContain('first line\\nforged')
    expect(forged[0]).toContain('[webview:a\\nb]')
    expect(lines.some((l) => l.startsWith('[2026-01-01]'))).toBe(false)
    const url = lines.find((l) => l.includes('https://example.org/p'))
    expect(url).toBeDefined()
    expect(url).not.toContain('secret')
    expect(url).not.toContain('frag')
    const apostrophe = lines.find((l) => l.includes("https://example.org/player's/p"))
    expect(apostrophe).toMatch(/player's\/p failed$/)
    expect(apostrophe).not.toContain('apostrophe-secret')
  })

  it('keeps its folders and files private', async () => {
    const mode = (p: string) => fs.statSync(p).mode & 0o777
    expect(mode(app.configDir)).toBe(0o700)
    expect(mode(app.dataDir)).toBe(0o700)
    expect(mode(path.dirname(app.logFile))).toBe(0o700)
    expect(mode(path.join(app.configDir, 'notewarden.db'))).toBe(0o600)
    expect(mode(app.logFile)).toBe(0o600)
  })

  it('refuses new windows and the page stays responsive', async () => {
    const before = (await app.browser.pages()).length
    const opened = await app.page.evaluate(() => window.open('notewarden://localhost/') === null)
    expect(opened).toBe(true)
    expect(await app.page.evaluate(() => 1 + 1)).toBe(2)
    // A link that asks for a new window of the program's own pages is refused too.
    await app.page.evaluate(() => {
      const a = document.createElement('a')
      a.href = 'notewarden://localhost/'
      a.target = '_blank'
      document.body.appendChild(a)
      a.click()
      a.remove()
    })
    await new Promise((r) => setTimeout(r, 500))
    expect(await app.page.evaluate(() => 1 + 1)).toBe(2)
    expect((await app.browser.pages()).length).toBe(before)
  })

  it('refuses unknown commands with the framework text', async () => {
    expect(await rejection(app.invoke('no_such_command'))).toBe('Command no_such_command not found')
  })

  it('closes cleanly on SIGTERM, SIGHUP, SIGINT and SIGTERM+SIGHUP together, keeping the writes made just before', async () => {
    const sequences: NodeJS.Signals[][] = [['SIGTERM'], ['SIGHUP'], ['SIGINT'], ['SIGTERM', 'SIGHUP']]
    for (const signals of sequences) {
      const name = signals.join('+')
      await sql(app, 'INSERT OR REPLACE INTO app_state (key, value) VALUES (?, ?)', [`signal-${name}`, 'row'])
      await app.page.evaluate((s) => localStorage.setItem(`signal-${s}`, 'kept'), name)
      // A session manager's signals come back to back.
      for (const signal of signals) process.kill(app.pid, signal)
      const end: Exited = await app.exited()
      expect(end.code, `${name}: ${end.stderr.slice(-2000)}`).toBe(0)
      await app.stop()
      app = await launchApp({ home: app.home })
      expect(await app.page.evaluate((s) => localStorage.getItem(`signal-${s}`), name), name).toBe('kept')
      expect(
        await app.invoke('plugin:sql|select', { db: DB, query: 'SELECT value FROM app_state WHERE key = ?', values: [`signal-${name}`] }),
      ).toEqual([{ value: 'row' }])
    }
  })

  it('ends at once on a second Ctrl+C while the page holds the close; other signals wait for the 5 s deadline', async () => {
    const hold = () =>
      app.page.evaluate(async () => {
        await window.__NOTEWARDEN_HOST__!.listen('window-close-requested', () => {})
      })
    await hold()
    process.kill(app.pid, 'SIGINT')
    await new Promise((r) => setTimeout(r, 500))
    expect(await app.page.evaluate(() => 1 + 1)).toBe(2) // still running: the page holds the close
    const started = Date.now()
    process.kill(app.pid, 'SIGINT')
    const second = await app.exited()
    expect(Date.now() - started).toBeLessThan(2000)
    expect(second.signal).toBe('SIGINT')
    await app.stop()

    app = await launchApp({ home: app.home })
    await hold()
    const from = Date.now()
    process.kill(app.pid, 'SIGTERM')
    await new Promise((r) => setTimeout(r, 300))
    process.kill(app.pid, 'SIGHUP')
    process.kill(app.pid, 'SIGTERM')
    await new Promise((r) => setTimeout(r, 1000))
    expect(await app.page.evaluate(() => 1 + 1)).toBe(2) // the later signals did not cut the close short
    const late = await app.exited()
    const took = Date.now() - from
    expect(took).toBeGreaterThan(4500)
    expect(took).toBeLessThan(9000)
    expect(late.signal).toBe('SIGTERM')
  })
})
