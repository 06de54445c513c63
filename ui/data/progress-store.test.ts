import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { watch } from 'vue'
import { resetClock, setClockForTesting } from '@/base/clock'
import { useErrorStore } from '@/base/error-store'
import { clearDirtyMarksForTesting, dirtyMarksForTesting } from '@/data/change-stamps'
import { ACTIVE_DAYS_BACKFILLED_KEY, ACTIVE_DAYS_KEY, loadActiveDays, markActiveToday } from './active-days'
import { DB_PATH, Database, SCHEMA_VERSION, getDb, runMigrations, setSqlDriverForTesting } from './db'
import type { SqlValue } from './db'
import { AGGREGATES_KEY, LEGACY_PROGRESS_KEY, useProgressStore } from './progress-store'
import type { SessionResult } from './progress-store'
import type { SessionRecord } from './repositories'
import { STORAGE_WARNING, resetStorageWarningForTesting } from './storage-warning'
import { brokenDriver, openTestDb } from './testing/sqlite-test-driver'
import type { TestDb } from './testing/sqlite-test-driver'

const DAY = 86_400_000
// 21:30 on 14 December in New York (the tests' zone) is already the 15th in UTC.
const NOW = Date.UTC(2026, 11, 15, 2, 30)
let t: TestDb

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  clearDirtyMarksForTesting()
  resetStorageWarningForTesting()
  setClockForTesting({ now: () => NOW })
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'info').mockImplementation(() => {})
  t = openTestDb()
  setSqlDriverForTesting(t.driver)
})

afterEach(() => {
  setSqlDriverForTesting(null)
  resetClock()
  t.close()
  vi.restoreAllMocks()
})

let seq = 0
function session(daysAgo: number, over: Partial<SessionRecord> = {}): SessionRecord {
  seq++
  return {
    id: `00000000-0000-4000-8000-${String(seq).padStart(12, '0')}`,
    mode: 'notes',
    type: 'train',
    score: 0,
    accuracy: 0.8,
    notesAnswered: 10,
    difficulty: 1,
    durationSecs: 60,
    date: new Date(NOW - daysAgo * DAY - seq).toISOString(),
    clef: null,
    notePool: null,
    displayMode: null,
    ...over,
  }
}

async function seed(list: SessionRecord[]): Promise<void> {
  await getDb()
  const stmt = t.raw.prepare(
    'INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date,clef,note_pool,display_mode) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)',
  )
  for (const s of list)
    stmt.run([s.id, s.mode, s.type, s.score, s.accuracy, s.notesAnswered, s.difficulty, s.durationSecs, s.date, s.clef ?? null, s.notePool ?? null, s.displayMode ?? null])
}

