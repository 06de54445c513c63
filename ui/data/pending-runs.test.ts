import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import BetterSqlite from 'better-sqlite3'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { resetClock, setClockForTesting } from '@/base/clock'
import { useErrorStore } from '@/base/error-store'
import { clearDirtyMarksForTesting } from '@/data/change-stamps'
import { getDb, setSqlDriverForTesting } from './db'
import { setHostForTesting } from '@/host'
import type { HostBridge } from '@/host'
import { destroy } from '@/host/window'
import { LEGACY_PROGRESS_KEY, RETRY_MS, mergePendingRuns } from './pending-runs'
import { useProgressStore } from './progress-store'
import type { SessionResult } from './progress-store'
import type { NoteAttempt } from './repositories'
import {
  HISTORY_UNREADABLE_WARNING,
  MEMORY_ONLY_WARNING,
  NEWER_DATABASE_MEMORY_ONLY_WARNING,
  NEWER_DATABASE_WARNING,
  STORAGE_WARNING,
  reportStorageFailure,
  resetStorageWarningForTesting,
} from './storage-warning'
import { openTestDb } from './testing/sqlite-test-driver'
import type { TestDb } from './testing/sqlite-test-driver'

// A database file shared with a second connection, which plays the other program that
// holds the database locked. The page's connection waits 20 ms for a lock, not 5 s.
let dir: string
let file: string
let t: TestDb
let other: BetterSqlite | null = null
let full: { mockRestore(): void } | null = null
let now = Date.UTC(2026, 11, 15, 12, 0)

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  clearDirtyMarksForTesting()
  resetStorageWarningForTesting()
  setClockForTesting({ now: () => (now += 1000) })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'info').mockImplementation(() => {})
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-pending-'))
  file = path.join(dir, 'notewarden.db')
  t = openTestDb(file, { timeout: 20 })
  setSqlDriverForTesting(t.driver)
})

afterEach(() => {
  full?.mockRestore()
  full = null
  vi.useRealTimers()
  setHostForTesting(null)
  setSqlDriverForTesting(null)
  resetClock()
  other?.close()
  other = null
  t.close()
  fs.rmSync(dir, { recursive: true, force: true })
  vi.restoreAllMocks()
})

function lock(): void {
  other ??= new BetterSqlite(file, { timeout: 20 })
  other.exec('BEGIN IMMEDIATE')
}
function unlock(): void {
  other!.exec('COMMIT')
}

/** A new page on the same database: a fresh store (which holds nothing of the page before) and a fresh opening. */
function restart() {
  setActivePinia(createPinia())
  setSqlDriverForTesting(t.driver)
  return useProgressStore()
}

const run = (score: number): SessionResult => ({
  mode: 'notes', type: 'exam', score, accuracy: 1, notesAnswered: 2, difficulty: 1, durationSecs: 60, displayMode: 'letter',
})
const answers = (...notes: number[]): NoteAttempt[] =>
  notes.map((note) => ({ note, clef: 'treble', correct: true, firstTry: true, responseMs: 500 }))

const rows = (q: string) => t.raw.prepare(q).all()
const shown = () => useErrorStore().errors.map((e) => e.message).reverse()

/** Local storage full to the byte: every write refused, as the web view refuses it. */
function fillStorage() {
  return (full = vi.spyOn(localStorage, 'setItem')).mockImplementation((key: string) => {
    throw new DOMException(`Failed to execute 'setItem' on 'Storage': Setting the value of '${key}' exceeded the quota.`, 'QuotaExceededError')
  })
}

/** A host that hands the close request to the page and notes each command with the runs saved when it came. */
function fakeHost() {
  const closeHandlers = new Set<() => void>()
  const commands: [string, unknown[]][] = []
  const host: HostBridge = {
    invoke: async <T,>(command: string) => (commands.push([command, rows('SELECT score FROM sessions')]), undefined as T),
    listen: async <T,>(event: string, handler: (payload: T) => void) => {
      if (event !== 'window-close-requested') return () => {}
      const h = () => handler(null as T)
      closeHandlers.add(h)
      return () => closeHandlers.delete(h)
    },
  }
  setHostForTesting(host)
  return { closeHandlers, commands }
}
const copy = () => JSON.parse(localStorage.getItem(LEGACY_PROGRESS_KEY) ?? '[]') as { id: string; score: number; attempts?: NoteAttempt[] }[]

