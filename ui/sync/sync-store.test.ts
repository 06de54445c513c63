import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setHostForTesting } from '@/host/index'
import { LAST_EMAIL_KEY, clearSession, saveSession } from './account'
import { getStamp, markDirty } from '@/data/change-stamps'
import { installFakeService, type FakeAnswer, type FakeRequest } from './fake-service.testing'
import { MESSAGES, SYNC_MAX_BYTES, useSyncStore } from './sync-store'
import { nextTick } from 'vue'
import { localReset, makeReset, type SyncSnapshot } from './snapshot'
import { OWNER_KEY, currentHistory, lastRead } from './revisions'
import { setSqlDriverForTesting } from '@/data/db'
import { useProgressStore } from '@/data/progress-store'
import { useSettingsStore } from '@/data/settings-store'
import { openTestDb, type TestDb } from '@/data/testing/sqlite-test-driver'
import { useAchievementsStore } from '@/records/achievements-store'
import { useGameScoresStore } from '@/records/game-scores-store'
import { resetClock, setClockForTesting } from '@/base/clock'
import { useErrorStore } from '@/base/error-store'
import { resetStorageWarningForTesting } from '@/data/storage-warning'

let routes: Record<string, FakeAnswer[]>
let svc: ReturnType<typeof installFakeService>
const puts = () => svc.requests.filter((r) => r.method === 'PUT')

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  clearSession()
  routes = {}
  svc = installFakeService((req: FakeRequest) => routes[`${req.method} ${req.path}`]?.shift() ?? { status: 200, body: {} })
})
afterEach(() => {
  vi.useRealTimers()
  setHostForTesting(null)
})

async function signedIn(enabled = true, email = 'player@example.org') {
  saveSession({ token: 't', email })
  localStorage.setItem('notewarden:sync:enabled', enabled ? '1' : '0')
  const s = useSyncStore()
  await s.init()
  await vi.waitFor(() => expect(s.syncing).toBe(false))
  svc.requests.length = 0
  return s
}

/** A run of 5 notes recorded at `at`, put straight into the database. */
function insertSessionAt(db: TestDb, id: string, at: number): void {
  db.raw
    .prepare("INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date) VALUES (?,'notes','train',1,1,5,1,60,?)")
    .run(id, new Date(at).toISOString())
}

/** A fresh database for each test of the group, with the clock standing at `now`. */
function testDbAt(now: number): { db: TestDb } {
  const t = {} as { db: TestDb }
  beforeEach(() => {
    setClockForTesting({ now: () => now })
    t.db = openTestDb()
    setSqlDriverForTesting(t.db.driver)
  })
  afterEach(() => {
    setSqlDriverForTesting(null)
    resetClock()
    t.db.close()
  })
  return t
}

