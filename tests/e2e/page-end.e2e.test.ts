// A page that ends in the middle of a database transaction, reloaded or loaded again by the
// host after its renderer process was killed, leaves nothing of it on the host's connection:
// another program takes the write lock at once, and what the next page writes is in the file
// once the program has ended. Once with a transaction the page begins itself through the sql
// plug-in, once with "Reset all progress" waiting for a database the sqlite3 tool holds.
import { execFileSync } from 'node:child_process'
import { describe, expect, it } from 'vitest'
import { launchApp, type AppRun } from './harness'
import { askToReset, clickText, dbPath, inStore, lockDatabaseFile, pageAnswers, rendererPids, skipOnboarding, sqlRows } from './page-actions'

const DB = 'sqlite:notewarden.db'
type Ending = 'reload' | 'renderer killed'
const ENDINGS: [string, Ending][] = [
  ['by a reload', 'reload'],
  ['by its renderer’s death', 'renderer killed'],
]
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

/** What the sqlite3 tool, another program, is told when it asks for the write lock at once: 'ok' or its error. */
function outsideWriteLock(file: string): string {
  try {
    execFileSync('sqlite3', ['-bail', file], { input: 'BEGIN IMMEDIATE;\nROLLBACK;\n', stdio: ['pipe', 'pipe', 'pipe'] })
    return 'ok'
  } catch (e) {
    return String((e as { stderr?: Buffer }).stderr ?? e).trim()
  }
}

const execute = (run: AppRun, query: string) => run.invoke<[number, number]>('plugin:sql|execute', { db: DB, query, values: [] })

/** Ends the page: reloads it, or kills its renderer (the host then loads it again). */
async function endPage(run: AppRun, how: Ending): Promise<void> {
  await run.page.evaluate(() => ((window as unknown as { __endedPage: boolean }).__endedPage = true))
  if (how === 'reload') {
    void run.page.reload().catch(() => {})
    return
  }
  const renderers = rendererPids(run.pid)
  expect(renderers.length).toBeGreaterThan(0)
  for (const pid of renderers) process.kill(pid, 'SIGKILL')
}

/** The next page has started and read the history. */
async function nextPageReady(run: AppRun): Promise<void> {
  expect(
    await pageAnswers(
      run.page,
      () => !(window as unknown as { __endedPage?: boolean }).__endedPage && performance.getEntriesByName('progress:init:end').length > 0,
    ),
  ).toBe(true)
}

/** Records a finished run through the progress store, as the Train screen does. */
const recordRun = (run: AppRun, score: number) =>
  inStore(
    run.page,
    'progress',
    `return s.record({ mode: 'notes', type: 'exam', score: ${score}, accuracy: 1, notesAnswered: 1, difficulty: 1, durationSecs: 60 },
      [{ note: 60, clef: 'treble', correct: true, firstTry: true, responseMs: 600 }])`,
  )

const errors = (run: AppRun) => inStore<string[]>(run.page, 'error', 'return s.errors.map((e) => e.message)')
const scores = (run: AppRun) => sqlRows<{ score: number }>(dbPath(run), 'SELECT score FROM sessions ORDER BY date').map((r) => r.score)

/** Settings › Data › Reset all progress › Reset progress › "Yes, delete everything". */
async function confirmReset(run: AppRun): Promise<void> {
  await askToReset(run)
  await clickText(run.page, '.box button', 'Yes, delete everything')
}

describe('a page that ends inside a transaction', () => {
  it.each(ENDINGS)('%s, leaves no transaction it began through the sql plug-in open', async (_, how) => {
    const run = await launchApp()
    const file = dbPath(run)
    try {
      await nextPageReady(run)
      await execute(run, 'BEGIN IMMEDIATE')
      await execute(run, "INSERT INTO app_state (key, value) VALUES ('e2e:ended page', '1')")
      expect(outsideWriteLock(file)).toMatch(/database is locked/)

      await endPage(run, how)
      await nextPageReady(run)
      await expect.poll(() => outsideWriteLock(file), { timeout: 5000 }).toBe('ok')
      // A write of the new page, outside any transaction, is answered and committed.
      expect((await execute(run, "INSERT INTO app_state (key, value) VALUES ('e2e:next page', '1')"))[0]).toBe(1)
    } finally {
      expect(await run.stop()).toBe(0)
    }
    expect(sqlRows(file, "SELECT key FROM app_state WHERE key LIKE 'e2e:%'")).toEqual([{ key: 'e2e:next page' }])
  })

  it.each(ENDINGS)(
    '%s, lets go of a reset waiting for a database another program holds: the next page saves and resets',
    async (_, how) => {
      const run = await launchApp()
      const file = dbPath(run)
      try {
        await skipOnboarding(run.page)
        await nextPageReady(run)
        await recordRun(run, 100)
        expect(scores(run)).toEqual([100])

        const hold = await lockDatabaseFile(file)
        try {
          await confirmReset(run)
          await run.page.waitForFunction(() => [...document.querySelectorAll('.box button')].some((b) => b.textContent?.trim() === 'Erasing…'))
          await sleep(1000)
          await endPage(run, how)
          await sleep(1000)
        } finally {
          await hold.release()
        }
        await nextPageReady(run)
        await expect.poll(() => outsideWriteLock(file), { timeout: 5000 }).toBe('ok')
        // The ended page's erase never went in, not even in part.
        expect(sqlRows(file, 'SELECT count(*) AS n FROM note_attempts')).toEqual([{ n: 1 }])
        expect(scores(run)).toEqual([100])

        // A run recorded now goes straight to the database, with no storage warning.
        await recordRun(run, 200)
        await expect.poll(() => scores(run)).toEqual([100, 200])
        await expect.poll(() => run.page.evaluate(() => localStorage.getItem('notewarden:progress:v1') ?? '[]')).toBe('[]')
        expect((await errors(run)).filter((m) => m.includes('not being saved'))).toEqual([])

        // A second reset holds, and what is played after it is kept.
        await confirmReset(run)
        await run.page.waitForFunction(() => document.querySelector('.box h2')?.textContent === 'Progress cleared', { timeout: 10_000 })
        await clickText(run.page, '.box button', 'Done')
        await recordRun(run, 300)
      } finally {
        expect(await run.stop()).toBe(0)
      }
      expect(sqlRows(file, 'SELECT score FROM sessions')).toEqual([{ score: 300 }])
      expect(sqlRows(file, 'SELECT count(*) AS n FROM note_attempts')).toEqual([{ n: 1 }])
    },
  )
})
