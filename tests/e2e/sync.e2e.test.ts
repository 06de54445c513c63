// Account sign-in by device pairing and cloud sync, with two instances of the program (separate
// homes) against one local stand-in of the service. The test build sends requests for the
// production service origin to the stand-in (NOTEWARDEN_TEST_SERVICE_ORIGIN) and trusts its
// certificate (NOTEWARDEN_TEST_CA); the page's code and the host's scope check are unchanged.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startStandIn, type Scripted, type StandIn } from './account-stand-in'
import { launchApp, screenshot, type AppRun } from './harness'
import { askToReset, clickText, dbPath, inStore, lockDatabaseFile, openGamesHub, skipOnboarding, sqlRows, tryClickText } from './page-actions'

const EMAIL = 'player@example.org'

interface SyncView {
  session: { token: string; email: string | null } | null
  pairing: { userCode: string } | null
  pairingStatus: string
  enabled: boolean
  error: string | null
  lastSyncedAt: number | null
}

const PINIA = `(document.querySelector('#app')).__vue_app__.config.globalProperties.$pinia._s`

async function sync(run: AppRun): Promise<SyncView> {
  await run.page.waitForFunction(`!!${PINIA}.get('sync')`)
  return run.page.evaluate(`(() => { const s = ${PINIA}.get('sync'); return JSON.parse(JSON.stringify({
    session: s.session, pairing: s.pairing, pairingStatus: s.pairingStatus, enabled: s.enabled,
    error: s.error, lastSyncedAt: s.lastSyncedAt })) })()`) as Promise<SyncView>
}

const act = (run: AppRun, code: string) => run.page.evaluate(`(async () => { const s = ${PINIA}.get('sync'); ${code} })()`)
const manualSync = (run: AppRun) => act(run, 'await s.doSync({ manual: true })')

/**
 * Signs in to `email`'s account with sync on; the round that follows has synced. `me` is the
 * service's answer to the sign-in's "who is this" when it is not the plain e-mail.
 */
async function signIn(run: AppRun, standIn: StandIn, email = EMAIL, me?: Scripted): Promise<void> {
  const { lastSyncedAt } = await sync(run)
  await act(run, 's.setEnabled(true); void s.signIn()')
  await run.page.waitForFunction(`${PINIA}.get('sync').pairingStatus === 'waiting'`, { timeout: 10_000 })
  const { pairing } = await sync(run)
  if (me) standIn.script(me)
  standIn.approve(pairing!.userCode, email)
  if (!me) await run.page.waitForFunction(`${PINIA}.get('sync').session?.email === ${JSON.stringify(email)}`, { timeout: 15_000 })
  await run.page.waitForFunction(`(() => { const s = ${PINIA}.get('sync'); return !!s.session && !s.syncing && s.lastSyncedAt !== ${lastSyncedAt} })()`, { timeout: 15_000 })
}

const record = (run: AppRun, notes: number) =>
  inStore<string>(run.page, 'progress', `return s.record({ mode: 'notes', type: 'train', score: 10, accuracy: 1, notesAnswered: ${notes}, difficulty: 1, durationSecs: 30 })`)
const sessionIds = (run: AppRun) => sqlRows<{ id: string }>(dbPath(run), 'SELECT id FROM sessions').map((r) => r.id)
const totals = (run: AppRun) => inStore<[number, number]>(run.page, 'progress', 'return [s.totalSessions, s.totalNotes]')

/** Settings › Data › Reset all progress, through both questions, as the player does it. */
async function resetAllProgress(run: AppRun): Promise<void> {
  await askToReset(run)
  await clickText(run.page, '.box button', 'Yes, delete everything')
  await run.page.waitForFunction(() => document.querySelector('.box h2')?.textContent === 'Progress cleared')
  await clickText(run.page, '.box button', 'Done')
}

/** Settings › Account & Sync. */
async function openAccountPane(run: AppRun): Promise<void> {
  await clickText(run.page, 'nav a', 'Settings')
  await run.page.waitForSelector('.section-button[data-section="account"]')
  await run.page.$eval('.section-button[data-section="account"]', (el) => (el as HTMLElement).click())
  await run.page.waitForSelector('[data-pane="account"]')
}

/** Settings › Account & Sync › Sign out on this device. */
async function signOutHere(run: AppRun): Promise<void> {
  await openAccountPane(run)
  await clickText(run.page, '[data-pane="account"] button', 'Sign out on this device')
  await run.page.waitForFunction(`${PINIA}.get('sync').session === null`, { timeout: 15_000 })
}

/** Settings › Account & Sync › Delete cloud data › Yes, delete it (which turns syncing off here). */
async function deleteCloudHere(run: AppRun): Promise<void> {
  await openAccountPane(run)
  await clickText(run.page, '[data-pane="account"] button', 'Delete cloud data')
  await clickText(run.page, '[data-pane="account"] button', 'Yes, delete it')
  await run.page.waitForFunction(`${PINIA}.get('sync').enabled === false`, { timeout: 15_000 })
}

