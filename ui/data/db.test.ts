import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { getDb, setSqlDriverForTesting } from './db'
import { appStateRepository, attemptRepository, cardRepository, sessionRepository } from './repositories'
import type { SessionRecord } from './repositories'
import { STORAGE_WARNING, resetStorageWarningForTesting } from './storage-warning'
import { brokenDriver, openTestDb } from './testing/sqlite-test-driver'
import type { TestDb } from './testing/sqlite-test-driver'
import { useErrorStore } from '@/base/error-store'

const fixture = (name: string) =>
  readFileSync(resolve(process.cwd(), 'tests/e2e/fixtures', name), 'utf8')

let t: TestDb

beforeEach(() => {
  setActivePinia(createPinia())
  resetStorageWarningForTesting()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  t = openTestDb()
  setSqlDriverForTesting(t.driver)
})

afterEach(() => {
  setSqlDriverForTesting(null)
  t.close()
  vi.restoreAllMocks()
})

const version = () => t.raw.pragma('user_version', { simple: true })
const columns = (table: string) => (t.raw.prepare(`PRAGMA table_info(${table})`).all() as { name: string }[]).map((c) => c.name)
const schemaObjects = (type: string) =>
  (t.raw.prepare(`SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name`).all(type) as {
    name: string
  }[]).map((r) => r.name)
const steps = () => t.log.filter((q) => q.startsWith('PRAGMA user_version ='))

function session(over: Partial<SessionRecord> = {}): SessionRecord {
  return {
    id: 'a0000000-0000-4000-8000-000000000001',
    mode: 'notes',
    type: 'exam',
    score: 1200,
    accuracy: 0.9,
    notesAnswered: 20,
    difficulty: 1.1,
    durationSecs: 60,
    date: '2026-12-10T12:00:00.000Z',
    clef: 'treble',
    notePool: 'g_major',
    displayMode: 'notation',
    extendedRange: true,
    ...over,
  }
}

describe('schema and migrations', () => {
  it('brings a new database to version 5 with four tables and nine indexes', async () => {
    await getDb()
    expect(version()).toBe(5)
    expect(schemaObjects('table')).toEqual(['app_state', 'card_states', 'note_attempts', 'sessions'])
    expect(schemaObjects('index')).toEqual([
      'idx_attempts_date',
      'idx_attempts_note',
      'idx_attempts_note_stats',
      'idx_attempts_recall',
      'idx_attempts_session',
      'idx_attempts_session_stats',
      'idx_cards_mode_note',
      'idx_sessions_date',
      'idx_sessions_mode',
    ])
    expect(columns('note_attempts')[8]).toBe('display_mode')
    expect(columns('sessions')).toEqual([
      'id', 'mode', 'type', 'score', 'accuracy', 'notes_answered', 'difficulty', 'duration_secs', 'date',
      'clef', 'note_pool', 'display_mode', 'extended_range',
    ])
    expect(steps()).toEqual([1, 2, 3, 4, 5].map((n) => `PRAGMA user_version = ${n}`))
  })

  it('upgrades a version-1 database in place and keeps its rows', async () => {
    t.raw.exec(fixture('notewarden-v1.sql'))
    await getDb()
    expect(version()).toBe(5)
    expect(columns('sessions').slice(9)).toEqual(['clef', 'note_pool', 'display_mode', 'extended_range'])
    expect(columns('note_attempts')).toContain('display_mode')
    const all = await sessionRepository.findAll()
    expect(all.map((s) => s.id.slice(-1))).toEqual(['1', '2', '3'])
    expect(all[0]).toEqual({
      id: '0b6f6a52-1111-4c3e-9d55-000000000001', mode: 'notes', type: 'exam', score: 2400, accuracy: 0.9,
      notesAnswered: 30, difficulty: 1, durationSecs: 60, date: '2026-11-02T18:00:00.000Z',
      clef: null, notePool: null, displayMode: null,
    })
    const attempts = await attemptRepository.findAll()
    expect(attempts).toHaveLength(2)
    expect(attempts[1]).not.toHaveProperty('displayMode')
    expect(attempts[1]).toMatchObject({ correct: false, firstTry: true, note: 62 })
    expect((await cardRepository.load('notes'))[60]).toMatchObject({ id: 60, interval: 6, easeFactor: 2.6 })
  })

  it('leaves a version-1 database that already has the configuration columns as it is', async () => {
    await getDb()
    t.raw.exec('PRAGMA user_version = 1')
    setSqlDriverForTesting(t.driver) // a new run
    t.log.length = 0
    await getDb()
    expect(t.log.filter((q) => q.startsWith('ALTER TABLE'))).toEqual([])
    expect(steps()).toEqual(['PRAGMA user_version = 2', 'PRAGMA user_version = 3', 'PRAGMA user_version = 4', 'PRAGMA user_version = 5'])
  })

  it('runs only the steps above the stored version', async () => {
    t.raw.exec(fixture('notewarden-v3.sql'))
    await getDb()
    expect(steps()).toEqual(['PRAGMA user_version = 4', 'PRAGMA user_version = 5'])
    expect(schemaObjects('table')).toContain('app_state')
    expect((await sessionRepository.findRecent())[0]).toMatchObject({ clef: 'bass', extendedRange: false })
  })

  it('uses a database of a newer version as it is', async () => {
    t.raw.exec('CREATE TABLE sessions (id TEXT); PRAGMA user_version = 7')
    await getDb()
    expect(t.log).toEqual(['PRAGMA user_version'])
    expect(version()).toBe(7)
  })

  it('leaves the version at the last finished step after a failure and resumes there', async () => {
    t.raw.exec(fixture('notewarden-v1.sql'))
    t.failWhen = (q) => q.includes('ADD COLUMN note_pool')
    await expect(getDb()).rejects.toBe('disk I/O error')
    expect(version()).toBe(2)
    expect(columns('sessions')).toContain('clef')
    t.failWhen = null
    t.log.length = 0
    await getDb()
    expect(version()).toBe(5)
    expect(steps()).toEqual(['PRAGMA user_version = 3', 'PRAGMA user_version = 4', 'PRAGMA user_version = 5'])
  })

  it('migrates once for callers that arrive together, and keeps the handle', async () => {
    const [a, b] = await Promise.all([getDb(), getDb()])
    expect(a).toBe(b)
    expect(await getDb()).toBe(a)
    expect(t.log.filter((q) => q === 'PRAGMA user_version')).toHaveLength(1)
  })
})