describe('sync rounds', () => {
  it('the first upload of an account carries revision_read 0 and records success', async () => {
    routes['GET sync'] = [{ status: 404 }]
    const s = await signedIn()
    routes['GET sync'] = [{ status: 404 }]
    await s.doSync({ manual: true })
    expect(puts()).toHaveLength(1)
    expect(puts()[0].body).toMatchObject({ schema_version: 1, revision_read: 0, terms_version: 'privacy-2026-09-01' })
    expect(s.lastSyncedAt).not.toBeNull()
    expect(s.error).toBeNull()
  })

  it('three changes within a minute cause one automatic round, 60 s after the first', async () => {
    vi.useFakeTimers()
    const s = await signedIn()
    markDirty('settings')
    await vi.advanceTimersByTimeAsync(30_000)
    markDirty('audio')
    markDirty('settings')
    await vi.advanceTimersByTimeAsync(29_000)
    expect(svc.requests).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1000)
    await vi.waitFor(() => expect(puts()).toHaveLength(1))
    expect(s.syncing).toBe(false)
  })

  it.each<[string, FakeAnswer[], FakeAnswer[], string | null, string | null, number]>([
    ['a newer schema changes and uploads nothing', [{ status: 200, body: { schema_version: 2, revision: 3, blob: {} } }], [], MESSAGES.newer, null, 0],
    ['two conflicts in a row', [{ status: 404 }], [conflict(), conflict()], MESSAGES.offline, null, 2],
    ['a non-JSON download is offline', [{ status: 200, body: 'oops' }], [], MESSAGES.offline, null, 0],
    ['413 from the service', [{ status: 404 }], [{ status: 413 }], MESSAGES.tooLarge, MESSAGES.tooLarge, 1],
    ['a cloud copy that makes the document too large', [{ status: 200, body: { schema_version: 1, revision: 1, blob: big() } }], [], MESSAGES.tooLarge, MESSAGES.tooLarge, 0],
    ['a malformed cloud copy merges as empty, is repaired, and says so', [{ status: 200, body: { schema_version: 1, revision: 2, blob: { stores: { settings: 'x' } } } }], [{ status: 200 }], MESSAGES.corrected, MESSAGES.corrected, 1],
  ])('%s', async (_n, gets, putAnswers, manualError, autoError, putCount) => {
    const s = await signedIn()
    for (const manual of [true, false]) {
      routes['GET sync'] = [...gets]
      routes['PUT sync'] = [...putAnswers]
      svc.requests.length = 0
      s.error = null
      await s.doSync({ manual })
      expect(s.error).toBe(manual ? manualError : autoError)
      expect(puts()).toHaveLength(putCount)
    }
  })

  it('a conflict merges the other copy and retries with its revision', async () => {
    const s = await signedIn()
    routes['GET sync'] = [{ status: 404 }]
    routes['PUT sync'] = [conflict({ stores: { achievements: { data: { unlocked: { far: 7 }, travelLaps: 0 }, updated_at: 1 } } })]
    await s.doSync()
    expect(puts().map((p) => (p.body as { revision_read: number }).revision_read)).toEqual([0, 9])
    expect((puts()[1].body as { blob: { stores: { achievements: { data: unknown } } } }).blob.stores.achievements.data).toEqual({
      unlocked: { far: 7 },
      travelLaps: 0,
    })
  })

  it('a 401 signs out with the expiry message and keeps sync on', async () => {
    const s = await signedIn()
    routes['GET sync'] = [{ status: 401 }]
    await s.doSync()
    expect(s.session).toBeNull()
    expect(s.enabled).toBe(true)
    expect(s.error).toBe(MESSAGES.expired)
    expect(svc.state.sessionFile).toBeNull()
  })

  it('deleteCloud answered with 401: signed out, the expiry message, sync stays on', async () => {
    const s = await signedIn()
    routes['DELETE sync'] = [{ status: 401 }]
    expect(await s.deleteCloud()).toBe(false)
    expect(s.session).toBeNull()
    expect(s.error).toBe(MESSAGES.deleteExpired)
    expect(s.enabled).toBe(true)
  })
})

