// The program on a bad day: a database locked by another program while runs are saved,
// a database written by a newer release, a keyboard unplugged and plugged back within one
// poll, and a device that floods the port. One home for the whole file; the database is
// locked and read back with the sqlite3 command-line tool.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, rendererMb, type AppRun } from './harness'
import { clickText, dbPath, lockDatabaseFile, sqlRows } from './page-actions'

const PORT = 'nw-bad-day-keys'
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

let run: AppRun

const dbFile = () => path.join(run.configDir, 'notewarden.db')

const sql = <T = Record<string, unknown>>(query: string) => sqlRows<T>(dbPath(run), query)

const lockDatabase = () => lockDatabaseFile(dbFile())

async function progressLoaded(): Promise<void> {
  await run.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 20_000 })
}

/** Records a finished note-flashcard run through the progress store, as the Train screen does. */
async function recordRun(score: number, notes: number[]): Promise<void> {
  await run.page.evaluate(
    async (score: number, notes: number[]) => {
      const p = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('progress')
      await p.record(
        { mode: 'notes', type: 'exam', score, accuracy: 1, notesAnswered: notes.length, difficulty: 1, durationSecs: 60 },
        notes.map((note) => ({ note, clef: 'treble', correct: true, firstTry: true, responseMs: 600 })),
        { clef: 'treble', notePool: 'natural', displayMode: 'letter', extendedRange: false },
      )
    },
    score,
    notes,
  )
}

const fallbackCopy = () =>
  run.page.evaluate(() =>
    (JSON.parse(localStorage.getItem('notewarden:progress:v1') ?? '[]') as { score: number; attempts?: unknown[] }[]).map((r) => [
      r.score,
      r.attempts?.length ?? 0,
    ]),
  )

