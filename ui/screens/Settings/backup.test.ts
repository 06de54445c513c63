import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { getDb, setSqlDriverForTesting } from '@/data/db'
import { LEGACY_PROGRESS_KEY, useProgressStore } from '@/data/progress-store'
import { brokenDriver, openTestDb, type TestDb } from '@/data/testing/sqlite-test-driver'
import { resetStorageWarningForTesting } from '@/data/storage-warning'
import { open, save } from '@/host/dialog'
import { readTextFile, writeTextFile } from '@/host/fs'
import { useAchievementsStore } from '@/records/achievements-store'
import { resetClock, setClockForTesting } from '@/base/clock'
import { useErrorStore } from '@/base/error-store'
import { clearDirtyMarksForTesting, dirtyMarksForTesting } from '@/data/change-stamps'
import {
  BACKUP_FILTERS,
  MAX_BACKUP_BYTES,
  exceedsUtf8Bytes,
  exportBackup,
  importBackup,
  validateBackup,
  type BackupDocument,
} from './backup'
import { importedMessage, useBackupActions } from './backup-actions'
import { GAME_SCORES_KEY } from '@/records/game-scores-store'
import { mergeGameRuns } from '@/sync/merge'

vi.mock('@/host/dialog', () => ({ open: vi.fn(), save: vi.fn() }))
vi.mock('@/host/fs', () => ({ readTextFile: vi.fn(), writeTextFile: vi.fn() }))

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
  t = openTestDb()
  setSqlDriverForTesting(t.driver)
  vi.mocked(open).mockReset()
  vi.mocked(save).mockReset()
  vi.mocked(readTextFile).mockReset()
  vi.mocked(writeTextFile).mockReset().mockResolvedValue(undefined)
})

afterEach(() => {
  setSqlDriverForTesting(null)
  resetClock()
  t.close()
  vi.restoreAllMocks()
})

const SESSION = {
  id: 's1', mode: 'notes', type: 'train', score: 120, accuracy: 0.9, notesAnswered: 10, difficulty: 1,
  durationSecs: 60, date: '2026-12-01T10:00:00.000Z', clef: 'treble', notePool: null, displayMode: 'staff',
}
const ATTEMPT = {
  id: 'a1', sessionId: 's1', note: 60, clef: 'treble', correct: true, firstTry: false, responseMs: 900,
  date: '2026-12-01T10:00:00.000Z',
}

function doc(data: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    format: 'notewarden-export',
    version: 1,
    exportedAt: '2026-12-15T02:30:00.000Z',
    data: {
      sessions: [SESSION],
      noteAttempts: [ATTEMPT],
      achievements: { unlocked: { 'first-steps': 1000 }, travelLaps: 2 },
      gameScores: { runs: { blitz: [{ score: 50, peakCombo: 'B', durationSecs: 40, date: '2026-12-01T10:00:00.000Z' }] } },
      progress: { personalBests: { notes: 900 }, skillBests: {}, longestStreak: 3, totalSessions: 1, totalNotes: 10, totalPracticeSecs: 60 },
      ...data,
    },
  }
}

const rows = (table: string) => t.raw.prepare(`SELECT * FROM ${table} ORDER BY id`).all()

async function importText(text: string) {
  vi.mocked(open).mockResolvedValue('/picked/backup.json')
  vi.mocked(readTextFile).mockResolvedValue(text)
  return importBackup()
}

