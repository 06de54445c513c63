// Runs recorded while the database refuses writes and local storage is full to the byte: the
// page keeps them, says truthfully where, and writes them once the database takes writes
// again, or when the window closes. The database is held by the sqlite3 command-line tool.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, type AppRun } from './harness'
import { clickText, dbPath, inStore, lockDatabaseFile, skipOnboarding, sqlRows } from './page-actions'

const HOLD_MS = 17_000
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

let run: AppRun

const savedScores = () => sqlRows<{ score: number }>(dbPath(run), 'SELECT score FROM sessions ORDER BY date').map((r) => r.score)
const cachedScores = () => inStore<number[]>(run.page, 'progress', 'return s.sessions.map((x) => x.score)')
const copyInStorage = () => run.page.evaluate(() => localStorage.getItem('notewarden:progress:v1'))

async function progressLoaded(): Promise<void> {
  await run.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 20_000 })
}

/** Fills local storage until not even a one-letter key with an empty value is taken. */
function fillStorage(): Promise<number> {
  return run.page.evaluate(() => {
    let n = 0
    const put = (key: string, value: string) => {
      try {
        localStorage.setItem(key, value)
        return true
      } catch {
        return false
      }
    }
    for (let size = 1 << 20; size >= 1; size >>= 1) {
      const chunk = 'x'.repeat(size)
      while (put(`filler:${n}`, chunk)) n++
    }
    for (let c = 0x41; put(String.fromCharCode(c), ''); c++) n++
    return n
  })
}

function emptyFiller(): Promise<void> {
  return run.page.evaluate(() => {
    for (const key of Object.keys(localStorage)) if (key.startsWith('filler:') || key.length === 1) localStorage.removeItem(key)
  })
}

/** Every toast the page shows from now on, kept in the page (a toast goes after 6 s). */
function watchToasts(): Promise<void> {
  return run.page.evaluate(() => {
    const seen: string[] = ((window as any).__toasts = [])
    new MutationObserver(() => {
      for (const el of document.querySelectorAll<HTMLElement>('.error-toast .message')) if (!seen.includes(el.innerText)) seen.push(el.innerText)
    }).observe(document.body, { childList: true, subtree: true, characterData: true })
  })
}
const toasts = () => run.page.evaluate(() => (window as any).__toasts as string[])

/** Records a finished exam run as the Train screen does: without waiting for its save. */
function recordRun(score: number): Promise<void> {
  return inStore(
    run.page,
    'progress',
    `(window.__saves ??= []).push(s.record({ mode: 'intervals', type: 'exam', score: ${score}, accuracy: 1, notesAnswered: 3, difficulty: 1, durationSecs: 60 }))`,
  )
}
/** Resolves once every run recorded so far has had its save answered (held or refused). */
const savesAnswered = () => run.page.evaluate(() => Promise.all((window as any).__saves ?? []).then(() => undefined))

async function historyScreen(): Promise<number[]> {
  await clickText(run.page, 'nav a', 'Progress')
  await run.page.waitForSelector('.session-row', { timeout: 5000 })
  return run.page.$$eval('.session-row .session-score', (els) => els.map((e) => Number((e as HTMLElement).innerText.replace(/\D/g, ''))))
}

beforeAll(async () => {
  run = await launchApp()
  await progressLoaded()
  await skipOnboarding(run.page)
})

afterAll(async () => {
  await run?.stop()
})

describe('runs recorded while the database and local storage both refuse them', () => {
  it('are kept in memory with the truthful warning, and all reach the database and the history once the hold ends', async () => {
    await watchToasts()
    expect(await fillStorage()).toBeGreaterThan(0)
    const lock = await lockDatabaseFile(dbPath(run))
    const held = Date.now()
    for (const score of [1100, 1200, 1300]) {
      await recordRun(score)
      await sleep(500)
    }
    await savesAnswered()
    // Refused by both: none in the database, none in the copy, all on screen.
    expect(savedScores()).toEqual([])
    expect(await copyInStorage()).toBeNull()
    expect(await cachedScores()).toEqual([1300, 1200, 1100])
    const said = await toasts()
    expect(said.some((t) => t.includes('kept only while the app stays open'))).toBe(true)
    expect(said.filter((t) => /kept in a temporary cache|setItem|exceeded|quota/i.test(t))).toEqual([])

    await sleep(Math.max(0, HOLD_MS - (Date.now() - held)))
    await lock.release()
    // Written by the page's own retry, with no further run recorded.
    await expect.poll(savedScores, { timeout: 20_000, interval: 250 }).toEqual([1100, 1200, 1300])
    await recordRun(1400)
    await savesAnswered()
    await expect.poll(savedScores).toEqual([1100, 1200, 1300, 1400])
    expect(await historyScreen()).toEqual([1400, 1300, 1200, 1100])

    await emptyFiller()
    run = await run.restart()
    await progressLoaded()
    expect(savedScores()).toEqual([1100, 1200, 1300, 1400])
    expect(await cachedScores()).toEqual([1400, 1300, 1200, 1100])
    expect(await historyScreen()).toEqual([1400, 1300, 1200, 1100])
  })

  it('are written by the close of the window when the hold has just ended; a close while it still holds waits once, then goes', async () => {
    await fillStorage()
    let lock = await lockDatabaseFile(dbPath(run))
    await recordRun(1500)
    await savesAnswered()
    await lock.release()
    // Closed at once, long before the next retry.
    await emptyFiller()
    run = await run.restart()
    await progressLoaded()
    expect(savedScores()).toEqual([1100, 1200, 1300, 1400, 1500])

    // Still held at the close: the window waits for one try, then goes; the run, which only
    // memory held, is lost, as the warning said it would be.
    await fillStorage()
    lock = await lockDatabaseFile(dbPath(run))
    await recordRun(1600)
    await savesAnswered()
    await emptyFiller()
    const t0 = Date.now()
    const code = await run.stop()
    console.log(`close with the database still held: ${Date.now() - t0} ms`)
    expect(code).toBe(0)
    await lock.release()
    expect(savedScores()).toEqual([1100, 1200, 1300, 1400, 1500])
  })
})