const errors = () =>
  run.page.evaluate(() =>
    ((document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('error').errors as {
      context?: string
      message: string
    }[]).map((e): [string | undefined, string] => [e.context, e.message]),
  )

const savedRuns = () =>
  sql(
    'SELECT s.score, s.clef, s.display_mode, COUNT(a.id) AS attempts, GROUP_CONCAT(a.note) AS notes ' +
      'FROM sessions s LEFT JOIN note_attempts a ON a.session_id = s.id GROUP BY s.id ORDER BY s.date',
  )

async function restart(): Promise<void> {
  run = await run.restart()
  await progressLoaded()
}

beforeAll(async () => {
  run = await launchApp()
  await progressLoaded()
})

afterAll(async () => {
  await run?.stop()
})

describe('a database that refuses writes', () => {
  it('keeps runs the locked database refused, and writes them after the next start and the next save', async () => {
    await recordRun(100, [60])
    const lock = await lockDatabase()
    await recordRun(200, [62, 64])
    expect(await fallbackCopy()).toEqual([[200, 2]])
    expect((await errors()).map(([c, m]) => [c, m.slice(0, 29)])).toEqual([['progress', 'Heads up: practice history is']])
    await lock.release()
    expect(sql('SELECT score FROM sessions')).toEqual([{ score: 100 }])

    await restart()
    expect(savedRuns()).toEqual([
      { score: 100, clef: 'treble', display_mode: 'letter', attempts: 1, notes: '60' },
      { score: 200, clef: 'treble', display_mode: 'letter', attempts: 2, notes: '62,64' },
    ])
    expect(await fallbackCopy()).toEqual([])

    // Locked again: the new run waits beside nothing lost, and the next save that works
    // takes it in.
    const again = await lockDatabase()
    await recordRun(300, [65])
    await recordRun(400, [67])
    expect(await fallbackCopy()).toEqual([[400, 1], [300, 1]])
    await again.release()
    await recordRun(500, [69])
    await expect.poll(() => savedRuns().length, { timeout: 5000 }).toBe(5)
    expect(savedRuns().map((r) => [r.score, r.notes])).toEqual([[100, '60'], [200, '62,64'], [300, '65'], [400, '67'], [500, '69']])
    await expect.poll(fallbackCopy).toEqual([])
  })

  it('says a database written by a newer version cannot be saved to, and keeps the run', async () => {
    await run.stop()
    execFileSync('sqlite3', [dbFile()], {
      input: `ALTER TABLE sessions RENAME TO old_sessions;
CREATE TABLE sessions (id TEXT PRIMARY KEY, mode TEXT NOT NULL, type TEXT NOT NULL, score INTEGER NOT NULL DEFAULT 0,
  accuracy REAL NOT NULL DEFAULT 0, notes_answered INTEGER NOT NULL DEFAULT 0, difficulty REAL NOT NULL DEFAULT 1,
  duration_secs INTEGER NOT NULL DEFAULT 0, date TEXT NOT NULL, clef TEXT, note_pool TEXT, display_mode TEXT,
  extended_range INTEGER, instrument TEXT NOT NULL);
INSERT INTO sessions SELECT *, 'piano' FROM old_sessions;
DROP TABLE old_sessions;
PRAGMA user_version = 99;
`,
    })
    await restart()
    await recordRun(600, [71])
    const shown = await errors()
    expect(shown).toHaveLength(1)
    expect(shown[0][0]).toBe('progress')
    expect(shown[0][1]).toContain('written by a newer version of Notewarden')
    expect(await fallbackCopy()).toEqual([[600, 1]])
    expect(sql('SELECT COUNT(*) AS n FROM sessions')).toEqual([{ n: 5 }])
    // The history this version can read is still shown.
    const cached = await run.page.evaluate(
      () => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('progress').sessions.length,
    )
    expect(cached).toBe(6)
  })

  it('says so when the history cannot be read, apart from saving', async () => {
    await run.stop()
    // The table is there, but reading it fails.
    execFileSync('sqlite3', [dbFile()], {
      input: `ALTER TABLE sessions RENAME TO kept_sessions;
CREATE VIEW sessions AS SELECT * FROM kept_sessions JOIN no_such_table;
DROP TABLE kept_sessions;
`,
    })
    const logged = fs.existsSync(run.logFile) ? fs.readFileSync(run.logFile, 'utf8').length : 0
    await restart()
    // Read from the host's log: the toast may be gone before a slow machine gets here.
    const reports = () =>
      fs.readFileSync(run.logFile, 'utf8').slice(logged).split('\n').filter((l) => l.includes('[progress] '))
    await expect.poll(() => reports().length).toBeGreaterThan(0)
    expect(reports()).toHaveLength(1)
    expect(reports()[0]).toContain('[progress] Your earlier practice history could not be read')
    // What the local copy holds is still shown.
    const cached = await run.page.evaluate(
      () => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('progress').sessions.length,
    )
    expect(cached).toBe(1)
  })
})

// ---- a keyboard ----

const portPath = () => path.join(run.midiDir, PORT)
const makePort = () => execFileSync('mkfifo', [portPath()])

const connectedPort = () =>
  run.page.evaluate(
    () => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi').connected as string | null,
  )
const heldNotes = () =>
  run.page.evaluate(
    () => [...(document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi').activeNotes] as number[],
  )

const PCS: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 }
async function shownNote(): Promise<number> {
  const shown = await run.page.$eval('.note-letter', (el) => ({
    letter: el.querySelector('.letter')!.textContent!.trim(),
    accidental: el.querySelector('.accidental')?.textContent?.trim() ?? '',
    octave: el.querySelector('.octave')!.textContent!.trim(),
  }))
  const shift = shown.accidental === '♯' ? 1 : shown.accidental === '♭' ? -1 : 0
  return PCS[shown.letter] + shift + 12 * (Number(shown.octave.replace('OCTAVE ', '')) + 1)
}

async function waitForFeedback(kind: string): Promise<void> {
  await run.page.waitForFunction(
    (k: string) => document.querySelector('.feedback:not(.feedback-leave-active)')?.getAttribute('data-feedback') === k,
    { timeout: 5000 },
    kind,
  )
}

function play(bytes: number[]): void {
  const fd = fs.openSync(portPath(), fs.constants.O_WRONLY | fs.constants.O_NONBLOCK)
  try {
    fs.writeSync(fd, Buffer.from(bytes))
  } finally {
    fs.closeSync(fd)
  }
}

/** Plays `rate` notes a second (note-on and note-off each) for `seconds`, in 10 ms slices. */
async function playAtRate(rate: number, seconds: number): Promise<{ sent: number; ms: number }> {
  const fd = fs.openSync(portPath(), fs.constants.O_WRONLY | fs.constants.O_NONBLOCK)
  const start = Date.now()
  let sent = 0
  try {
    const total = rate * seconds
    while (sent < total) {
      const due = Math.min(total, Math.floor(((Date.now() - start) / 1000) * rate) + rate / 100)
      const bytes: number[] = []
      for (let i = sent; i < due; i++) bytes.push(0x90, 36 + (i % 48), 0x50, 0x80, 36 + (i % 48), 0x40)
      if (bytes.length) {
        try {
          fs.writeSync(fd, Buffer.from(bytes))
          sent = due
        } catch (e) {
          if ((e as NodeJS.ErrnoException).code !== 'EAGAIN') throw e
        }
      }
      await sleep(10)
    }
  } finally {
    fs.closeSync(fd)
  }
  return { sent, ms: Date.now() - start }
}

describe('a keyboard', () => {
  beforeAll(async () => {
    if (await run.page.evaluate(() => document.body.innerText.includes('Skip setup'))) await clickText(run.page, 'button', 'Skip setup')
    makePort()
    const error = await run.page.evaluate(async (name: string) => {
      const m = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
      await m.fetchInputs()
      await m.connect(name)
      return m.error
    }, PORT)
    expect(error).toBeNull()
  })

  it('unplugged and plugged back within one poll: the disconnect is shown, it reconnects, and its notes are judged', async () => {
    fs.rmSync(portPath())
    makePort()
    const lost = `"${PORT}" was disconnected — plug it back in to resume.`
    await expect.poll(async () => (await errors()).map(([, m]) => m), { timeout: 2000 }).toContain(lost)
    expect(await connectedPort()).toBeNull()
    await run.page.waitForFunction(() => document.body.innerText.includes('was disconnected'))
    // The watcher brings it back on its next tick.
    await expect.poll(connectedPort, { timeout: 5000, interval: 100 }).toBe(PORT)

    await clickText(run.page, 'nav a', 'Train')
    await run.page.waitForSelector('.mode-card[data-mode="notes"]', { timeout: 5000 })
    await run.page.click('.mode-card[data-mode="notes"]')
    await run.page.waitForSelector('.session-card.train', { timeout: 5000 })
    await clickText(run.page, '.config-panel button', 'Letter')
    await run.page.click('.session-card.train')
    await run.page.waitForSelector('.note-letter', { timeout: 5000 })
    for (let i = 0; i < 2; i++) {
      play([0x90, await shownNote(), 0x64, 0x80, await shownNote(), 0x40])
      await waitForFeedback('correct')
      await waitForFeedback('idle')
    }
    expect(await run.page.$eval('.stat-correct', (el) => (el as HTMLElement).innerText.trim())).toBe('✓ 2')
    await clickText(run.page, '.session-stats button', 'stop')
    await clickText(run.page, 'nav a', 'Home')
  })

  it('hears every note at 1,000 a second, and a 10,000-a-second flood leaves the page answering with its memory in bounds', async () => {
    await run.page.evaluate(() => {
      const m = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
      const w = window as any
      w.__heard = 0
      m.onNoteOn(() => w.__heard++)
    })
    const heard = () => run.page.evaluate(() => (window as any).__heard as number)

    await sleep(1000) // the screens settle after the run
    const steady = await playAtRate(1000, 1)
    await expect.poll(heard, { timeout: 5000 }).toBe(steady.sent)
    await sleep(2000) // the sounds of those notes are loaded and have died away

    // Memory is compared after a garbage collection, so what is counted is what is kept.
    const cdp = await run.page.target().createCDPSession()
    const settled = async () => {
      await cdp.send('HeapProfiler.collectGarbage')
      await sleep(200)
      return rendererMb(run)
    }
    const before = await settled()
    await run.page.evaluate(() => ((window as any).__heard = 0))
    const flood = await playAtRate(10_000, 5)
    const t0 = Date.now()
    await run.page.evaluate(() => 1)
    const answeredMs = Date.now() - t0
    const got = await heard()
    await sleep(3000) // the sounds of the last notes die away
    const after = await settled()
    console.log(
      `flood: ${flood.sent} notes in ${flood.ms} ms; page heard ${got}; answered ${answeredMs} ms after; renderer ${before.toFixed(0)} MB before, ${after.toFixed(0)} MB 3 s after`,
    )
    expect(answeredMs).toBeLessThan(1000)
    expect(after - before).toBeLessThan(50)
    expect(got).toBeLessThan(flood.sent)
    // Told once (the toast is gone by now; the host's log keeps it).
    const floods = () =>
      fs.readFileSync(run.logFile, 'utf8').split('\n').filter((l) => l.includes(`[midi] "${PORT}" is sending more notes than can be played`))
    await expect.poll(() => floods().length).toBe(1)
    // No note stays held after the flood.
    await expect.poll(heldNotes).toEqual([])
  })
})