describe('validateBackup', () => {
  const d = doc().data as Record<string, unknown>
  const cases: [string, unknown, string][] = [
    ['a list', [], 'not a JSON object'],
    ['null', null, 'not a JSON object'],
    ['another format', { ...doc(), format: 'other' }, 'not a Notewarden backup file'],
    ['version 2', { ...doc(), version: 2 }, 'unsupported backup version (2)'],
    ['version as text', { ...doc(), version: '1' }, 'unsupported backup version (1)'],
    ['no version', { format: 'notewarden-export', data: d }, 'unsupported backup version (undefined)'],
    ['no data', { ...doc(), data: [] }, 'backup has no data section'],
    ['sessions not a list', doc({ sessions: {} }), 'sessions is not a list'],
    ['attempts not a list', doc({ noteAttempts: 'x' }), 'noteAttempts is not a list'],
    ['session type practice', doc({ sessions: [{ ...SESSION, type: 'practice' }] }), 'a session row is malformed'],
    ['score as text', doc({ sessions: [{ ...SESSION, score: '120' }] }), 'a session row is malformed'],
    ['huge score', doc({ sessions: [{ ...SESSION, score: 1e300 }] }), 'a session row is malformed'],
    ['empty id', doc({ sessions: [{ ...SESSION, id: '' }] }), 'a session row is malformed'],
    ['date not a date', doc({ sessions: [{ ...SESSION, date: "'); DROP TABLE sessions;--" }] }), 'a session row is malformed'],
    ['date a bare number', doc({ sessions: [{ ...SESSION, date: '1' }] }), 'a session row is malformed'],
    ['run date loose', doc({ gameScores: { runs: { blitz: [{ score: 1, peakCombo: 'D', durationSecs: 1, date: 'x 5' }] } } }), 'game scores section is malformed'],
    ['note out of range', doc({ noteAttempts: [{ ...ATTEMPT, note: 128 }] }), 'a note attempt row is malformed'],
    ['note fraction', doc({ noteAttempts: [{ ...ATTEMPT, note: 60.5 }] }), 'a note attempt row is malformed'],
    ['correct as 1', doc({ noteAttempts: [{ ...ATTEMPT, correct: 1 }] }), 'a note attempt row is malformed'],
    ['a day February lacks', doc({ sessions: [{ ...SESSION, date: '2026-02-30T10:00:00.000Z' }] }), 'a session row is malformed'],
    ['a day April lacks', doc({ noteAttempts: [{ ...ATTEMPT, date: '2026-04-31' }] }), 'a note attempt row is malformed'],
    ['hour 24', doc({ sessions: [{ ...SESSION, date: '2026-12-01T24:00:00Z' }] }), 'a session row is malformed'],
    ['a game run on 2026-02-31', doc({ gameScores: { runs: { blitz: [{ score: 1, peakCombo: 'D', durationSecs: 1, date: '2026-02-31T08:00:00.000Z' }] } } }), 'game scores section is malformed'],
    ['a toString unlock', doc({ achievements: { unlocked: { toString: 5 }, travelLaps: 0 } }), 'achievements section is malformed'],
    ['a valueOf best', doc({ progress: { personalBests: { valueOf: 5 } } }), 'progress section is malformed'],
    ['a hasOwnProperty game', doc({ gameScores: { runs: { hasOwnProperty: [] } } }), 'game scores section is malformed'],
    ['totals of 1e308', doc({ progress: { totalNotes: 1e308 } }), 'progress section is malformed'],
    ['too many unlocks', doc({ achievements: { unlocked: Object.fromEntries(Array.from({ length: 10_001 }, (_, i) => [`x${i}`, 1])) } }), 'achievements section is malformed'],
    ['unlock time as text', doc({ achievements: { unlocked: { a: '1' }, travelLaps: 0 } }), 'achievements section is malformed'],
    ['prototype key', doc({ achievements: JSON.parse('{"unlocked":{"__proto__":1},"travelLaps":0}') }), 'achievements section is malformed'],
    ['runs a list', doc({ gameScores: { runs: [] } }), 'game scores section is malformed'],
    ['run rank unknown', doc({ gameScores: { runs: { blitz: [{ score: 1, peakCombo: 'Z', durationSecs: 1, date: SESSION.date }] } } }), 'game scores section is malformed'],
    ['progress missing', doc({ progress: undefined }), 'progress section is malformed'],
    ['totals negative', doc({ progress: { personalBests: {}, skillBests: {}, longestStreak: -1, totalSessions: 0, totalNotes: 0, totalPracticeSecs: 0 } }), 'progress section is malformed'],
  ]
  it.each(cases)('refuses %s', (_name, value, reason) => {
    expect(validateBackup(value)).toEqual({ ok: false, reason })
  })

  it('passes optional fields left out, empty lists and unknown keys', () => {
    const { displayMode: _d, clef: _c, ...bare } = SESSION
    expect(validateBackup(doc({ sessions: [bare], noteAttempts: [ATTEMPT], extra: 1 })).ok).toBe(true)
    expect(validateBackup(doc({ sessions: [], noteAttempts: [] })).ok).toBe(true)
    expect(validateBackup({ ...doc(), exportedAt: 'whenever' }).ok).toBe(true)
  })

  it.each([
    ['plain-day dates', doc({ sessions: [{ ...SESSION, date: '2026-12-14' }], noteAttempts: [{ ...ATTEMPT, date: '2024-02-29' }] })],
    ['dates with an offset and no seconds', doc({ sessions: [{ ...SESSION, date: '2026-12-14T23:59+05:30' }] })],
    ['an empty progress section', doc({ progress: {} })],
    ['achievements without laps', doc({ achievements: { unlocked: {} } })],
    ['duplicate session and attempt ids', doc({ sessions: [SESSION, { ...SESSION, mode: 'other' }], noteAttempts: [ATTEMPT, ATTEMPT] })],
  ])('accepts %s', (_name, value) => {
    expect(validateBackup(value).ok).toBe(true)
  })
})