/** The revision the last reset this instance made or took in had read. */
const resetRead = (run: AppRun) => run.page.evaluate(() => Number(localStorage.getItem('notewarden:sync:resetRevisionRead')))
const takenReset = (run: AppRun) => run.page.evaluate(() => Number(localStorage.getItem('notewarden:sync:resetAt')))
const resetIdOf = (run: AppRun) => run.page.evaluate(() => localStorage.getItem('notewarden:sync:resetId'))
const blitzScores = (run: AppRun) => inStore<number[]>(run.page, 'game-scores', 'return (s.runs.blitz ?? []).map((r) => r.score)')
const blitz = (run: AppRun, score: number) =>
  inStore(run.page, 'game-scores', `s.record('blitz', { score: ${score}, peakCombo: 'C', durationSecs: 20, date: new Date().toISOString() })`)
/** Shifts the page's clock (Date.now, which the program's clock reads) by `ms`; 0 puts it back. */
const skewClock = (run: AppRun, ms: number) =>
  run.page.evaluate((ms: number) => {
    const w = window as unknown as { realNow?: () => number }
    w.realNow ??= Date.now.bind(Date)
    const real = w.realNow
    Date.now = () => real() + ms
  }, ms)
const tiles = (run: AppRun) =>
  run.page.$$eval('[data-stat="sessions"] .tile-value, [data-stat="notes"] .tile-value', (els) => els.map((el) => el.textContent!.trim()))

interface Shown {
  sessions: string
  notes: string
  achievements: string
  blitzBest: string
}

/**
 * What the player sees: the sessions and notes on the Progress screen with its count of
 * achievements (the screen says "No progress yet" and shows no count without a session: then
 * 0, 0 and the count the achievements store holds), and the best Blitz run on the Games
 * screen ('' when there is none). Waits a while for the sessions and notes of `expected`
 * (the counters roll up), then reads what is there.
 */
async function shown(run: AppRun, expected: Partial<Shown>): Promise<Shown> {
  await clickText(run.page, 'nav a', 'Progress')
  await run.page.waitForSelector('[data-stat="sessions"] .tile-value, .progress-screen .empty')
  const readProgress = () =>
    run.page.evaluate((pinia: string) => {
      const text = (sel: string) => document.querySelector(sel)?.textContent?.trim() ?? ''
      if (document.querySelector('.progress-screen .empty h2')?.textContent === 'No progress yet') {
        const unlocked = new Function(`return ${pinia}.get('achievements').unlockedCount`)() as number
        return { sessions: '0', notes: '0', achievements: String(unlocked) }
      }
      return {
        sessions: text('[data-stat="sessions"] .tile-value'),
        notes: text('[data-stat="notes"] .tile-value'),
        achievements: text('.achievements .count').split(' / ')[0],
      }
    }, PINIA)
  let progress = await readProgress()
  for (const t0 = Date.now(); Date.now() - t0 < 3000; progress = await readProgress()) {
    if (progress.sessions === expected.sessions && progress.notes === expected.notes) break
    await new Promise((r) => setTimeout(r, 100))
  }
  await new Promise((r) => setTimeout(r, 1000)) // the achievements' count rolls up too
  progress = await readProgress()
  await openGamesHub(run)
  const blitzBest = await run.page.$eval('[data-game="blitz"]', (el) => el.querySelector('.best')?.textContent?.trim() ?? '')
  return { ...progress, blitzBest }
}

/** What the Progress and Games screens show with no progress. */
const CLEARED = { sessions: '0', notes: '0', achievements: '0', blitzBest: '' }

/** A and B both show no progress, hold no run and carry the reset `id`. */
async function bothCleared(a: AppRun, b: AppRun, id: string | null): Promise<void> {
  for (const run of [a, b]) {
    expect(await shown(run, CLEARED), run === a ? 'A' : 'B').toEqual(CLEARED)
    expect(sessionIds(run)).toEqual([])
    expect(await resetIdOf(run)).toBe(id)
  }
}