describe('a progress reset made here', () => {
  let db: TestDb
  beforeEach(() => {
    db = openTestDb()
    setSqlDriverForTesting(db.driver)
  })
  afterEach(() => {
    setSqlDriverForTesting(null)
    db.close()
  })

  const resetHere = () =>
    makeReset(async () => {
      if (!(await useProgressStore().reset())) return false
      useAchievementsStore().clear()
      useGameScoresStore().clear()
      return true
    })

  it('is recorded in the next uploaded document once its erase has held, and not at all while the database refuses it', async () => {
    const s = await signedIn()
    const stamp = getStamp('progress')
    routes['GET sync'] = [{ status: 404 }]
    db.failWhen = (q) => q.startsWith('BEGIN')
    expect(await resetHere()).toBe(false)
    expect([localReset().at, getStamp('progress')]).toEqual([0, stamp])
    await s.doSync({ manual: true })
    expect((puts()[0].body as { blob: SyncSnapshot }).blob.reset_at ?? 0).toBe(0)

    db.failWhen = null
    expect(await resetHere()).toBe(true)
    routes['GET sync'] = [{ status: 404 }]
    await s.doSync()
    expect((puts()[1].body as { blob: SyncSnapshot }).blob.reset_at).toBe(localReset().at)
    expect(localReset().at).toBeGreaterThan(0)
  })

  it('made while a round downloads: the round applies and uploads nothing from before it', async () => {
    const s = await signedIn()
    await useProgressStore().init()
    await useProgressStore().record({ mode: 'notes', type: 'train', score: 1, accuracy: 1, notesAnswered: 5, difficulty: 1, durationSecs: 5 })
    useAchievementsStore().refresh({ silent: true })
    // What the session unlocked: "First Steps", and more at some hours of the day.
    const held = Object.keys(useAchievementsStore().unlocked)
    expect(held).toContain('first-steps')
    localStorage.setItem('notewarden:sync:lastSyncedAt', '1')
    const before = {
      stores: {
        progress: { data: { totalSessions: 2, totalNotes: 13 }, updated_at: 1 },
        'game-scores': { data: { runs: { blitz: [{ score: 50, peakCombo: 'D', durationSecs: 3, date: '2026-12-14T10:00:00.000Z' }] } }, updated_at: 1 },
        achievements: { data: { unlocked: { 'first-steps': 1 }, travelLaps: 0 }, updated_at: 1 },
      },
    }
    let answer!: (a: { status: number; body?: unknown }) => void
    routes['GET sync'] = [new Promise((r) => (answer = r))]
    const round = s.doSync({ manual: true })
    await vi.waitFor(() => expect(svc.requests).toHaveLength(1))
    expect(await resetHere()).toBe(true)
    answer({ status: 200, body: { schema_version: 1, revision: 3, blob: before } })
    await round
    const p = useProgressStore()
    expect([p.totalSessions, p.totalNotes, useGameScoresStore().runs, useAchievementsStore().unlocked]).toEqual([0, 0, {}, {}])
    const sent = (puts()[0].body as { blob: SyncSnapshot }).blob
    // The reset came before this copy arrived: it names the revision read before, and what
    // this device held then.
    expect(sent).toMatchObject({ reset_id: localReset().id, reset_revision_read: 1, reset_erased: { runs: [], unlocks: held } })
    expect(sent.stores.progress.data).toMatchObject({ totalSessions: 0, totalNotes: 0 })
    expect(sent.stores['game-scores'].data).toEqual({ runs: {} })
    expect(sent.stores.achievements.data).toMatchObject({ unlocked: {} })
  })
})

describe('sign-in', () => {
  it('approved while sync is off: signed in, no round runs', async () => {
    vi.useFakeTimers()
    routes['POST device/start'] = [{ status: 200, body: { device_code: 'd', user_code: 'U', interval: 1 } }]
    routes['POST device/poll'] = [{ status: 200, body: { status: 'ok', token: 'tk' } }]
    const s = useSyncStore()
    await s.init()
    const done = s.signIn()
    await vi.advanceTimersByTimeAsync(500)
    expect(s.pairingStatus).toBe('waiting')
    expect(s.pairing?.userCode).toBe('U')
    await vi.advanceTimersByTimeAsync(1000)
    await done
    expect(s.session?.token).toBe('tk')
    expect(s.pairingStatus).toBe('idle')
    expect(svc.requests.filter((r) => r.path === 'sync')).toHaveLength(0)
  })

  it('no pairing: back to idle with the sign-in message', async () => {
    routes['POST device/start'] = ['network-error']
    const s = useSyncStore()
    await s.signIn()
    expect(s.pairingStatus).toBe('idle')
    expect(s.error).toBe(MESSAGES.signIn)
  })
})

function conflict(blob: unknown = { stores: {} }): FakeAnswer {
  return { status: 409, body: { revision: 9, schema_version: 1, blob } }
}

function big() {
  return { stores: { later: { data: { pad: 'x'.repeat(SYNC_MAX_BYTES) }, updated_at: 1 } } }
}