describe('export', () => {
  it('writes every session and attempt and the store sections under the UTC date name', async () => {
    await importText(JSON.stringify(doc()))
    vi.mocked(save).mockResolvedValue('/picked/out.json')
    expect(await exportBackup()).toEqual({ status: 'saved', path: '/picked/out.json' })
    expect(save).toHaveBeenCalledWith({ defaultPath: 'notewarden-backup-2026-12-15.json', filters: BACKUP_FILTERS })
    const [, text] = vi.mocked(writeTextFile).mock.calls[0]
    const written = JSON.parse(text) as BackupDocument
    expect(text).toBe(JSON.stringify(written, null, 2))
    expect(Object.keys(written)).toEqual(['format', 'version', 'exportedAt', 'data'])
    expect(written.exportedAt).toBe('2026-12-15T02:30:00.000Z')
    expect(Object.keys(written.data)).toEqual(['sessions', 'noteAttempts', 'achievements', 'gameScores', 'progress'])
    expect(written.data.sessions).toEqual([SESSION])
    expect(written.data.noteAttempts).toEqual([ATTEMPT])
    // (the import's silent refresh may add what the history earns)
    expect(written.data.achievements).toEqual({ unlocked: expect.objectContaining({ 'first-steps': 1000 }), travelLaps: 2 })
    expect(written.data.gameScores.runs.blitz).toHaveLength(1)
    expect(written.data.progress.totalSessions).toBe(1)
  })

  it('carries the local session list when the database is unavailable, and writes nothing when cancelled', async () => {
    localStorage.setItem(LEGACY_PROGRESS_KEY, JSON.stringify([SESSION]))
    setSqlDriverForTesting(brokenDriver())
    vi.mocked(save).mockResolvedValue(null)
    expect(await exportBackup()).toEqual({ status: 'cancelled' })
    expect(writeTextFile).not.toHaveBeenCalled()
    vi.mocked(save).mockResolvedValue('/p.json')
    await exportBackup()
    const written = JSON.parse(vi.mocked(writeTextFile).mock.calls[0][1]) as BackupDocument
    expect(written.data.sessions.map((s) => s.id)).toEqual(['s1'])
    expect(written.data.noteAttempts).toEqual([])
  })
})