describe('repositories', () => {
  it('writes and reads sessions, newest first with a limit and oldest first in full', async () => {
    expect(await sessionRepository.count()).toBe(0)
    await sessionRepository.insert(session())
    await sessionRepository.insert(
      session({ id: 'b', date: '2026-12-11T08:00:00.000Z', extendedRange: false, clef: undefined, notePool: undefined }),
    )
    const { extendedRange: _omit, ...withoutRange } = session({ id: 'c', date: '2026-12-09T08:00:00.000Z', displayMode: null })
    await sessionRepository.insert(withoutRange)
    expect(await sessionRepository.count()).toBe(3)
    expect((await sessionRepository.findRecent(2)).map((s) => s.id)).toEqual(['b', session().id])
    const all = await sessionRepository.findAll()
    expect(all.map((s) => s.id)).toEqual(['c', session().id, 'b'])
    expect(all[1]).toEqual(session())
    expect(all[2]).toMatchObject({ extendedRange: false, clef: null, notePool: null })
    expect(all[0]).not.toHaveProperty('extendedRange')
    expect(all[0].displayMode).toBeNull()
  })

  it('writes one attempt row per answer, and nothing at all for none', async () => {
    await getDb()
    t.log.length = 0
    await attemptRepository.insertMany('s1', [], '2026-12-10T12:00:00.000Z', 'letter')
    expect(t.log).toEqual([])
    await attemptRepository.insertMany(
      's1',
      [
        { note: 60, clef: 'treble', correct: false, firstTry: true, responseMs: 900 },
        { note: 60, clef: 'treble', correct: true, firstTry: false, responseMs: 1500 },
      ],
      '2026-12-10T12:00:00.000Z',
    )
    const rows = t.raw.prepare('SELECT session_id, note, correct, first_try, response_ms, date, display_mode FROM note_attempts').all()
    expect(rows).toEqual([
      { session_id: 's1', note: 60, correct: 0, first_try: 1, response_ms: 900, date: '2026-12-10T12:00:00.000Z', display_mode: null },
      { session_id: 's1', note: 60, correct: 1, first_try: 0, response_ms: 1500, date: '2026-12-10T12:00:00.000Z', display_mode: null },
    ])
    const ids = (t.raw.prepare('SELECT id FROM note_attempts').all() as { id: string }[]).map((r) => r.id)
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
  })

  it('writes the attempts a hundred rows to a statement, in order', async () => {
    await getDb()
    t.log.length = 0
    const many = Array.from({ length: 250 }, (_, i) => ({ note: 21 + (i % 88), clef: 'treble', correct: true, firstTry: i % 3 > 0, responseMs: i }))
    await attemptRepository.insertMany('s3', many, '2026-12-10T12:00:00.000Z', 'letter')
    expect(t.log).toHaveLength(3)
    const rows = t.raw.prepare('SELECT note, first_try, response_ms FROM note_attempts ORDER BY rowid').all()
    expect(rows).toEqual(many.map((a) => ({ note: a.note, first_try: a.firstTry ? 1 : 0, response_ms: a.responseMs })))
  })

  it('stops at the first failing statement: its rows are all lost, those before it stay', async () => {
    await getDb()
    let n = 0
    t.failWhen = (q) => q.startsWith('INSERT INTO note_attempts') && ++n === 2
    const a = { note: 64, clef: 'bass', correct: true, firstTry: true, responseMs: 500 }
    const many = Array.from({ length: 250 }, () => a)
    await expect(attemptRepository.insertMany('s2', many, '2026-12-10T12:00:00.000Z', 'notation')).rejects.toBeDefined()
    expect(n).toBe(2)
    expect(t.raw.prepare('SELECT COUNT(*) AS n FROM note_attempts').get()).toEqual({ n: 100 })
    // One bad row fails its whole statement.
    t.failWhen = null
    const bad = { ...a, clef: null as unknown as string }
    await expect(attemptRepository.insertMany('s4', [a, bad, a], '2026-12-10T12:00:00.000Z')).rejects.toMatch(/NOT NULL/)
    expect(t.raw.prepare("SELECT COUNT(*) AS n FROM note_attempts WHERE session_id = 's4'").get()).toEqual({ n: 0 })
  })

  it('upserts cards by mode and note, keeping the row id', async () => {
    const card = { id: 60, interval: 1, repetitions: 1, easeFactor: 2.5, nextReview: 1000, totalAttempts: 1, totalCorrect: 1 }
    await cardRepository.save('notes', { 60: card, 48: { ...card, id: 48 } })
    const rowId = (t.raw.prepare("SELECT id FROM card_states WHERE note = 60").get() as { id: string }).id
    await cardRepository.save('notes', { 60: { ...card, interval: 6, repetitions: 2, easeFactor: 2.6, nextReview: 5000, totalAttempts: 2, totalCorrect: 2 } })
    expect((t.raw.prepare("SELECT id FROM card_states WHERE note = 60").get() as { id: string }).id).toBe(rowId)
    const cards = await cardRepository.load('notes')
    expect(Object.keys(cards)).toEqual(['48', '60'])
    expect(cards[60]).toEqual({ id: 60, interval: 6, repetitions: 2, easeFactor: 2.6, nextReview: 5000, totalAttempts: 2, totalCorrect: 2 })
    expect(await cardRepository.load('intervals')).toEqual({})
  })

  it('keeps, replaces and removes app state values', async () => {
    expect(await appStateRepository.get('deviceId')).toBeNull()
    await appStateRepository.set('deviceId', 'one')
    await appStateRepository.set('deviceId', 'two')
    expect(await appStateRepository.get('deviceId')).toBe('two')
    await appStateRepository.remove('deviceId')
    expect(await appStateRepository.get('deviceId')).toBeNull()
  })

  it('passes session and app state failures to the caller', async () => {
    setSqlDriverForTesting(brokenDriver())
    await expect(sessionRepository.count()).rejects.toBeDefined()
    await expect(appStateRepository.get('accountSession')).rejects.toBeDefined()
    expect(useErrorStore().errors).toEqual([])
  })

  it('turns card failures into empty cards and one storage warning per run', async () => {
    const broken = brokenDriver()
    setSqlDriverForTesting(broken)
    const card = { id: 60, interval: 1, repetitions: 0, easeFactor: 2.5, nextReview: 0, totalAttempts: 0, totalCorrect: 0 }
    expect(await cardRepository.load('notes')).toEqual({})
    await cardRepository.save('notes', { 60: card })
    expect(await cardRepository.load('notes')).toEqual({})
    expect(broken.calls).toBe(3) // the opening is retried each time
    const errors = useErrorStore().errors
    expect(errors).toHaveLength(1)
    expect(errors[0]).toMatchObject({ context: 'cards', message: STORAGE_WARNING })
    expect(STORAGE_WARNING).toContain('support@studios.example')
  })
})