describe('a cloud copy from outside', () => {
  const NOW = Date.UTC(2026, 11, 14, 12)
  const YEAR = 365 * 86_400_000
  const t = testDbAt(NOW)

  const sent = () => (puts()[puts().length - 1].body as { blob: SyncSnapshot }).blob
  const copy = (blob: unknown) => [{ status: 200, body: { schema_version: 1, revision: 4, blob } }]
  const entry = (data: unknown, updated_at: number) => ({ data, updated_at })

  it('with stamps of 1e308 or a year ahead: taken as the answer time, and said; the reset keeps its time and erases once', async () => {
    const s = await signedIn()
    routes['GET sync'] = copy({
      reset_at: NOW + YEAR,
      stores: { settings: entry({ scoreBpm: 90 }, 1e308), audio: entry({ volume: 0.5 }, NOW + YEAR) },
    })
    await s.doSync()
    expect(s.error).toBe(MESSAGES.corrected)
    expect(useSettingsStore().scoreBpm).toBe(90)
    expect(getStamp('settings')).toBe(NOW)
    expect([localReset().at, sent().reset_at]).toEqual([NOW + YEAR, NOW + YEAR])
    expect(sent().stores.settings.updated_at).toBe(NOW)
    // A run played afterwards is not cleared by that reset at the next round.
    setClockForTesting({ now: () => NOW + 1000 })
    useGameScoresStore().record('blitz', { score: 5, peakCombo: 'D', durationSecs: 3, date: new Date(NOW + 1000).toISOString() })
    useSettingsStore().scoreBpm = 100
    await nextTick()
    routes['GET sync'] = copy(sent())
    await s.doSync()
    expect(s.error).toBeNull()
    expect(useGameScoresStore().bestScore('blitz')).toBe(5)
    expect(useSettingsStore().scoreBpm).toBe(100)
  })

  it('with totals of 1e308 or toString keys: only the valid values are merged', async () => {
    const s = await signedIn()
    routes['GET sync'] = copy({
      stores: {
        progress: entry({ totalNotes: 1e308, totalSessions: 4, personalBests: { toString: 5, notes: 300 } }, NOW - 5),
        achievements: entry(JSON.parse('{"unlocked":{"valueOf":1,"first-steps":20},"travelLaps":0}'), NOW - 5),
      },
    })
    await s.doSync()
    expect(s.error).toBe(MESSAGES.corrected)
    const p = useProgressStore()
    expect([p.totalNotes, p.totalSessions, p.personalBests]).toEqual([0, 4, { notes: 300 }])
    expect(useAchievementsStore().unlocked).toEqual({ 'first-steps': 20 })
    expect(sent().stores.progress.data).toMatchObject({ totalNotes: 0, totalSessions: 4 })
  })

  it('with more unknown unlocks than the limit: refused before anything is applied', async () => {
    const s = await signedIn()
    useAchievementsStore().applySynced({ 'first-steps': 7 })
    const before = { ...localStorage }
    const unlocked = Object.fromEntries(Array.from({ length: 20_000 }, (_, i) => [`bogus-${i}`, 1]))
    routes['GET sync'] = copy({ stores: { achievements: entry({ unlocked, travelLaps: 0 }, NOW) } })
    await s.doSync()
    expect(s.error).toBe(MESSAGES.tooLarge)
    expect(puts()).toHaveLength(0)
    expect({ ...localStorage }).toEqual(before)
    expect(useAchievementsStore().unlockedCount).toBe(1)
  })

  it('unknown achievement ids are carried in the upload but neither applied nor counted', async () => {
    const s = await signedIn()
    routes['GET sync'] = copy({ stores: { achievements: entry({ unlocked: { 'first-steps': 3, 'next-version': 4 } }, NOW) } })
    await s.doSync()
    expect(useAchievementsStore().unlocked).toEqual({ 'first-steps': 3 })
    expect(useAchievementsStore().unlockedCount).toBe(1)
    expect((sent().stores.achievements.data as { unlocked: object }).unlocked).toEqual({ 'first-steps': 3, 'next-version': 4 })
  })

  it('a reset made on another device erases what was recorded here before it, and keeps what came after', async () => {
    const s = await signedIn()
    localStorage.setItem('notewarden:sync:lastSyncedAt', String(NOW - 86_400_000))
    const row = (id: string, date: string) =>
      t.db.raw
        .prepare("INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date) VALUES (?,'notes','train',10,1,12,1,60,?)")
        .run(id, date)
    await useProgressStore().init()
    row('before', new Date(NOW - 7200_000).toISOString())
    row('plain-day-before', '2026-12-13')
    row('after', new Date(NOW - 600_000).toISOString())
    markDirty('progress')
    useAchievementsStore().applySynced({ 'first-steps': NOW - 7200_000 })
    useGameScoresStore().record('blitz', { score: 9, peakCombo: 'D', durationSecs: 3, date: new Date(NOW - 7200_000).toISOString() })
    useGameScoresStore().record('blitz', { score: 4, peakCombo: 'D', durationSecs: 3, date: new Date(NOW - 600_000).toISOString() })
    const resetTime = NOW - 3600_000
    routes['GET sync'] = copy({ reset_at: resetTime, stores: { progress: entry({}, resetTime) } })
    await s.doSync()
    expect(t.db.raw.prepare('SELECT id FROM sessions').all()).toEqual([{ id: 'after' }])
    expect(useProgressStore().totalSessions).toBe(1)
    expect(sent().stores.progress.data).toMatchObject({ totalSessions: 1, totalNotes: 12 })
    expect(useGameScoresStore().runs.blitz.map((r) => r.score)).toEqual([4])
    // the session after the reset earns "First Steps" again, at the time it is seen here
    expect(useAchievementsStore().unlocked['first-steps']).toBe(NOW)
    expect(localReset().at).toBe(resetTime)
  })

  const insertSession = (id: string, at: number) => insertSessionAt(t.db, id, at)
  const sessionIds = () => (t.db.raw.prepare('SELECT id FROM sessions ORDER BY id').all() as { id: string }[]).map((r) => r.id)
  const blitz = (score: number, at: number) =>
    useGameScoresStore().record('blitz', { score, peakCombo: 'D', durationSecs: 3, date: new Date(at).toISOString() })
  const blitzScores = () => (useGameScoresStore().runs.blitz ?? []).map((r) => r.score)

  it('a device that never synced keeps its whole history in every section when it meets an older reset', async () => {
    const s = await signedIn()
    localStorage.removeItem('notewarden:sync:lastSyncedAt')
    insertSession('mine', NOW - 7200_000)
    await useProgressStore().init()
    blitz(9, NOW - 7200_000)
    useAchievementsStore().applySynced({ 'first-steps': NOW - 7200_000 })
    routes['GET sync'] = copy({ reset_at: NOW - 3600_000, reset_id: 'r1', stores: {} })
    await s.doSync()
    expect(sessionIds()).toEqual(['mine'])
    expect(blitzScores()).toEqual([9])
    expect(useAchievementsStore().unlocked).toEqual({ 'first-steps': NOW - 7200_000 })
    expect(sent()).toMatchObject({ reset_at: NOW - 3600_000, reset_id: 'r1' })
    expect(sent().stores['game-scores'].data).toEqual({ runs: { blitz: [expect.objectContaining({ score: 9 })] } })
    expect(sent().stores.progress.data).toMatchObject({ totalSessions: 1, totalNotes: 5 })
  })

  it.each([
    ['a year ahead', NOW + YEAR],
    ['within the clock allowance', NOW + 60_000],
  ])('a reset stamped %s is taken in once; what is played after it stays', async (_n, stamp) => {
    const s = await signedIn()
    localStorage.setItem('notewarden:sync:lastSyncedAt', String(NOW - 86_400_000))
    insertSession('before', NOW - 1000)
    await useProgressStore().init()
    blitz(9, NOW - 1000)
    const fromFastClock = { reset_at: stamp, reset_id: 'r1', stores: {} }
    routes['GET sync'] = copy(fromFastClock)
    await s.doSync()
    expect(sessionIds()).toEqual([])
    expect(blitzScores()).toEqual([])
    expect([sent().reset_at, sent().reset_id]).toEqual([stamp, 'r1'])

    // Played half a second after the round; then the device of the reset uploads it again
    // with another time, and this device's own copy comes back.
    setClockForTesting({ now: () => NOW + 500 })
    await useProgressStore().record({ mode: 'notes', type: 'train', score: 1, accuracy: 1, notesAnswered: 6, difficulty: 1, durationSecs: 5 })
    blitz(4, NOW + 500)
    for (const again of [fromFastClock, { ...fromFastClock, reset_at: NOW + 30_000 }, sent()]) {
      routes['GET sync'] = copy(again)
      await s.doSync()
      expect(sessionIds()).toHaveLength(1)
      expect(blitzScores()).toEqual([4])
      expect(useProgressStore().totalNotes).toBe(6)
      expect(sent().reset_id).toBe('r1')
    }
  })

  it('a reset copy without an id, from a device whose clock is ahead, erases once while it comes back every round', async () => {
    const s = await signedIn()
    localStorage.setItem('notewarden:sync:lastSyncedAt', String(NOW - 86_400_000))
    insertSession('before', NOW - 1000)
    await useProgressStore().init()
    const old = { reset_at: NOW + 600_000, stores: {} }
    routes['GET sync'] = copy(old)
    await s.doSync()
    expect(sessionIds()).toEqual([])
    setClockForTesting({ now: () => NOW + 500 })
    const after = await useProgressStore().record({ mode: 'notes', type: 'train', score: 1, accuracy: 1, notesAnswered: 6, difficulty: 1, durationSecs: 5 })
    blitz(4, NOW + 500)
    for (let round = 1; round <= 3; round++) {
      setClockForTesting({ now: () => NOW + round * 1000 })
      routes['GET sync'] = copy(old)
      await s.doSync()
      expect(sessionIds()).toEqual([after])
      expect(blitzScores()).toEqual([4])
    }
  })

  it('a reset whose erase the database refuses is not taken: said at every round, not uploaded, tried again next round', async () => {
    resetStorageWarningForTesting()
    const s = await signedIn()
    localStorage.setItem('notewarden:sync:lastSyncedAt', String(NOW - 86_400_000))
    insertSession('before', NOW - 7200_000)
    t.db.raw.prepare("INSERT INTO note_attempts (id,session_id,note,clef,correct,first_try,response_ms,date) VALUES ('a1','before',60,'treble',1,1,500,?)").run(new Date(NOW - 7200_000).toISOString())
    await useProgressStore().init()
    blitz(7, NOW - 600_000)
    const reset = { reset_at: NOW - 3600_000, reset_id: 'r1', stores: {} }
    t.db.failWhen = (q) => q.startsWith('DELETE FROM sessions')
    for (const manual of [true, false]) {
      routes['GET sync'] = copy(reset)
      s.error = null
      await s.doSync({ manual })
      expect(s.error).toBe(MESSAGES.resetWaits)
    }
    // The erase is one transaction: its first delete went back with the refused second.
    expect(sessionIds()).toEqual(['before'])
    expect(t.db.raw.prepare("SELECT COUNT(*) AS n FROM note_attempts WHERE session_id = 'before'").get()).toEqual({ n: 1 })
    expect(MESSAGES.resetWaits).toMatch(/^A progress reset from another device could not be applied yet/)
    expect(puts()).toHaveLength(0)
    expect(localReset().at).toBe(0)
    expect(localStorage.getItem('notewarden:sync:lastSyncedAt')).toBe(String(NOW - 86_400_000))
    expect(useErrorStore().errors.map((e) => e.message)).toEqual([MESSAGES.resetWaits, MESSAGES.resetWaits])
    // Played meanwhile, and kept through the retry.
    const after = await useProgressStore().record({ mode: 'notes', type: 'train', score: 1, accuracy: 1, notesAnswered: 6, difficulty: 1, durationSecs: 5 })
    t.db.failWhen = null
    routes['GET sync'] = copy(reset)
    await s.doSync()
    expect(s.error).toBeNull()
    expect(sessionIds()).toEqual([after])
    expect(blitzScores()).toEqual([7])
    expect(localReset().at).toBe(NOW - 3600_000)
    expect(sent().stores.progress.data).toMatchObject({ totalSessions: 1, totalNotes: 6 })
  })
})