describe('import', () => {
  it('adds what is missing, with bound values, and nothing the second time', async () => {
    expect(await importText(JSON.stringify(doc()))).toEqual({
      status: 'imported',
      summary: { sessionsAdded: 1, attemptsAdded: 1, historyDurable: true },
    })
    expect(rows('sessions')).toEqual([
      expect.objectContaining({ id: 's1', mode: 'notes', score: 120, extended_range: null, note_pool: null, display_mode: 'staff' }),
    ])
    expect(rows('note_attempts')).toEqual([
      expect.objectContaining({ id: 'a1', session_id: 's1', correct: 1, first_try: 0, display_mode: null }),
    ])
    expect(t.log.filter((q) => q.startsWith('INSERT OR IGNORE')).every((q) => !q.includes("'"))).toBe(true)
    expect(useProgressStore().sessions.map((s) => s.id)).toEqual(['s1'])
    expect(dirtyMarksForTesting()).toEqual(expect.arrayContaining(['achievements', 'game-scores', 'progress']))

    const before = { s: rows('sessions'), a: rows('note_attempts'), runs: localStorage.getItem(GAME_SCORES_KEY) }
    expect(await importText(JSON.stringify(doc()))).toEqual({
      status: 'imported',
      summary: { sessionsAdded: 0, attemptsAdded: 0, historyDurable: true },
    })
    expect({ s: rows('sessions'), a: rows('note_attempts'), runs: localStorage.getItem(GAME_SCORES_KEY) }).toEqual(before)
  })

  it('merges the store sections: earlier unlocks, the union of runs, larger aggregates', async () => {
    // stored before any store reads it
    localStorage.setItem(GAME_SCORES_KEY, JSON.stringify({ blitz: [{ score: 80, peakCombo: 'A', durationSecs: 30, date: '2026-11-01T00:00:00.000Z' }] }))
    useAchievementsStore().applySynced({ 'first-steps': 5000, 'test-subject': 7 })
    localStorage.setItem('notewarden:travelLaps', '5')
    // A reset made here earlier does not clear what the player chose to restore.
    localStorage.setItem('notewarden:sync:resetAt', '100')
    localStorage.setItem('notewarden:sync:resetId', 'r1')
    await importText(JSON.stringify(doc()))
    expect(useAchievementsStore().unlocked).toMatchObject({ 'first-steps': 1000, 'test-subject': 7 })
    expect(JSON.parse(localStorage.getItem(GAME_SCORES_KEY)!).blitz.map((r: { score: number }) => r.score)).toEqual([80, 50])
    expect(localStorage.getItem('notewarden:travelLaps')).toBe('5')
    expect(useProgressStore().personalBests.notes).toBe(900)
  })

  it('keeps the first of two rows with one id, and the newest 120 daily-challenge lists as sync does', async () => {
    const run = { score: 10, peakCombo: 'D', durationSecs: 5, date: '2026-01-01T00:00:00.000Z' }
    const runs: Record<string, unknown[]> = {}
    for (let i = 0; i < 130; i++) runs[`daily-2026${String(1000 + i).slice(1)}`] = [run]
    const summary = await importText(
      JSON.stringify(doc({ sessions: [SESSION, { ...SESSION, mode: 'other' }], noteAttempts: [ATTEMPT, ATTEMPT], gameScores: { runs } })),
    )
    expect(summary).toEqual({ status: 'imported', summary: { sessionsAdded: 1, attemptsAdded: 1, historyDurable: true } })
    expect(rows('sessions')).toEqual([expect.objectContaining({ id: 's1', mode: 'notes' })])
    const kept = Object.keys(JSON.parse(localStorage.getItem(GAME_SCORES_KEY)!)).sort()
    expect(kept).toHaveLength(120)
    expect(kept[0]).toBe('daily-2026010')
  })

  it('unlocks silently, with no toast queued, and leaves unknown achievement ids out', async () => {
    const unlocked = { 'first-steps': 1000, 'from-a-newer-version': 2000 }
    await importText(JSON.stringify(doc({ achievements: { unlocked } })))
    const a = useAchievementsStore()
    expect(a.unlocked).toMatchObject({ 'first-steps': 1000 })
    expect(a.isUnlocked('from-a-newer-version')).toBe(false)
    expect(a.queue).toEqual([])
  })

  it('keeps the sessions in local storage when the database refuses them', async () => {
    t.failWhen = (q) => q.startsWith('INSERT OR IGNORE INTO sessions')
    const r = await importText(JSON.stringify(doc()))
    expect(r).toEqual({ status: 'imported', summary: { sessionsAdded: 1, attemptsAdded: 0, historyDurable: false } })
    // kept in the copy of runs waiting for the database, which the store's start then writes
    const waiting = JSON.parse(localStorage.getItem(LEGACY_PROGRESS_KEY) ?? '[]').map((s: { id: string }) => s.id)
    const stored = (rows('sessions') as { id: string }[]).map((s) => s.id)
    expect([...waiting, ...stored]).toContain('s1')
  })

  it('refuses a damaged file whole and changes nothing', async () => {
    await importText(JSON.stringify(doc()))
    const before = { s: rows('sessions'), a: rows('note_attempts'), ls: { ...localStorage } }
    const bad = doc({ sessions: [{ ...SESSION, id: 'new' }], noteAttempts: [{ ...ATTEMPT, id: 'n2', note: '60' }] })
    expect(await importText(JSON.stringify(bad))).toEqual({ status: 'invalid', reason: 'a note attempt row is malformed' })
    expect(await importText('{"format": "notewarden-export",')).toEqual({ status: 'invalid', reason: 'not a JSON file' })
    // counted in bytes: fewer characters than the limit, each of three bytes
    for (const text of [' '.repeat(MAX_BACKUP_BYTES + 1), '♯'.repeat(MAX_BACKUP_BYTES / 3 + 1)])
      expect(await importText(text)).toEqual({ status: 'invalid', reason: 'the file is too large (over 40 MB)' })
    expect({ s: rows('sessions'), a: rows('note_attempts'), ls: { ...localStorage } }).toEqual(before)
  })

  it('does nothing when the dialog is cancelled', async () => {
    vi.mocked(open).mockResolvedValue(null)
    expect(await importBackup()).toEqual({ status: 'cancelled' })
    expect(readTextFile).not.toHaveBeenCalled()
  })
})

