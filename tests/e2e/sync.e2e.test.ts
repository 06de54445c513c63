// Account sign-in by device pairing and cloud sync, with two instances of the program (separate
// homes) against one local stand-in of the service. The test build sends requests for the
// production service origin to the stand-in (NOTEWARDEN_TEST_SERVICE_ORIGIN) and trusts its
// certificate (NOTEWARDEN_TEST_CA); the page's code and the host's scope check are unchanged.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startStandIn, type StandIn } from './account-stand-in'
import { launchApp, type AppRun } from './harness'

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

async function signIn(run: AppRun, standIn: StandIn): Promise<void> {
  await sync(run)
  await act(run, 's.setEnabled(true); void s.signIn()')
  await run.page.waitForFunction(`${PINIA}.get('sync').pairingStatus === 'waiting'`, { timeout: 10_000 })
  const { pairing } = await sync(run)
  standIn.approve(pairing!.userCode, EMAIL)
  await run.page.waitForFunction(`${PINIA}.get('sync').session?.email === ${JSON.stringify(EMAIL)}`, { timeout: 15_000 })
  await run.page.waitForFunction(`${PINIA}.get('sync').lastSyncedAt !== null`, { timeout: 15_000 })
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
    await a.page.evaluate(`${PINIA}.get('achievements').applySynced({ 'e2e-first': 1234 })`)
    await manualSync(a)
    expect((await sync(a)).error).toBeNull()
    await manualSync(b)
    const unlocked = await b.page.evaluate(`JSON.parse(JSON.stringify(${PINIA}.get('achievements').unlocked))`)
    expect(unlocked).toMatchObject({ 'e2e-first': 1234 })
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