/** A stand-in of its own and two instances signed in to one account on it. */
async function twoSignedIn(): Promise<{ standIn: StandIn; a: AppRun; b: AppRun }> {
  const standIn = await startStandIn(fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-stand-in-')))
  const env = { NOTEWARDEN_TEST_SERVICE_ORIGIN: standIn.origin, NOTEWARDEN_TEST_CA: standIn.caFile }
  const [a, b] = await Promise.all([launchApp({ env }), launchApp({ env })])
  await signIn(a, standIn)
  await signIn(b, standIn)
  return { standIn, a, b }
}

async function timedStop(run: AppRun): Promise<number> {
  const t0 = Date.now()
  await run.stop()
  return Date.now() - t0
}

describe('account sign-in and cloud sync between two instances', () => {
  let standIn: StandIn
  let a: AppRun
  let b: AppRun
  let env: Record<string, string>

  beforeAll(async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-stand-in-'))
    standIn = await startStandIn(dir)
    env = { NOTEWARDEN_TEST_SERVICE_ORIGIN: standIn.origin, NOTEWARDEN_TEST_CA: standIn.caFile }
    ;[a, b] = await Promise.all([launchApp({ env }), launchApp({ env })])
  })
  afterAll(async () => {
    await Promise.all([a?.stop(), b?.stop()])
    await standIn?.close()
  })

  it('pairs both devices; the token stays out of the page storage and in an owner-only file', async () => {
    await signIn(a, standIn)
    await signIn(b, standIn)
    const stored = (await a.page.evaluate('JSON.stringify(localStorage)')) as string
    const { session } = await sync(a)
    expect(stored).not.toContain(session!.token)
    const file = path.join(a.configDir, 'account-session.json')
    expect(fs.statSync(file).mode & 0o777).toBe(0o600)
    expect(JSON.parse(fs.readFileSync(file, 'utf8'))).toEqual({ token: session!.token, email: EMAIL })
    expect(fs.readFileSync(path.join(a.configDir, 'notewarden.db')).includes(session!.token)).toBe(false)
  })

  it('an achievement unlocked on one instance appears on the other after "Sync now"', async () => {
    await a.page.evaluate(`${PINIA}.get('achievements').applySynced({ 'bass-face': 1234 })`)
    await manualSync(a)
    expect((await sync(a)).error).toBeNull()
    await manualSync(b)
    const unlocked = await b.page.evaluate(`JSON.parse(JSON.stringify(${PINIA}.get('achievements').unlocked))`)
    expect(unlocked).toMatchObject({ 'bass-face': 1234 })
  })

  it('a reset on one instance holds on both, whichever syncs more often; what the other played after it arrives', async () => {
    await record(a, 5)
    await record(b, 7)
    await record(b, 8)
    await manualSync(b)
    await manualSync(a)
    expect(await inStore(a.page, 'progress', 'return s.totalSessions')).toBeGreaterThanOrEqual(2)
    // Bests that live on A only: the score library's grades and The Session's per chart.
    await a.page.evaluate(() => {
      localStorage.setItem('notewarden:practiceBests', JSON.stringify({ 'Minuet|wait': { letter: 'A', pct: 91, at: 1 } }))
      localStorage.setItem('notewarden:sessionBests', JSON.stringify({ blues: { score: 900, grade: 'A' } }))
    })

    await resetAllProgress(a)
    await manualSync(a)

    await new Promise((r) => setTimeout(r, 50)) // B's next run is after the reset
    await record(b, 9)
    const after = (await inStore<{ id: string }[]>(b.page, 'progress', 'return s.sessions.map((x) => ({ id: x.id }))'))[0].id
    await manualSync(b)
    await manualSync(b)
    await manualSync(a)
    expect((await sync(a)).error).toBeNull()
    expect((await sync(b)).error).toBeNull()
    expect(sessionIds(a)).toEqual([])
    expect(sessionIds(b)).toEqual([after])
    for (const run of [a, b]) expect(await totals(run)).toEqual([1, 9])
    // The bests stay cleared after the rounds.
    expect(await a.page.evaluate(() => [localStorage.getItem('notewarden:practiceBests'), localStorage.getItem('notewarden:sessionBests')])).toEqual([null, null])
  })

  it('a cloud copy with impossible values changes nothing beyond what valid values allow, and says so', async () => {
    const YEAR = 365 * 86_400_000
    const copy = (blob: unknown) => ({ method: 'GET', path: 'sync', status: 200, body: { schema_version: 1, revision: 90, blob } })
    const entry = (data: unknown, updated_at: number) => ({ data, updated_at })
    await inStore(a.page, 'game-scores', `s.record('blitz', { score: 300, peakCombo: 'B', durationSecs: 20, date: new Date().toISOString() })`)
    const local = () =>
      a.page.evaluate(`(() => { const p = ${PINIA}; return JSON.parse(JSON.stringify({
        totals: [p.get('progress').totalSessions, p.get('progress').totalNotes],
        unlocked: Object.keys(p.get('achievements').unlocked).length,
        runs: p.get('game-scores').runs })) })()`) as Promise<Record<string, unknown>>
    const before = await local()
    const corrected = 'Your cloud copy held values that cannot be right, so they were left out or corrected. Your progress on this device is safe.'

    // 300,000 unknown unlocks: refused before anything is applied.
    const unlocked = Object.fromEntries(Array.from({ length: 300_000 }, (_, i) => [`bogus-${i}`, 1]))
    const storedBefore = await a.page.evaluate('JSON.stringify(localStorage)')
    standIn.script(copy({ stores: { achievements: entry({ unlocked, travelLaps: 0 }, Date.now()) } }))
    await manualSync(a)
    expect((await sync(a)).error).toMatch(/^Your sync data is over the size limit/)
    expect(await a.page.evaluate('JSON.stringify(localStorage)')).toBe(storedBefore)

    // Totals of 1e308: left out.
    standIn.script(copy({ stores: { progress: entry({ totalNotes: 1e308, totalSessions: 1e308 }, Date.now()) } }))
    await manualSync(a)
    expect((await sync(a)).error).toBe(corrected)
    expect(await local()).toEqual(before)

    // A settings stamp of 1e308: taken as the time of the answer. A reset a year ahead as
    // older copies wrote it (no id, no revision): older than the reset made here before, so
    // its time moves nothing.
    const resetHere = await takenReset(a)
    expect(resetHere).toBeGreaterThan(0)
    const t0 = Date.now()
    standIn.script(copy({ reset_at: t0 + YEAR, stores: { settings: entry({ scoreBpm: 77 }, 1e308) } }))
    await manualSync(a)
    expect((await sync(a)).error).toBe(corrected)
    const stamps = await a.page.evaluate(() => ({
      reset: Number(localStorage.getItem('notewarden:sync:resetAt')),
      settings: JSON.parse(localStorage.getItem('notewarden:sync:stamps:v1')!).settings,
    }))
    expect(stamps.reset).toBe(resetHere)
    expect(stamps.settings).toBeLessThan(Date.now() + 1000)
    expect(await inStore(a.page, 'settings', 'return s.scoreBpm')).toBe(77)
    const uploaded = standIn.account(EMAIL)!.doc!.blob as { reset_at: number; stores: Record<string, { updated_at: number }> }
    expect(uploaded.reset_at).toBe(resetHere)
    expect(uploaded.stores.settings.updated_at).toBeLessThan(Date.now() + 1000)
    // What is played afterwards stays through the next rounds, and a later setting wins.
    await new Promise((r) => setTimeout(r, 50))
    await inStore(a.page, 'game-scores', `s.record('blitz', { score: 5, peakCombo: 'D', durationSecs: 3, date: new Date().toISOString() })`)
    await inStore(a.page, 'settings', 's.scoreBpm = 99')
    await new Promise((r) => setTimeout(r, 50))
    await manualSync(a)
    await manualSync(a)
    expect((await sync(a)).error).toBeNull()
    expect(await blitzScores(a)).toEqual([300, 5])
    expect(await inStore(a.page, 'settings', 'return s.scoreBpm')).toBe(99)
  })

  it('failure answers give their messages, only in manual rounds', async () => {
    const conflict = { method: 'PUT', path: 'sync', status: 409, body: { revision: 99, schema_version: 1, blob: { stores: {} } } }
    standIn.script(conflict, conflict)
    await act(a, 'await s.doSync()')
    expect((await sync(a)).error).toBeNull()
    standIn.script(conflict, conflict)
    await manualSync(a)
    expect((await sync(a)).error).toBe(
      'Could not reach the server. Your progress is safe on this device and will sync next time.',
    )

    standIn.script({ method: 'PUT', path: 'sync', status: 413 })
    await manualSync(a)
    expect((await sync(a)).error).toBe(
      'Your sync data is over the size limit, so it was not uploaded. Your progress is safe on this device. Please email support@studios.example.',
    )

    let before = standIn.requests.length
    standIn.script({ method: 'GET', path: 'sync', status: 200, body: { schema_version: 2, revision: 50, blob: { stores: {} } } })
    await manualSync(a)
    expect((await sync(a)).error).toBe(
      'Your synced data was written by a newer version of Notewarden. Update this app to sync again.',
    )
    expect(standIn.requests.slice(before)).toEqual(['GET /sync'])

    // A cloud copy that would make the merged document too big is not uploaded, also automatically.
    const big = { stores: { 'from-the-future': { data: { pad: 'x'.repeat(300_000) }, updated_at: 1 } } }
    before = standIn.requests.length
    standIn.script({ method: 'GET', path: 'sync', status: 200, body: { schema_version: 1, revision: 1, blob: big } })
    await act(a, 'await s.doSync()')
    expect((await sync(a)).error).toMatch(/^Your sync data is over the size limit/)
    expect(standIn.requests.slice(before)).toEqual(['GET /sync'])
  })

  it('a host outside the scope is refused with no traffic', async () => {
    const before = standIn.requests.length
    const url = `${standIn.origin}/v1/me`
    await expect(
      a.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [], data: null, connectTimeout: 15000 } }),
    ).rejects.toBe(`not allowed to fetch ${url}`)
    expect(standIn.requests.length).toBe(before)
  })

  it('a restart keeps the sign-in; closing waits for the final sync at most about 3 s, and at once when sync is off', async () => {
    // The close-time round meets a server that does not answer in time.
    standIn.script({ method: 'GET', path: 'sync', status: 404, delayMs: 10_000 })
    const before = standIn.requests.length
    const heldMs = await timedStop(b)
    expect(standIn.requests.slice(before)).toEqual(['GET /sync'])
    expect(heldMs).toBeGreaterThanOrEqual(2900)
    expect(heldMs).toBeLessThan(9000)

    b = await b.restart()
    await b.page.waitForFunction(`${PINIA}.get('sync')?.session?.email === ${JSON.stringify(EMAIL)}`, { timeout: 15_000 })
    await b.page.waitForFunction(`${PINIA}.get('sync').syncing === false`)
    await act(b, 's.setEnabled(false)')
    const quiet = standIn.requests.length
    await timedStop(b)
    expect(standIn.requests.length).toBe(quiet)
  })

  it('a 401 signs this device out with the expiry message', async () => {
    standIn.script({ method: 'GET', path: 'sync', status: 401 })
    await manualSync(a)
    const after = await sync(a)
    expect(after.session).toBeNull()
    expect(after.enabled).toBe(true)
    expect(after.error).toBe('Your session has expired. Sign in again to keep syncing.')
    // The host drops the token without the page waiting for it. With no credential store here,
    // the file keeps only the sign-out mark (for a store that may hold an earlier session).
    await new Promise((r) => setTimeout(r, 300))
    expect(JSON.parse(fs.readFileSync(path.join(a.configDir, 'account-session.json'), 'utf8'))).toEqual({ signedOut: true })
  })
})