describe('exceedsUtf8Bytes', () => {
  it('counts one-, two-, three- and four-byte characters', () => {
    const cases: [string, number, boolean][] = [
      ['a', 1, false], ['ab', 1, true], ['é', 2, false], ['é', 1, true], ['♯', 3, false], ['♯♯', 5, true],
      ['🎹', 4, false], ['🎹', 3, true], ['a🎹é', 7, false], ['a🎹é', 6, true],
    ]
    for (const [text, limit, over] of cases) expect(exceedsUtf8Bytes(text, limit), `${text} ${limit}`).toBe(over)
  })
})

describe('game runs merge', () => {
  it('drops duplicates, orders by score then date then duration, keeps 20', () => {
    const run = (score: number, date = '2026-01-01', durationSecs = 10) => ({ score, peakCombo: 'D', durationSecs, date })
    const local = [run(5), run(5, '2025-12-31'), ...Array.from({ length: 15 }, (_, i) => run(100 + i))]
    const other = [run(5), run(5, '2025-12-31', 5), ...Array.from({ length: 10 }, (_, i) => run(200 + i))]
    const merged = mergeGameRuns(local, other)
    expect(merged).toHaveLength(20)
    expect(merged[0].score).toBe(209)
    expect(mergeGameRuns([run(5), run(5, '2025-12-31'), run(5, '2025-12-31', 5)], [run(5)])).toEqual([
      run(5, '2025-12-31', 5),
      run(5, '2025-12-31'),
      run(5),
    ])
  })
})

describe('the Data section actions', () => {
  it('words the import counts', () => {
    expect(importedMessage(1, 1, true)).toBe('Import complete: 1 new session and 1 new note record added.')
    expect(importedMessage(0, 0, true)).toBe('Import complete: 0 new sessions and 0 new note records added.')
    expect(importedMessage(2, 0, false)).toBe(
      'Import complete: 2 new sessions and 0 new note records added. Heads up: the local database is unavailable, so restored history sits in temporary storage for now.',
    )
  })

  it('shows the outcome, reports failures to the error store and is never left busy', async () => {
    const exportBackupFn = vi.fn()
    const importBackupFn = vi.fn()
    const a = useBackupActions({ exportBackup: exportBackupFn, importBackup: importBackupFn })
    importBackupFn.mockResolvedValueOnce({ status: 'invalid', reason: 'not a JSON file' })
    await a.runImport()
    expect([a.status.value, a.isError.value, a.busy.value]).toEqual(["That file didn't import: not a JSON file.", true, false])
    importBackupFn.mockResolvedValueOnce({ status: 'cancelled' })
    await a.runImport()
    expect([a.status.value, a.isError.value]).toEqual(['', false])
    importBackupFn.mockRejectedValueOnce('could not read /x: no such file')
    await a.runImport()
    expect(a.status.value).toBe("Couldn't read that file. If it is a Notewarden backup, email support@studios.example.")
    exportBackupFn.mockRejectedValueOnce('could not write')
    await a.runExport()
    expect([a.status.value, a.isError.value, a.busy.value]).toEqual(["Couldn't save the backup. Try a different folder.", true, false])
    expect(useErrorStore().errors.map((e) => e.context)).toEqual(['backup', 'backup'])
    exportBackupFn.mockResolvedValueOnce({ status: 'saved', path: '/x' })
    await a.runExport()
    expect([a.status.value, a.isError.value]).toEqual(['Backup saved. Keep the file somewhere safe.', false])
  })
})