describe('what this device keeps of the account', () => {
  const NOW = Date.UTC(2026, 11, 14, 12)
  const t = testDbAt(NOW)

  const sent = () => (puts()[puts().length - 1].body as { blob: SyncSnapshot }).blob
  const copy = (revision: number, blob: object): FakeAnswer[] => [{ status: 200, body: { schema_version: 1, revision, blob } }]
  const insertSession = (id: string, at: number) => insertSessionAt(t.db, id, at)
  const sessionIds = () => (t.db.raw.prepare('SELECT id FROM sessions').all() as { id: string }[]).map((r) => r.id)

  it.each<[string, () => FakeAnswer[], number, string | null]>([
    // [case, the next download, the revision read after the round's upload, the run its upload names (null: a new one)]
    ['the copy is gone', () => [{ status: 404 }], 1, null],
    ['a copy of another run of revisions', () => copy(2, { history_id: 'another-run', stores: {} }), 3, 'another-run'],
  ])('%s: the service counts anew, so nothing read before counts and the reset taken in comes before the new run', async (_n, next, readAfter, run) => {
    const s = await signedIn()
    const firstRun = currentHistory()!
    expect(firstRun).toBeTruthy()
    routes['GET sync'] = copy(11, { history_id: firstRun, reset_at: NOW - 1000, reset_id: 'r', reset_revision_read: 10, stores: {} })
    await s.doSync()
    expect([localReset().revisionRead, lastRead().revision]).toEqual([10, 12])

    routes['GET sync'] = next()
    await s.doSync()
    expect(s.error).toBeNull()
    expect(sent()).toMatchObject({ reset_id: 'r' })
    expect(sent().reset_revision_read).toBeUndefined()
    expect(sent().history_id).toEqual(run ?? expect.not.stringMatching(firstRun))
    expect(lastRead().revision).toBe(readAfter)
    const resetHere = await makeReset(async () => true)
    expect([resetHere, localReset().revisionRead]).toEqual([true, readAfter])
  })

  it('an upload stored as the first revision of a new run (the copy was deleted meanwhile): nothing read before counts, and the copy goes up again under a name of its own', async () => {
    const s = await signedIn()
    routes['GET sync'] = copy(8, { history_id: 'old-run', reset_at: NOW - 1000, reset_id: 'r', reset_revision_read: 7, stores: {} })
    routes['PUT sync'] = [{ status: 200, body: { revision: 1 } }, { status: 200, body: { revision: 2 } }]
    await s.doSync()
    expect(s.error).toBeNull()
    const uploads = puts().map((p) => p.body as { revision_read: number; blob: SyncSnapshot })
    expect(uploads.map((p) => [p.revision_read, p.blob.history_id === 'old-run'])).toEqual([[8, true], [1, false]])
    expect([lastRead().revision, currentHistory()]).toEqual([2, uploads[1].blob.history_id])
    // The reset taken in comes before every revision of the new run.
    expect([localReset().id, localReset().revisionRead, sent().reset_revision_read]).toEqual(['r', 0, undefined])
  })

  it.each<[string, string | null, string[]]>([
    // [case, the owner stored for the records ('' for none), the sessions left once a reset arrives]
    ['kept for this account: the reset erases what it came after', null, []],
    ['kept before they named an account: taken as this account’s, as synced as they were', '', []],
    ['of another account: this device joins as one that never synced', JSON.stringify({ account: 'other@example.org', history: null, synced: true }), ['mine']],
  ])('records %s', async (_n, owner, left) => {
    const s = await signedIn(true, 'x@example.org')
    if (owner === '') localStorage.removeItem(OWNER_KEY)
    else if (owner !== null) localStorage.setItem(OWNER_KEY, owner)
    insertSession('mine', NOW - 7200_000)
    await useProgressStore().init()
    routes['GET sync'] = copy(5, { reset_at: NOW - 3600_000, reset_id: 'r', reset_revision_read: 1, stores: {} })
    await s.doSync()
    expect(sessionIds()).toEqual(left)
    expect(localReset().id).toBe('r')
  })

  /** Settings › Account › Sign in, approved; the service's answers to "whose session is this" are `me`. */
  async function signInWith(s: ReturnType<typeof useSyncStore>, ...me: FakeAnswer[]): Promise<void> {
    routes['POST device/start'] = [{ status: 200, body: { device_code: 'd', user_code: 'U', interval: 0.001 } }]
    routes['POST device/poll'] = [{ status: 200, body: { status: 'ok', token: 'tk' } }]
    routes['GET me'] = me
    await s.signIn()
  }
  const whoIs = (email: string): FakeAnswer => ({ status: 200, body: { email } })

  /** Signed in to x and synced, then the session expires and the player resets here: answers the reset's id. */
  async function expiredThenReset(s: ReturnType<typeof useSyncStore>): Promise<string> {
    routes['GET sync'] = [{ status: 401 }]
    await s.doSync()
    expect(s.session).toBeNull()
    await makeReset(async () => true) // "Progress cleared" while signed out
    return localReset().id
  }

  it.each<[string, FakeAnswer, boolean, boolean]>([
    // [case, the answer to "whose session is this" at the sign-in, whether the records name an account, whether they and the reset made while signed out are kept]
    ['the same account', whoIs('x@example.org'), true, true],
    ['the same account, its e-mail in other letters', whoIs(' X@Example.ORG'), true, true],
    ['an account the sign-in could not name ("me" failed)', { status: 503 }, true, true],
    ['another account', whoIs('y@example.org'), true, false],
    ['the account signed in to last, records from before they named one', whoIs('X@example.org'), false, true],
    ['another account, records from before they named one', whoIs('y@example.org'), false, false],
  ])('signed in again after the session expired, to %s', async (_n, me, named, kept) => {
    const s = await signedIn(true, 'x@example.org')
    localStorage.setItem(LAST_EMAIL_KEY, 'x@example.org')
    expect(lastRead().revision).toBeGreaterThan(0)
    const reset = await expiredThenReset(s)
    if (!named) localStorage.removeItem(OWNER_KEY)
    s.setEnabled(false) // no round after the sign-in, to look at the records it left
    await signInWith(s, me)
    expect(s.session).not.toBeNull()
    expect([lastRead().revision > 0, localReset().id === reset]).toEqual([kept, kept])
  })

  it.each<[string, FakeAnswer, string | null, boolean, number]>([
    // [case, the answer to "me" at the round after the sign-in, the session's e-mail then, whether the reset made while signed out goes on, uploads]
    ['the same account, in other letters', whoIs('X@Example.org'), 'X@Example.org', true, 1],
    ['another account', whoIs('y@example.org'), 'y@example.org', false, 1],
    ['none again: the round waits and changes nothing', { status: 503 }, null, true, 0],
    ['an account the service knows no e-mail for: it syncs, by the empty name', { status: 200, body: { email: null } }, null, false, 1],
  ])('an e-mail the sign-in could not learn is asked at the next round, which decides: %s', async (_n, me, email, kept, uploads) => {
    const s = await signedIn(true, 'x@example.org')
    const reset = await expiredThenReset(s)
    svc.requests.length = 0
    routes['GET sync'] = [{ status: 404 }]
    await signInWith(s, { status: 503 }, me)
    await vi.waitFor(() => expect(s.syncing).toBe(false))
    expect(s.session?.email ?? null).toBe(email)
    expect(localReset().id === reset).toBe(kept)
    expect(puts().map((p) => (p.body as { blob: SyncSnapshot }).blob.reset_id === reset)).toEqual(Array(uploads).fill(kept))
  })

  it.each([
    ['another account', 'y@example.org'],
    ['the same account again', 'x@example.org'],
  ])('with local storage refusing writes, signed out and into %s: its reset is recorded beside the sessions here, and nothing kept before the sign-out is used', async (_n, email) => {
    const s = await signedIn(true, 'x@example.org')
    const xRun = currentHistory()
    expect([s.lastSyncedAt !== null, lastRead().revision > 0, xRun !== null]).toEqual([true, true, true]) // synced with x
    insertSession('mine', NOW - 7200_000)
    await useProgressStore().init()
    const refused = vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError')
    })
    try {
      await s.signOut()
      const older = { reset_at: NOW - 3600_000, reset_id: 'r', reset_revision_read: 1, stores: {} }
      routes['GET sync'] = [...copy(5, older), ...copy(6, older)]
      await signInWith(s, whoIs(email))
      await vi.waitFor(() => expect(s.syncing).toBe(false))
      await s.doSync() // and at the next round too
      expect(puts().map((p) => (p.body as { revision_read: number }).revision_read)).toEqual([5, 6])
      expect(sessionIds()).toEqual(['mine'])
      // Its uploads do not name the account's run as the records from before the sign-out did.
      expect(sent().history_id).not.toBe(xRun)
    } finally {
      refused.mockRestore()
    }
  })
})