describe('a progress reset between two instances, in the orders players meet', () => {
  const YEAR = 365 * 86_400_000
  let standIn: StandIn
  let a: AppRun
  let b: AppRun

  beforeAll(async () => {
    ;({ standIn, a, b } = await twoSignedIn())
  })
  afterAll(async () => {
    await Promise.all([a?.stop(), b?.stop()])
    await standIn?.close()
  })

  const cloud = () =>
    standIn.account(EMAIL)!.doc!.blob as { reset_at?: number; reset_id?: string; stores: Record<string, { data: Record<string, unknown> }> }

  it('the other device syncs before the reset is uploaded: both end with what was played after it only', async () => {
    await record(b, 9)
    await record(b, 4)
    await manualSync(b)
    await manualSync(a)
    for (const run of [a, b]) expect(await totals(run)).toEqual([2, 13])

    await resetAllProgress(b) // and B does not sync yet
    const six = await record(a, 6)
    await manualSync(a)
    for (const run of [b, a, b, a]) {
      await manualSync(run)
      expect((await sync(run)).error).toBeNull()
    }
    expect(sessionIds(b)).toEqual([])
    expect(sessionIds(a)).toEqual([six])
    for (const run of [a, b]) {
      expect(await totals(run)).toEqual([1, 6])
      await clickText(run.page, 'nav a', 'Progress')
      await run.page.waitForFunction(
        () => ['sessions', 'notes'].map((k) => document.querySelector(`[data-stat="${k}"] .tile-value`)?.textContent?.trim()).join() === '1,6',
        { timeout: 5000 },
      ).catch(() => {})
      expect(await tiles(run)).toEqual(['1', '6'])
    }
    expect(cloud().stores.progress.data).toMatchObject({ totalSessions: 1, totalNotes: 6 })
  })

  it.each([
    ['a year fast', YEAR],
    ['fast within the clock allowance', 50_000],
  ])('a device whose clock runs %s resets: the other is erased once, and what it plays afterwards stays', async (_n, skew) => {
    await skewClock(b, skew)
    try {
      await resetAllProgress(b)
      await manualSync(b)
      await manualSync(a) // erased once: right
      expect(sessionIds(a)).toEqual([])
      expect(await totals(a)).toEqual([0, 0])
      const taken = await takenReset(a)

      await new Promise((r) => setTimeout(r, 500))
      const run = await record(a, 17)
      await inStore(a.page, 'game-scores', `s.record('blitz', { score: 120, peakCombo: 'C', durationSecs: 20, date: new Date().toISOString() })`)
      await manualSync(a)
      await manualSync(a)
      expect(sessionIds(a)).toEqual([run])
      await manualSync(b) // the device with the fast clock takes its turn
      await manualSync(a)
      expect(sessionIds(a)).toEqual([run])
      expect(await blitzScores(a)).toEqual([120])
      expect(await takenReset(a)).toBe(taken)
      for (const r of [a, b]) expect(await totals(r)).toEqual([1, 17])
      // What both players see: the run and the Blitz run played after the reset, and the
      // same achievements.
      const seen = [await shown(a, { sessions: '1', notes: '17', blitzBest: '120' }), await shown(b, { sessions: '1', notes: '17', blitzBest: '120' })]
      for (const v of seen) expect(v).toMatchObject({ sessions: '1', notes: '17', blitzBest: '120' })
      expect(seen[1].achievements).toBe(seen[0].achievements)
    } finally {
      await skewClock(b, 0)
    }
  })

  it('a reset whose erase the database refuses is said at every round and tried again, and loses nothing played since', async () => {
    const errors = () => inStore<string[]>(a.page, 'error', 'return s.errors.map((e) => e.message)')
    const unlocked = () => inStore<string[]>(a.page, 'achievements', 'return Object.keys(s.unlocked).sort()')
    const before = sessionIds(a)
    await resetAllProgress(b)
    await manualSync(b)
    await new Promise((r) => setTimeout(r, 50))
    const since = await record(a, 5) // after the reset
    const taken = await takenReset(a)
    // What this device shows, the Blitz runs and unlocks the reset names among it.
    const held = { blitz: await blitzScores(a), unlocked: await unlocked(), totals: await totals(a) }
    expect(held.blitz).not.toEqual([])
    expect(held.unlocked).not.toEqual([])
    const lock = await lockDatabaseFile(dbPath(a))
    try {
      const put = standIn.requests.length
      await manualSync(a) // the erase waits for the lock and is refused
      await act(a, 'await s.doSync()') // and again, in a round of its own
      expect(standIn.requests.slice(put)).toEqual(['GET /sync', 'GET /sync'])
      // Said at each round, in words that say what waits.
      const waits = expect.stringMatching(/^A progress reset from another device could not be applied yet/)
      expect(await errors()).toEqual([waits, waits])
      expect((await sync(a)).error).toEqual(waits)
      expect(await takenReset(a)).toBe(taken)
      // "Your progress here is kept": nothing went from the stores either.
      expect({ blitz: await blitzScores(a), unlocked: await unlocked(), totals: await totals(a) }).toEqual(held)
    } finally {
      await lock.release()
    }
    expect(sessionIds(a).sort()).toEqual([...before, since].sort())
    await manualSync(a)
    expect(sessionIds(a)).toEqual([since])
    expect(await blitzScores(a)).toEqual([])
    expect(await resetIdOf(a)).toBe(await resetIdOf(b))
    await manualSync(b)
    for (const run of [a, b]) expect(await totals(run)).toEqual([1, 5])
  }, 45_000)

  it('a device that never synced keeps all of its history from before a reset when it first syncs', async () => {
    const env = { NOTEWARDEN_TEST_SERVICE_ORIGIN: standIn.origin, NOTEWARDEN_TEST_CA: standIn.caFile }
    const c = await launchApp({ env })
    try {
      await c.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 20_000 })
      // Played an hour before the account's last reset, on this device's own clock.
      await skewClock(c, -3_600_000)
      const mine = await record(c, 8)
      await inStore(c.page, 'game-scores', `s.record('blitz', { score: 70, peakCombo: 'D', durationSecs: 20, date: new Date(Date.now()).toISOString() })`)
      await skewClock(c, 0)
      expect(await takenReset(a)).toBeGreaterThan(Date.now() - 3_000_000)
      await signIn(c, standIn)
      expect(sessionIds(c)).toEqual([mine])
      expect(await blitzScores(c)).toEqual([70])
      await manualSync(a)
      expect(await blitzScores(a)).toEqual([70])
      for (const run of [a, c]) expect(await totals(run)).toEqual([1, 8]) // totals merge by the larger value
    } finally {
      await c.stop()
    }
  })

  it('a reset made here while the database is locked is refused in the dialog, changes and uploads nothing, and holds once tried again', async () => {
    await record(a, 3)
    await manualSync(a)
    const before = sessionIds(a)
    const totalsBefore = await totals(a)
    const taken = await takenReset(a)
    const progressStamp = () => a.page.evaluate(() => JSON.parse(localStorage.getItem('notewarden:sync:stamps:v1') ?? '{}').progress)
    const stamp = await progressStamp()
    const cloudReset = cloud().reset_at
    expect(before.length).toBeGreaterThan(0)
    const heading = () => a.page.$eval('.box h2', (el) => el.textContent)
    // The first-run screen would cover the dialog in the pictures.
    await tryClickText(a.page, 'button', 'Skip setup')
    await a.page.waitForFunction(() => !document.body.innerText.includes('Skip setup'))

    await askToReset(a)
    const lock = await lockDatabaseFile(dbPath(a))
    try {
      await clickText(a.page, '.box button', 'Yes, delete everything')
      await a.page.waitForSelector('.box [role="alert"]', { timeout: 15_000 })
      expect(await a.page.$eval('.box [role="alert"]', (el) => (el as HTMLElement).innerText)).toBe(
        "Your progress could not be erased: its storage is busy or can't be written right now. Nothing was deleted. Please try again.",
      )
      expect(await heading()).toBe('Are you absolutely sure?')
      expect(await a.page.$$eval('.box button:not([disabled])', (els) => els.map((el) => el.textContent!.trim()))).toEqual([
        'Cancel',
        'Yes, delete everything',
      ])
      for (const [width, height] of [[1400, 900], [900, 600]]) {
        await a.invoke('test:resize_window', { width, height })
        await a.page.waitForFunction((w: number) => innerWidth === w, {}, width)
        await screenshot(a, `sync-reset-refused-${width}x${height}`)
        const fits = await a.page.$eval('.box', (el) => {
          const r = el.getBoundingClientRect()
          return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth
        })
        expect(fits, `${width}x${height}`).toBe(true)
      }
      await a.invoke('test:resize_window', { width: 1400, height: 900 })
    } finally {
      await lock.release()
    }
    // Nothing went: not the rows, not what the screens show, and nothing marked for the account.
    expect(sessionIds(a).sort()).toEqual([...before].sort())
    expect(await totals(a)).toEqual(totalsBefore)
    expect([await takenReset(a), await progressStamp()]).toEqual([taken, stamp])
    await manualSync(a)
    expect(cloud().reset_at).toBe(cloudReset)

    await clickText(a.page, '.box button', 'Yes, delete everything')
    await a.page.waitForFunction(() => document.querySelector('.box h2')?.textContent === 'Progress cleared', { timeout: 15_000 })
    await clickText(a.page, '.box button', 'Done')
    expect(sessionIds(a)).toEqual([])
    expect(await totals(a)).toEqual([0, 0])
    await manualSync(a)
    expect(await takenReset(a)).toBeGreaterThan(taken)
    expect(cloud().reset_at).toBe(await takenReset(a))
  }, 40_000)
})