const rowCount = (table: string) => (t.raw.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n
const exam = (mode: string, score: number, displayMode?: string): SessionResult => ({
  mode, type: 'exam', score, accuracy: 0.9, notesAnswered: 20, difficulty: 1, durationSecs: 60, displayMode,
})

describe('init and the legacy list', () => {
  it('writes the runs of the local copy into an empty table, whole, then drops the key', async () => {
    const legacy = [session(1, { clef: 'bass' }), session(2), session(3)]
    localStorage.setItem(LEGACY_PROGRESS_KEY, JSON.stringify(legacy))
    const p = useProgressStore()
    await p.init()
    expect(localStorage.getItem(LEGACY_PROGRESS_KEY)).toBeNull()
    expect(console.info).toHaveBeenCalledWith('[progress] Migrated 3 sessions from localStorage')
    expect(p.sessions.map((s) => s.id)).toEqual(legacy.map((s) => s.id))
    expect(p.sessions[0].clef).toBe('bass')
    expect(rowCount('sessions')).toBe(3)
  })

  it('keeps the entries that failed to go in, and only those', async () => {
    const good = [session(1), session(2)]
    const bad = { ...session(3), type: null }
    const unlucky = session(4)
    localStorage.setItem(LEGACY_PROGRESS_KEY, JSON.stringify([good[0], bad, good[1], unlucky, good[0]]))
    t.failWhen = (q) => q.startsWith('INSERT INTO sessions') && t.log.filter((l) => l.startsWith('INSERT INTO sessions')).length === 2
    await useProgressStore().init()
    expect(rowCount('sessions')).toBe(2)
    expect(JSON.parse(localStorage.getItem(LEGACY_PROGRESS_KEY)!)).toEqual([bad, unlucky])
    expect(console.info).toHaveBeenCalledWith('[progress] Migrated 2 sessions from localStorage')
  })

  it('merges the copy by id into a table that already has history', async () => {
    const there = session(1)
    await seed([there])
    const waiting = session(2)
    localStorage.setItem(LEGACY_PROGRESS_KEY, JSON.stringify([waiting, there]))
    const p = useProgressStore()
    await p.init()
    expect(p.sessions.map((s) => s.id)).toEqual([there.id, waiting.id])
    expect(rowCount('sessions')).toBe(2)
    expect(localStorage.getItem(LEGACY_PROGRESS_KEY)).toBeNull()
  })

  it('falls back to the local list when the database is unusable, with one warning', async () => {
    setSqlDriverForTesting(brokenDriver())
    const stored = [session(0), session(1)]
    localStorage.setItem(LEGACY_PROGRESS_KEY, JSON.stringify(stored))
    const p = useProgressStore()
    await p.init()
    expect(p.sessions.map((s) => s.id)).toEqual(stored.map((s) => s.id))
    expect(p.totalSessions).toBe(2)
    expect(console.warn).toHaveBeenCalledWith('[progress] SQLite unavailable, using localStorage:', expect.anything())

    await p.record(exam('notes', 700))
    await p.loadCards('notes')
    const errors = useErrorStore().errors
    expect(errors).toHaveLength(1)
    expect(errors[0]).toMatchObject({ context: 'progress', message: STORAGE_WARNING })
    // the new run is kept locally and still counts
    expect(JSON.parse(localStorage.getItem(LEGACY_PROGRESS_KEY)!)).toHaveLength(3)
    expect(p.totalSessions).toBe(3)
    expect(dirtyMarksForTesting()).toEqual(['progress', 'activity'])
  })

  it('gives an empty history for an unreadable local list', async () => {
    setSqlDriverForTesting(brokenDriver())
    localStorage.setItem(LEGACY_PROGRESS_KEY, '{not json')
    const p = useProgressStore()
    await expect(p.init()).resolves.toBeUndefined()
    expect(p.sessions).toEqual([])
  })
})

describe('recording', () => {
  it('writes the session row and its attempts, and marks progress and today', async () => {
    const p = useProgressStore()
    await p.init()
    const attempts = [
      { note: 60, clef: 'treble', correct: false, firstTry: true, responseMs: 800 },
      { note: 60, clef: 'treble', correct: true, firstTry: false, responseMs: 1400 },
    ]
    const done = p.record(exam('notes', 1234), attempts, { clef: 'treble', notePool: 'natural', displayMode: 'notation', extendedRange: false })
    expect(p.sessions[0]).toMatchObject({ score: 1234, displayMode: 'notation', extendedRange: false })
    expect(p.totalSessions).toBe(1)
    await done
    const row = t.raw.prepare('SELECT * FROM sessions').get() as Record<string, unknown>
    expect(row).toMatchObject({
      mode: 'notes', type: 'exam', score: 1234, clef: 'treble', note_pool: 'natural',
      display_mode: 'notation', extended_range: 0, date: '2026-12-15T02:30:00.000Z',
    })
    const att = t.raw.prepare('SELECT session_id, date, display_mode FROM note_attempts').all()
    expect(att).toEqual(Array(2).fill({ session_id: row.id, date: row.date, display_mode: 'notation' }))
    expect(dirtyMarksForTesting()).toEqual(['progress', 'activity'])
    expect(loadActiveDays()).toEqual(['2026-12-14']) // local date in New York
  })

  it("prefers the result's display mode over the configuration's and leaves other runs' configuration empty", async () => {
    const p = useProgressStore()
    await p.init()
    await p.record(exam('notes', 10, 'letter'), [], { clef: 'bass', displayMode: 'notation' })
    await p.record({ ...exam('practice', 0, 'tempo'), type: 'train' })
    expect(p.sessions[1]).toMatchObject({ displayMode: 'letter', clef: 'bass' })
    expect(p.sessions[0]).not.toHaveProperty('clef')
    const rows = t.raw.prepare('SELECT mode, clef, note_pool, display_mode, extended_range FROM sessions ORDER BY mode').all()
    expect(rows).toEqual([
      { mode: 'notes', clef: 'bass', note_pool: null, display_mode: 'letter', extended_range: null },
      { mode: 'practice', clef: null, note_pool: null, display_mode: 'tempo', extended_range: null },
    ])
  })

  it('keeps a run whose write fails whole in the local copy, and writes nothing of it', async () => {
    const p = useProgressStore()
    await p.init()
    await p.record(exam('notes', 300))
    clearDirtyMarksForTesting()
    t.failWhen = (q) => q.startsWith('INSERT INTO note_attempts')
    const attempt = { note: 62, clef: 'treble', correct: true, firstTry: true, responseMs: 700 }
    await p.record(exam('notes', 500), [attempt])
    expect(p.sessions).toHaveLength(2)
    // The session row went back with its attempts: a run is in the database whole or not at all.
    expect(rowCount('sessions')).toBe(1)
    expect(rowCount('note_attempts')).toBe(0)
    expect(JSON.parse(localStorage.getItem(LEGACY_PROGRESS_KEY)!)).toEqual([{ ...p.sessions[0], attempts: [attempt] }])
    expect(useErrorStore().errors.map((e) => e.context)).toEqual(['progress'])
    expect(dirtyMarksForTesting()).toEqual(['progress']) // today was marked active by the first run
  })

  it('brings a recorded run up to date when it went on: one row, the totals counting it once', async () => {
    const p = useProgressStore()
    await p.init()
    const practice = (notes: number, secs: number): SessionResult => ({
      mode: 'practice', type: 'train', score: 0, accuracy: 0.8, notesAnswered: notes, difficulty: 1, durationSecs: secs, displayMode: 'wait',
    })
    // What watches the recorded runs (the achievements) sees the totals of each run as it ends.
    const seen: number[][] = []
    watch(() => p.recorded, () => seen.push([p.totalSessions, p.totalNotes, p.totalPracticeSecs]), { flush: 'sync' })
    const id = await p.record(practice(5, 20))
    clearDirtyMarksForTesting()
    await p.amend(id, { ...practice(62, 300), accuracy: 0.9 })
    expect(seen).toEqual([[1, 5, 20], [1, 62, 300]])
    expect(p.sessions).toHaveLength(1)
    expect(p.sessions[0]).toMatchObject({ id, notesAnswered: 62, durationSecs: 300, accuracy: 0.9 })
    expect([p.totalSessions, p.totalNotes, p.totalPracticeSecs]).toEqual([1, 62, 300])
    const rows = t.raw.prepare('SELECT id, notes_answered, duration_secs, accuracy FROM sessions').all()
    expect(rows).toEqual([{ id, notes_answered: 62, duration_secs: 300, accuracy: 0.9 }])
    expect(dirtyMarksForTesting()).toContain('progress')
    // The next start reads the same totals from the table.
    setActivePinia(createPinia())
    const again = useProgressStore()
    await again.init()
    expect([again.totalSessions, again.totalNotes, again.totalPracticeSecs]).toEqual([1, 62, 300])

    // A run whose first write failed waits in the local copy, which takes the new counts.
    t.failWhen = (q) => q.startsWith('INSERT INTO sessions')
    const waiting = await again.record(practice(3, 10))
    t.failWhen = null
    await again.amend(waiting, practice(11, 40))
    const copy = JSON.parse(localStorage.getItem(LEGACY_PROGRESS_KEY)!) as SessionRecord[]
    expect(copy).toEqual([expect.objectContaining({ id: waiting, notesAnswered: 11, durationSecs: 40 })])
  })

  it('counts the whole table, not just the 200 cached sessions', async () => {
    const old = [session(300, { type: 'exam', score: 9000, notesAnswered: 50 })]
    for (let i = 0; i < 199; i++) old.push(session(10 + i % 50))
    await seed(old)
    const p = useProgressStore()
    await p.init()
    expect(p.sessions).toHaveLength(200)
    await p.record(exam('intervals', 200))
    expect(p.sessions).toHaveLength(200)
    expect(p.sessions[0].mode).toBe('intervals')
    expect(rowCount('sessions')).toBe(201)
    // the 9000 best now lies outside the cache, and still counts
    expect(p.sessions.some((s) => s.score === 9000)).toBe(false)
    expect(p.totalSessions).toBe(201)
    expect(p.totalNotes).toBe(50 + 199 * 10 + 20)
    expect(p.totalPracticeSecs).toBe(201 * 60)
    expect(p.personalBests).toEqual({ intervals: 200, notes: 9000 })
    expect(p.currentRank.id).toBe('musician')
  })
})

describe('start-up reads', () => {
  // The database as an earlier run left it, without the store's own opening.
  async function prepare(version: number, list: SessionRecord[]): Promise<void> {
    await runMigrations(new Database(DB_PATH, t.driver))
    if (version < SCHEMA_VERSION) t.raw.exec(`DROP TABLE app_state; PRAGMA user_version = ${version}`)
    const stmt = t.raw.prepare('INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date) VALUES (?,?,?,?,?,?,?,?,?)')
    for (const s of list) stmt.run([s.id, s.mode, s.type, s.score, s.accuracy, s.notesAnswered, s.difficulty, s.durationSecs, s.date])
    t.log.length = 0
  }
  const reads = (log: string[]) => log.filter((q) => q.startsWith('SELECT') && !q.includes('substr(date,1,10) >= ?'))

  it('sends every read before the schema check has answered, and once when the schema is current', async () => {
    await prepare(SCHEMA_VERSION, [session(1, { type: 'exam', score: 700 }), session(2)])
    // The schema check's answer is held back: what the store sends meanwhile goes out in
    // the same round.
    const sent: string[] = []
    let answer!: () => void
    const held = new Promise<void>((r) => (answer = r))
    const inner = t.driver
    setSqlDriverForTesting({
      execute: (q, v) => (sent.push(q), inner.execute(q, v)),
      select: async <T,>(q: string, v: SqlValue[]) => {
        sent.push(q)
        const rows = inner.select<T>(q, v)
        if (q === 'PRAGMA user_version') await held
        return rows
      },
    })
    const p = useProgressStore()
    const done = p.init()
    await new Promise((r) => setTimeout(r, 0))
    expect(sent).toEqual(['PRAGMA user_version', ...reads(t.log)])
    expect(sent).toHaveLength(5)
    answer()
    await done
    expect(reads(t.log)).toHaveLength(4)
    expect(p.sessions).toHaveLength(2)
    expect([p.totalSessions, p.overallBest]).toEqual([2, 700])
  })

  it('reads again after the schema was brought up to date', async () => {
    await prepare(3, [session(1, { type: 'exam', score: 700 }), session(2)])
    const p = useProgressStore()
    await p.init()
    const step4 = t.log.indexOf('CREATE TABLE IF NOT EXISTS app_state (key TEXT PRIMARY KEY, value TEXT NOT NULL)')
    expect(step4).toBeGreaterThan(0)
    expect(reads(t.log.slice(step4))).toHaveLength(4)
    expect(p.sessions).toHaveLength(2)
    expect([p.totalSessions, p.overallBest]).toEqual([2, 700])
  })

  it('falls back to the local list when the schema cannot be brought up to date', async () => {
    await prepare(3, [session(1)])
    localStorage.setItem(LEGACY_PROGRESS_KEY, JSON.stringify([session(5), session(6)]))
    t.failWhen = (q) => q.startsWith('CREATE TABLE IF NOT EXISTS app_state')
    const p = useProgressStore()
    await p.init()
    expect(p.sessions).toHaveLength(2)
    expect(useErrorStore().errors.map((e) => e.context)).toEqual(['progress'])
  })
})

describe('a run recorded while the history loads', () => {
  it.each([
    ['the first reads', false],
    ['the reads after a schema update', true],
  ])('stays in the sessions and the totals when it is recorded before %s answer', async (_n, oldSchema) => {
    // As an earlier run left the file: the store's own opening reads, perhaps updates the schema, reads again.
    await runMigrations(new Database(DB_PATH, t.driver))
    if (oldSchema) t.raw.exec('DROP TABLE app_state; PRAGMA user_version = 3')
    const s = session(1, { type: 'exam', score: 700 })
    t.raw
      .prepare('INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date) VALUES (?,?,?,?,?,?,?,?,?)')
      .run([s.id, s.mode, s.type, s.score, s.accuracy, s.notesAnswered, s.difficulty, s.durationSecs, s.date])
    const p = useProgressStore()
    const loading = p.init()
    const id = await p.record(exam('notes', 900))
    await loading
    expect(rowCount('sessions')).toBe(2)
    expect(p.sessions.map((s) => s.id)).toEqual([id, expect.any(String)])
    expect([p.totalSessions, p.totalNotes, p.overallBest]).toEqual([2, 30, 900])
  })

  it('is not kept when a reset from another device has erased it meanwhile', async () => {
    await seed([session(1)])
    // The start-up's first read of the sessions answers only once the erase is through.
    let answer!: () => void
    const held = new Promise<void>((r) => (answer = r))
    const inner = t.driver
    let first = true
    setSqlDriverForTesting({
      execute: (q, v) => inner.execute(q, v),
      select: async <T,>(q: string, v: SqlValue[]) => {
        const rows = inner.select<T>(q, v)
        if (first && q.startsWith('SELECT * FROM sessions')) {
          first = false
          await held
        }
        return rows
      },
    })
    const p = useProgressStore()
    const loading = p.init()
    await p.record(exam('notes', 900))
    expect(await p.eraseBefore(NOW + 1)).toBe(true)
    answer()
    await loading
    expect([rowCount('sessions'), p.sessions.length, p.totalSessions]).toEqual([0, 0, 0])
  })
})

describe('bests, ranks and synced aggregates', () => {
  it('counts only exams above 0 and merges synced values by maximum', async () => {
    await seed([
      session(1, { type: 'exam', score: 5000, displayMode: 'notation' }),
      session(2, { type: 'exam', score: 4000, displayMode: 'letter' }),
      session(3, { type: 'exam', score: 0, mode: 'chords' }),
      session(4, { type: 'train', score: 99999, mode: 'scales' }),
      session(5, { type: 'exam', score: 300, mode: 'arpeggios' }),
    ])
    localStorage.setItem(ACTIVE_DAYS_BACKFILLED_KEY, '1')
    const p = useProgressStore()
    await p.init()
    expect(p.personalBests).toEqual({ notes: 5000, arpeggios: 300 })
    p.applySyncedAggregates({
      personalBests: { notes: 8000, intervals: 300 },
      skillBests: { 'notes:letter': 4500, 'notes:staff': 4000 },
      longestStreak: 12,
      totalSessions: 1000,
      totalNotes: 3,
      totalPracticeSecs: 0,
    })
    expect(Object.entries(p.personalBests)).toEqual([['notes', 8000], ['arpeggios', 300], ['intervals', 300]])
    expect(p.skillsForMode('notes')).toEqual([
      { displayMode: 'notation', score: 5000 },
      { displayMode: 'letter', score: 4500 },
      { displayMode: 'staff', score: 4000 },
    ])
    expect(p.bestFor('notes', 'letter')).toBe(4500)
    expect(p.bestFor('arpeggios')).toBe(300)
    expect(p.bestFor('chords')).toBe(0)
    expect(p.totalSessions).toBe(1000)
    expect(p.totalNotes).toBe(50)
    expect(p.longestStreak).toBe(12)
    expect(JSON.parse(localStorage.getItem(AGGREGATES_KEY)!).totalSessions).toBe(1000)
    expect(dirtyMarksForTesting()).toEqual([])
    // a new store (next start) reads the synced aggregates back
    setActivePinia(createPinia())
    expect(useProgressStore().totalSessions).toBe(1000)
  })

  it.each([
    [1499, 'novice', 'apprentice', 100],
    [1500, 'apprentice', 'musician', 0],
    [4250, 'apprentice', 'musician', 50],
    [100000, 'maestro', null, 100],
  ])('an overall best of %i gives %s, next %s, progress %i', async (best, rank, next, progress) => {
    const p = useProgressStore()
    p.applySyncedAggregates({ personalBests: { notes: best }, skillBests: {}, longestStreak: 0, totalSessions: 0, totalNotes: 0, totalPracticeSecs: 0 })
    expect(p.overallBest).toBe(best)
    expect(p.currentRank.id).toBe(rank)
    expect(p.nextRank?.id ?? null).toBe(next)
    expect(p.rankProgress).toBe(progress)
  })

  it('ignores unreadable synced aggregates in storage', () => {
    localStorage.setItem(AGGREGATES_KEY, '{"personalBests": {"notes": "lots"}, "totalSessions": "9"}')
    const p = useProgressStore()
    expect(p.personalBests).toEqual({})
    expect(p.totalSessions).toBe(0)
  })
})

describe('streaks and active days', () => {
  it('derives the streak from the UTC days of the whole table', async () => {
    // UTC today is the 15th; a rest day on the 14th
    await seed([session(0), session(2), session(3), session(4, { type: 'exam', score: 1 }), session(40), session(41), session(250)])
    const p = useProgressStore()
    await p.init()
    expect(p.currentStreak).toBe(4)
    expect(p.restDayActive).toBe(true)
    expect(p.longestStreak).toBe(4)
  })

  it('back-fills active days once from the last 30 days of sessions', async () => {
    await seed([session(0), session(5), session(29), session(31)])
    await useProgressStore().init()
    await vi.waitFor(() => expect(localStorage.getItem(ACTIVE_DAYS_BACKFILLED_KEY)).toBe('1'))
    expect(JSON.parse(localStorage.getItem(ACTIVE_DAYS_KEY)!)).toEqual(['2026-11-16', '2026-12-10', '2026-12-15'])
    expect(dirtyMarksForTesting()).toEqual(['activity'])
    t.log.length = 0
    await useProgressStore().init()
    await new Promise((r) => setTimeout(r, 0))
    expect(t.log.some((q) => q.includes('DISTINCT substr(date,1,10) AS day FROM sessions WHERE'))).toBe(false)
  })

  it('retries the back-fill at the next start after a failure', async () => {
    await seed([session(1)])
    t.failWhen = (q) => q.includes('WHERE substr(date,1,10) >= ?')
    await useProgressStore().init()
    await new Promise((r) => setTimeout(r, 0))
    expect(localStorage.getItem(ACTIVE_DAYS_BACKFILLED_KEY)).toBeNull()
    t.failWhen = null
    await useProgressStore().init()
    await vi.waitFor(() => expect(localStorage.getItem(ACTIVE_DAYS_BACKFILLED_KEY)).toBe('1'))
    expect(useErrorStore().errors).toEqual([])
  })

  it('marks today active once per local day', () => {
    markActiveToday()
    markActiveToday()
    expect(loadActiveDays()).toEqual(['2026-12-14'])
    expect(dirtyMarksForTesting()).toEqual(['activity'])
  })

  it('keeps the 30 latest valid active days', () => {
    const days = Array.from({ length: 35 }, (_, i) => `2026-10-${String(i + 1).padStart(2, '0')}`)
    localStorage.setItem(ACTIVE_DAYS_KEY, JSON.stringify([...days, 'junk', 7, days[0]]))
    expect(loadActiveDays()).toEqual(days.slice(5))
  })
})

describe('reset', () => {
  it('clears the cache, the local copies and the history tables, but not app state', async () => {
    await seed([session(1, { type: 'exam', score: 3000 })])
    localStorage.setItem(ACTIVE_DAYS_BACKFILLED_KEY, '1')
    const p = useProgressStore()
    await p.init()
    await p.saveCards('notes', { 60: { id: 60, interval: 1, repetitions: 0, easeFactor: 2.5, nextReview: 0, totalAttempts: 1, totalCorrect: 1 } })
    t.raw.prepare("INSERT INTO app_state (key, value) VALUES ('deviceId', 'x')").run()
    localStorage.setItem(LEGACY_PROGRESS_KEY, '[]')
    p.applySyncedAggregates({ personalBests: { notes: 9 }, skillBests: {}, longestStreak: 3, totalSessions: 5, totalNotes: 0, totalPracticeSecs: 0 })
    expect(await p.reset()).toBe(true)
    expect([p.sessions.length, p.totalSessions, p.overallBest, p.longestStreak, p.syncedAgg]).toEqual([0, 0, 0, 0, null])
    expect([rowCount('sessions'), rowCount('note_attempts'), rowCount('card_states'), rowCount('app_state')]).toEqual([0, 0, 0, 1])
    expect(localStorage.getItem(LEGACY_PROGRESS_KEY)).toBeNull()
    expect(localStorage.getItem(AGGREGATES_KEY)).toBeNull()
    expect(dirtyMarksForTesting()).toEqual(['progress'])
  })

  it('wins over a load that was still running', async () => {
    await seed([session(1), session(2)])
    const p = useProgressStore()
    const loading = p.init()
    await p.reset()
    await loading
    expect([p.sessions.length, p.totalSessions, p.currentStreak]).toEqual([0, 0, 0])
  })

  it.each<[string, (t: TestDb) => void]>([
    ['locked: the transaction cannot begin', (t) => (t.failWhen = (q) => q.startsWith('BEGIN'))],
    ['the last delete over its time limit', (t) => (t.failWhen = (q) => q === 'DELETE FROM sessions')],
    ['the database unavailable', () => setSqlDriverForTesting(brokenDriver())],
  ])('refused (%s): changes nothing, answers false, and a later try erases', async (_n, refuse) => {
    await seed([session(1, { type: 'exam', score: 3000 }), session(2)])
    t.raw.prepare("INSERT INTO note_attempts (id, session_id, note, clef, date) VALUES ('a1', 's', 60, 'treble', '2026-12-14')").run()
    const p = useProgressStore()
    await p.init()
    await p.saveCards('notes', { 60: { id: 60, interval: 1, repetitions: 0, easeFactor: 2.5, nextReview: 0, totalAttempts: 1, totalCorrect: 1 } })
    const pending = JSON.stringify([session(3)])
    localStorage.setItem(LEGACY_PROGRESS_KEY, pending)
    p.applySyncedAggregates({ personalBests: { notes: 9 }, skillBests: {}, longestStreak: 3, totalSessions: 5, totalNotes: 0, totalPracticeSecs: 0 })
    const aggregates = localStorage.getItem(AGGREGATES_KEY)
    clearDirtyMarksForTesting()
    const rows = () => [rowCount('sessions'), rowCount('note_attempts'), rowCount('card_states')]

    refuse(t)
    expect(await p.reset()).toBe(false)
    expect([p.sessions.length, p.totalSessions, p.overallBest, p.syncedAgg?.totalSessions]).toEqual([2, 5, 3000, 5])
    expect(rows()).toEqual([2, 1, 1])
    expect([localStorage.getItem(LEGACY_PROGRESS_KEY), localStorage.getItem(AGGREGATES_KEY)]).toEqual([pending, aggregates])
    expect(dirtyMarksForTesting()).toEqual([])

    t.failWhen = null
    setSqlDriverForTesting(t.driver)
    expect(await p.reset()).toBe(true)
    expect(rows()).toEqual([0, 0, 0])
    expect([p.sessions.length, p.totalSessions, p.syncedAgg]).toEqual([0, 0, null])
    expect(localStorage.getItem(LEGACY_PROGRESS_KEY)).toBeNull()
    expect(dirtyMarksForTesting()).toEqual(['progress'])
  })
})