describe('the local copy of runs that did not reach the database', () => {
  it('adds every run a locked database refuses, and writes them all after the next save that works', async () => {
    const p = useProgressStore()
    await p.init()
    lock()
    await p.record(run(100), answers(60, 62))
    await p.record(run(200), answers(64))
    expect(copy().map((r) => [r.score, r.attempts?.length])).toEqual([[200, 1], [100, 2]])
    expect(rows('SELECT id FROM sessions')).toEqual([])
    unlock()

    await p.record(run(300), answers(65))
    await mergePendingRuns() // waits for the merge the save started
    expect(rows('SELECT score FROM sessions ORDER BY date')).toEqual([{ score: 100 }, { score: 200 }, { score: 300 }])
    expect(rows('SELECT s.score, a.note, a.display_mode FROM note_attempts a JOIN sessions s ON s.id = a.session_id ORDER BY s.date, a.note')).toEqual([
      { score: 100, note: 60, display_mode: 'letter' },
      { score: 100, note: 62, display_mode: 'letter' },
      { score: 200, note: 64, display_mode: 'letter' },
      { score: 300, note: 65, display_mode: 'letter' },
    ])
    expect(localStorage.getItem(LEGACY_PROGRESS_KEY)).toBeNull()
    expect(useErrorStore().errors.map((e) => e.message)).toEqual([STORAGE_WARNING])
  })

  it('writes waiting runs at the next start into a table that has history, and a second refused save keeps the first', async () => {
    const p = useProgressStore()
    await p.init()
    await p.record(run(50))
    lock()
    await p.record(run(100), answers(60))
    unlock()

    const q = restart()
    await q.init()
    expect(q.sessions.map((s) => s.score)).toEqual([100, 50])
    expect(rows('SELECT COUNT(*) AS n FROM note_attempts')).toEqual([{ n: 1 }])
    expect(localStorage.getItem(LEGACY_PROGRESS_KEY)).toBeNull()

    lock()
    await q.record(run(200), answers(62))
    unlock()
    const r = restart()
    await r.init()
    expect(rows('SELECT score FROM sessions ORDER BY date')).toEqual([{ score: 50 }, { score: 100 }, { score: 200 }])
    expect(r.sessions.map((s) => s.score)).toEqual([200, 100, 50])
  })

  it('keeps a run whose save is still queued when the program ends, and writes it once at the next start', async () => {
    const p = useProgressStore()
    await p.init()
    // The host holds every statement from now on and never answers: the program ends first.
    const held: string[] = []
    setSqlDriverForTesting({
      execute: (query) => (held.push(query), new Promise<[number, number]>(() => {})),
      select: <T>(query: string) => (held.push(query), new Promise<T[]>(() => {})),
    })
    void p.record(run(100), answers(60, 62))
    await vi.waitFor(() => expect(held.length).toBeGreaterThan(0))
    expect(copy().map((r) => [r.score, r.attempts?.length])).toEqual([[100, 2]])
    // A merge meanwhile leaves it to its own save.
    setSqlDriverForTesting(t.driver)
    expect(await mergePendingRuns()).toBe(0)
    expect(rows('SELECT COUNT(*) AS n FROM sessions')).toEqual([{ n: 0 }])

    const q = restart()
    await q.init()
    expect(q.sessions.map((s) => s.score)).toEqual([100])
    expect(rows('SELECT COUNT(*) AS n FROM note_attempts')).toEqual([{ n: 2 }])
    expect(localStorage.getItem(LEGACY_PROGRESS_KEY)).toBeNull()
  })

  it('drops a run from the copy once its own save has held', async () => {
    const p = useProgressStore()
    await p.init()
    await p.record(run(100), answers(60))
    expect(localStorage.getItem(LEGACY_PROGRESS_KEY)).toBeNull()
    expect(rows('SELECT score FROM sessions')).toEqual([{ score: 100 }])
  })

  it('leaves a run that is still refused in the copy, and drops only the runs that went in', async () => {
    const p = useProgressStore()
    await p.init()
    lock()
    await p.record(run(100))
    await p.record(run(200))
    unlock()
    // The older run goes in; the newer one breaks on its way.
    const [newer] = copy()
    t.log.length = 0
    t.failWhen = (q) => q.startsWith('INSERT INTO sessions') && t.log.filter((l) => l.startsWith('INSERT INTO sessions')).length >= 2
    expect(await mergePendingRuns()).toBe(1)
    expect(copy().map((r) => r.id)).toEqual([newer.id])
    t.failWhen = null
    expect(await mergePendingRuns()).toBe(1)
    expect(localStorage.getItem(LEGACY_PROGRESS_KEY)).toBeNull()
    expect(rows('SELECT score FROM sessions ORDER BY date')).toEqual([{ score: 100 }, { score: 200 }])
  })

  it('keeps statements of other callers out of a run that is rolled back', async () => {
    const p = useProgressStore()
    await p.init()
    t.failWhen = (q) => q.startsWith('INSERT INTO note_attempts')
    const saving = p.record(run(100), answers(60))
    const cards = p.saveCards('notes', { 60: { id: 60, interval: 1, repetitions: 1, easeFactor: 2.5, nextReview: 0, totalAttempts: 1, totalCorrect: 1 } })
    await Promise.all([saving, cards])
    expect(rows('SELECT COUNT(*) AS n FROM sessions')).toEqual([{ n: 0 }])
    expect(rows('SELECT note FROM card_states')).toEqual([{ note: 60 }])
    expect(copy()).toHaveLength(1)
  })
})