describe('resets that no clock and no race undo, between two instances', () => {
  let standIn: StandIn
  let a: AppRun
  let b: AppRun

  beforeAll(async () => {
    ;({ standIn, a, b } = await twoSignedIn())
    for (const run of [a, b]) await skipOnboarding(run.page)
  })
  afterAll(async () => {
    await Promise.all([a?.stop(), b?.stop()])
    await standIn?.close()
  })

  const cloud = () => standIn.account(EMAIL)!.doc!.blob as { reset_id?: string }

  it('a device whose clock is 10 minutes behind syncs within seconds of the reset: nothing from before it stays or comes back', async () => {
    await skewClock(b, -10 * 60_000)
    try {
      await record(a, 5)
      await blitz(a, 50)
      await record(a, 6)
      await manualSync(a)
      await manualSync(b)
      expect(await shown(b, { sessions: '2', notes: '11', blitzBest: '50' })).toMatchObject({ sessions: '2', notes: '11', blitzBest: '50' })
      expect((await shown(b, {})).achievements).not.toBe('0')

      await resetAllProgress(a)
      await manualSync(a)
      await manualSync(b) // within seconds, on a clock 10 minutes behind
      await manualSync(a)
      await bothCleared(a, b, await resetIdOf(a))
      // What each plays now stays, whoever syncs.
      const mine = await record(b, 3)
      await blitz(a, 20)
      for (const run of [b, a, b]) await manualSync(run)
      for (const run of [a, b]) expect(await shown(run, { sessions: '1', notes: '3', blitzBest: '20' })).toMatchObject({ sessions: '1', notes: '3', blitzBest: '20' })
      expect(sessionIds(b)).toEqual([mine])
    } finally {
      await skewClock(b, 0)
    }
  }, 60_000)

  it('a reset made here while the erase for the other device’s reset runs stands, and what that device had goes', async () => {
    await record(a, 5)
    await record(b, 8)
    for (const run of [a, b, a]) await manualSync(run)
    await resetAllProgress(b)
    await record(b, 7)
    await blitz(b, 70)
    await manualSync(b)

    await askToReset(a)
    const lock = await lockDatabaseFile(dbPath(a))
    let round: Promise<unknown>
    try {
      const before = standIn.requests.length
      round = act(a, 'await s.doSync({ manual: true })')
      await a.page.waitForFunction(`${PINIA}.get('sync').syncing`)
      while (!standIn.requests.slice(before).includes('GET /sync')) await new Promise((r) => setTimeout(r, 20))
      await new Promise((r) => setTimeout(r, 300)) // the erase for B's reset waits for the database
      await clickText(a.page, '.box button', 'Yes, delete everything')
      await new Promise((r) => setTimeout(r, 2000))
    } finally {
      await lock.release()
    }
    await a.page.waitForFunction(() => document.querySelector('.box h2')?.textContent === 'Progress cleared', { timeout: 15_000 })
    await clickText(a.page, '.box button', 'Done')
    await round!
    const mine = await resetIdOf(a)
    for (const run of [a, b, a, b]) await manualSync(run)
    expect(cloud().reset_id).toBe(mine)
    await bothCleared(a, b, mine)
  }, 60_000)

  it('a reset made while the upload waits for its 409 answer stands, and a Blitz run played meanwhile stays', async () => {
    await record(a, 9)
    await record(a, 4)
    await blitz(a, 90)
    await blitz(b, 50)
    for (const run of [a, b, a, b]) await manualSync(run)
    for (const run of [a, b]) expect(await shown(run, { sessions: '2', notes: '13', blitzBest: '90' })).toMatchObject({ sessions: '2', notes: '13', blitzBest: '90' })

    const held = standIn.hold('PUT', 'sync')
    const round = act(b, 'await s.doSync({ manual: true })')
    await held.arrived
    await manualSync(a) // so B's upload is answered 409
    await resetAllProgress(b)
    await blitz(b, 30) // played while the upload waits
    held.release()
    await round
    const mine = await resetIdOf(b)
    const after = { ...CLEARED, blitzBest: '30' }
    expect(await shown(b, after)).toMatchObject({ sessions: '0', notes: '0', blitzBest: '30' })
    for (const run of [a, b, a, b]) await manualSync(run)
    expect(cloud().reset_id).toBe(mine)
    const seen = [await shown(a, after), await shown(b, after)]
    for (const v of seen) expect(v).toMatchObject({ sessions: '0', notes: '0', blitzBest: '30' })
    expect(seen[0].achievements).toBe(seen[1].achievements)
    for (const run of [a, b]) {
      expect(sessionIds(run)).toEqual([])
      expect(await blitzScores(run)).toEqual([30])
    }
  }, 60_000)
})

