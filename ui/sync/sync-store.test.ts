import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setHostForTesting } from '@/host/index'
import { clearSession, saveSession } from './account'
import { markDirty } from './change-stamps'
import { installFakeService, type FakeAnswer, type FakeRequest } from './fake-service.testing'
import { MESSAGES, SYNC_MAX_BYTES, useSyncStore } from './sync-store'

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

async function signedIn(enabled = true) {
  saveSession({ token: 't', email: null })
  localStorage.setItem('notewarden:sync:enabled', enabled ? '1' : '0')
  const s = useSyncStore()
  await s.init()
  await vi.waitFor(() => expect(s.syncing).toBe(false))
  svc.requests.length = 0
  return s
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

describe('a progress reset', () => {
  it('is recorded in the next uploaded document', async () => {
    const s = await signedIn()
    const { useProgressStore } = await import('@/data/progress-store')
    await useProgressStore().reset().catch(() => {})
    routes['GET sync'] = [{ status: 404 }]
    await s.doSync()
    expect((puts()[0].body as { blob: { reset_at?: number } }).blob.reset_at).toBeGreaterThan(0)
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