describe('runs local storage refuses', () => {
  it('are kept in memory, tried again while the page lives, and each written once, oldest first', async () => {
    const p = useProgressStore()
    await p.init()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    fillStorage()
    lock()
    await p.record(run(100), answers(60, 62))
    await p.record(run(200), answers(64))
    await p.record(run(300), answers(65))
    expect(localStorage.getItem(LEGACY_PROGRESS_KEY)).toBeNull()
    expect(p.sessions.map((s) => s.score)).toEqual([300, 200, 100])
    expect(shown()).toEqual([MEMORY_ONLY_WARNING])

    // Still refused at the first retry: nothing is lost, and it is tried again.
    t.log.length = 0
    await vi.advanceTimersByTimeAsync(RETRY_MS)
    await vi.waitFor(() => expect(t.log).toContain('BEGIN IMMEDIATE'))
    expect(rows('SELECT COUNT(*) AS n FROM sessions')).toEqual([{ n: 0 }])
    unlock()
    await vi.advanceTimersByTimeAsync(RETRY_MS)
    await vi.waitFor(() => expect(rows('SELECT score FROM sessions ORDER BY rowid')).toEqual([{ score: 100 }, { score: 200 }, { score: 300 }]))
    expect(rows('SELECT s.score, a.note FROM note_attempts a JOIN sessions s ON s.id = a.session_id ORDER BY s.date, a.note')).toEqual([
      { score: 100, note: 60 },
      { score: 100, note: 62 },
      { score: 200, note: 64 },
      { score: 300, note: 65 },
    ])
    // Nothing waits any more: no further try, and a later run goes in once beside them.
    expect(vi.getTimerCount()).toBe(0)
    await p.record(run(400), answers(67))
    await mergePendingRuns()
    expect(rows('SELECT score FROM sessions ORDER BY date')).toEqual([{ score: 100 }, { score: 200 }, { score: 300 }, { score: 400 }])
    expect(p.sessions.map((s) => s.score)).toEqual([400, 300, 200, 100])
  })

  it('hold the close of the window until they are written; a database still refusing lets it go after one try', async () => {
    const host = fakeHost()
    const p = useProgressStore()
    await p.init()
    fillStorage()
    lock()
    await p.record(run(100), answers(60))
    expect(host.closeHandlers.size).toBe(1)
    // Closed by another part of the page while the database still refuses: one try, then the
    // window goes.
    await destroy()
    expect(host.commands).toEqual([['plugin:window|destroy', []]])

    // The lock ends, and the close asked of the page writes the run before the window goes.
    unlock()
    host.commands.length = 0
    host.closeHandlers.forEach((h) => h())
    await vi.waitFor(() => expect(host.commands).toEqual([['plugin:window|destroy', [{ score: 100 }]]]))
    // Written: the window closes without asking the page again.
    expect(host.closeHandlers.size).toBe(0)
  })

  it('runs the copy took leave the close alone', async () => {
    const host = fakeHost()
    const p = useProgressStore()
    await p.init()
    lock()
    await p.record(run(100))
    expect(host.closeHandlers.size).toBe(0)
    expect(shown()).toEqual([STORAGE_WARNING])
  })
})