describe('resets across accounts and runs of revisions, between two instances', () => {
  const X = 'x@example.org'
  const Y = 'y@example.org'
  let standIn: StandIn
  let a: AppRun
  let b: AppRun

  beforeAll(async () => {
    standIn = await startStandIn(fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-stand-in-')))
    const env = { NOTEWARDEN_TEST_SERVICE_ORIGIN: standIn.origin, NOTEWARDEN_TEST_CA: standIn.caFile }
    ;[a, b] = await Promise.all([launchApp({ env }), launchApp({ env })])
    for (const run of [a, b]) await skipOnboarding(run.page)
  })
  afterAll(async () => {
    await Promise.all([a?.stop(), b?.stop()])
    await standIn?.close()
  })

  const cloud = (email: string) => standIn.account(email)!.doc!.blob as { reset_id?: string; history_id?: string }
  const cloudResetId = (email: string) => cloud(email).reset_id
  const sixAndSixty = { sessions: '1', notes: '6', blitzBest: '60' }

  /** Both show only B's run of 6 notes and its Blitz 60, with the same achievements, First Steps among them. */
  async function bothShowSix(six: string): Promise<void> {
    const seen = [await shown(a, sixAndSixty), await shown(b, sixAndSixty)]
    for (const v of seen) expect(v).toMatchObject(sixAndSixty)
    expect(seen[0].achievements).toBe(seen[1].achievements)
    expect(seen[1].achievements).not.toBe('0')
    expect(sessionIds(b)).toEqual([six])
    expect(sessionIds(a)).toEqual([])
  }

  it('a copy of revision 4 served after revision 12: the reset made then comes after the one taken in before it', async () => {
    await signIn(a, standIn, X)
    await signIn(b, standIn, X)
    await record(a, 5)
    await blitz(b, 50)
    await manualSync(a)
    await manualSync(b)
    const fourth = structuredClone(standIn.account(X)!.doc!)
    expect(fourth.revision).toBe(4)
    for (const run of [a, b, a, b]) await manualSync(run)
    await resetAllProgress(b)
    expect(await resetRead(b)).toBe(8)
    await manualSync(b)
    await manualSync(a)
    await record(a, 9)
    await blitz(a, 90)
    await manualSync(a)
    await manualSync(b)
    expect(standIn.account(X)!.revision).toBe(12)

    const held = standIn.hold('PUT', 'sync')
    standIn.script({ method: 'GET', path: 'sync', status: 200, body: fourth })
    const round = act(a, 'await s.doSync({ manual: true })')
    await held.arrived
    await resetAllProgress(a) // "Progress cleared" while the upload over revision 4 waits
    held.release()
    await round // answered 409
    const mine = await resetIdOf(a)
    for (const run of [b, a, b, a]) await manualSync(run)
    expect(cloudResetId(X)).toBe(mine)
    await bothCleared(a, b, mine)
  }, 90_000)

  it('signed out and into another account: the first account’s reset orders and erases nothing there', async () => {
    await signOutHere(b)
    await signIn(b, standIn, Y)
    await record(a, 3)
    for (let i = 0; i < 8; i++) await manualSync(a)
    await resetAllProgress(a)
    await manualSync(a)
    await record(b, 4)
    await blitz(b, 40)
    await manualSync(b)
    await resetAllProgress(b)
    const six = await record(b, 6)
    await blitz(b, 60)
    await manualSync(b)
    const [readX, readY] = [await resetRead(a), await resetRead(b)]
    expect(readX).toBeGreaterThan(readY)

    await signOutHere(a)
    await signIn(a, standIn, Y)
    for (const run of [b, a, b, a]) await manualSync(run)
    await bothShowSix(six)
    expect(cloudResetId(Y)).toBe(await resetIdOf(b))
  }, 90_000)

  it('"Delete cloud data": the revisions start again, and a reset from before orders and erases nothing after', async () => {
    for (let i = 0; i < 6; i++) await manualSync(a)
    await resetAllProgress(a)
    await manualSync(a)
    await manualSync(b) // B takes that reset in
    const readBefore = await resetRead(a)
    await deleteCloudHere(a)
    expect(standIn.account(Y)!.doc).toBeNull()

    await record(b, 4)
    await blitz(b, 40)
    await manualSync(b)
    expect(standIn.account(Y)!.revision).toBe(1)
    await resetAllProgress(b)
    const six = await record(b, 6)
    await blitz(b, 60)
    await manualSync(b)
    expect(standIn.account(Y)!.revision).toBeLessThan(readBefore)

    const { lastSyncedAt } = await sync(a)
    await act(a, 's.setEnabled(true)') // Sync progress turned on again
    await a.page.waitForFunction(`(() => { const s = ${PINIA}.get('sync'); return !s.syncing && s.lastSyncedAt !== ${lastSyncedAt} })()`, { timeout: 15_000 })
    for (const run of [b, a, b, a]) await manualSync(run)
    for (const run of [a, b]) expect((await sync(run)).error).toBeNull()
    await bothShowSix(six)
    expect(cloudResetId(Y)).toBe(await resetIdOf(b))
  }, 90_000)

  it.each<[string, Scripted]>([
    ['the e-mail in other letters', { method: 'GET', path: 'me', status: 200, body: { email: 'Y@Example.ORG' } }],
    ['503 once', { method: 'GET', path: 'me', status: 503 }],
  ])('a reset made while the session had expired stands on both when the device signs in again and "me" answers %s', async (_n, me) => {
    await record(a, 5)
    await blitz(a, 50)
    for (const run of [a, b]) await manualSync(run)
    expect(await blitzScores(b)).toContain(50)
    standIn.script({ method: 'GET', path: 'sync', status: 401 })
    await manualSync(a)
    expect((await sync(a)).session).toBeNull()
    await resetAllProgress(a) // "Progress cleared" while signed out
    const mine = await resetIdOf(a)

    await signIn(a, standIn, Y, me)
    for (const run of [a, b, a, b]) await manualSync(run)
    await bothCleared(a, b, mine)
    expect(cloudResetId(Y)).toBe(mine)
    // The e-mail the service gave, or learnt at the first round after "me" failed.
    expect((await sync(a)).session?.email?.toLowerCase()).toBe(Y)
  }, 90_000)

  it('an upload held while the other device deletes the cloud data starts a new run: a reset made later in it stands on both', async () => {
    await record(a, 3)
    for (let i = 0; i < 4; i++) for (const run of [a, b]) await manualSync(run)
    const oldRun = cloud(Y).history_id
    const held = standIn.hold('PUT', 'sync')
    const round = act(b, 'await s.doSync({ manual: true })')
    await held.arrived
    await resetAllProgress(b) // while its upload waits: after reading the old run's last revision
    const readB = await resetRead(b)
    await deleteCloudHere(a)
    held.release()
    await round // stored as the first revision of the new run
    await record(b, 9) // played after B's reset, and before A's
    await blitz(b, 90)

    const { lastSyncedAt } = await sync(a)
    await act(a, 's.setEnabled(true)') // Sync progress turned on again
    await a.page.waitForFunction(`(() => { const s = ${PINIA}.get('sync'); return !s.syncing && s.lastSyncedAt !== ${lastSyncedAt} })()`, { timeout: 15_000 })
    await resetAllProgress(a)
    expect(await resetRead(a)).toBeLessThan(readB)
    const mine = await resetIdOf(a)
    for (const run of [a, b, a, b]) await manualSync(run)
    await bothCleared(a, b, mine)
    expect(cloudResetId(Y)).toBe(mine)
    expect(cloud(Y).history_id).not.toBe(oldRun)
  }, 90_000)
})