describe('messages about the database', () => {
  it.each([
    ['the cache takes the run', false, [STORAGE_WARNING]],
    ['the cache refuses it', true, [MEMORY_ONLY_WARNING]],
  ])('with the database locked and %s', async (_case, full, expected) => {
    const p = useProgressStore()
    await p.init()
    if (full) fillStorage()
    lock()
    await p.record(run(100))
    await p.saveCards('notes', { 60: { id: 60, interval: 1, repetitions: 1, easeFactor: 2.5, nextReview: 0, totalAttempts: 1, totalCorrect: 1 } })
    expect(shown()).toEqual(expected)
  })

  it('corrects the cache text once a run finds the cache full, and never claims the cache after that', async () => {
    const p = useProgressStore()
    await p.init()
    lock()
    await p.record(run(100))
    const full = fillStorage()
    await p.record(run(200))
    full.mockRestore()
    await p.record(run(300))
    reportStorageFailure('cards')
    expect(shown()).toEqual([STORAGE_WARNING, MEMORY_ONLY_WARNING])
  })

  it('asks local storage when no run is at stake', () => {
    fillStorage()
    reportStorageFailure('cards')
    expect(useErrorStore().errors.map((e) => [e.context, e.message])).toEqual([['cards', MEMORY_ONLY_WARNING]])
  })

  it('says a database of a newer version cannot be saved to, and keeps the run in the copy', async () => {
    await getDb()
    t.raw.exec("ALTER TABLE sessions ADD COLUMN coach TEXT NOT NULL DEFAULT 'x'")
    // A column without a default that this version does not fill in.
    t.raw.exec('CREATE TABLE s2 AS SELECT * FROM sessions; DROP TABLE sessions')
    t.raw.exec(`CREATE TABLE sessions (id TEXT PRIMARY KEY, mode TEXT NOT NULL, type TEXT NOT NULL, score INTEGER NOT NULL DEFAULT 0,
      accuracy REAL NOT NULL DEFAULT 0, notes_answered INTEGER NOT NULL DEFAULT 0, difficulty REAL NOT NULL DEFAULT 1,
      duration_secs INTEGER NOT NULL DEFAULT 0, date TEXT NOT NULL, clef TEXT, note_pool TEXT, display_mode TEXT,
      extended_range INTEGER, coach TEXT NOT NULL)`)
    t.raw.exec('PRAGMA user_version = 99')
    const p = restart()
    await p.init()
    await p.record(run(100), answers(60))
    expect(useErrorStore().errors.map((e) => [e.context, e.message])).toEqual([['progress', NEWER_DATABASE_WARNING]])
    expect(NEWER_DATABASE_WARNING).toContain('written by a newer version of Notewarden')
    expect(copy().map((r) => r.score)).toEqual([100])
    expect(rows('SELECT COUNT(*) AS n FROM note_attempts')).toEqual([{ n: 0 }])
    expect(p.sessions.map((s) => s.score)).toEqual([100])
    // With the cache full too, the next run is only in memory, and the player is told so.
    fillStorage()
    await p.record(run(200))
    expect(shown()).toEqual([NEWER_DATABASE_WARNING, NEWER_DATABASE_MEMORY_ONLY_WARNING])
    expect(p.sessions.map((s) => s.score)).toEqual([200, 100])
  })

  it('tells history that cannot be read apart from runs that cannot be saved', async () => {
    await getDb()
    const p = restart()
    t.failWhen = (q) => q.startsWith('SELECT * FROM sessions')
    await p.init()
    expect(useErrorStore().errors.map((e) => e.message)).toEqual([HISTORY_UNREADABLE_WARNING])
    // Saving still works, so no storage warning follows.
    await p.record(run(100))
    expect(rows('SELECT score FROM sessions')).toEqual([{ score: 100 }])
    expect(useErrorStore().errors).toHaveLength(1)
  })
})
