// The account requests' two limits against the real HTTP plug-in: connecting must succeed
// within the connection time-out, and the whole request must end within 30 s, each with its
// own message. A service that connects at once and then stays silent fails only at 30 s.
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startStandIn, type StandIn } from './account-stand-in'
import { launchApp, type AppRun } from './harness'
import { bundleForPage, injectBundle, type PageBundle } from './page-bundle'

declare global {
  interface Window {
    __nwAccount?: {
      apiRequest(method: string, path: string, opts?: { token?: string }): Promise<{ http: number; data: unknown }>
      httpFetch(req: { method: string; url: string; headers: Record<string, string>; connectTimeoutMs: number }): Promise<unknown>
    }
  }
}

type Call = { kind: 'api'; token: string } | { kind: 'fetch'; url: string; connectTimeoutMs: number }

/** Makes the request in the page; its outcome and how long it took. */
async function timed(app: AppRun, call: Call): Promise<{ ok: boolean; text: string; ms: number }> {
  return app.page.evaluate(async (c: Call) => {
    const a = window.__nwAccount!
    const t0 = performance.now()
    const request =
      c.kind === 'api'
        ? a.apiRequest('GET', 'me', { token: c.token })
        : a.httpFetch({ method: 'GET', url: c.url, headers: {}, connectTimeoutMs: c.connectTimeoutMs })
    return request.then(
      (v) => ({ ok: true, text: JSON.stringify(v), ms: performance.now() - t0 }),
      (e) => ({ ok: false, text: e instanceof Error ? e.message : String(e), ms: performance.now() - t0 }),
    )
  }, call)
}

describe('account requests', () => {
  let standIn: StandIn
  let bundle: PageBundle
  // Takes connections and never says a word: no TLS handshake, so connecting never ends.
  const held = new Set<net.Socket>()
  const mute = net.createServer((socket) => {
    held.add(socket)
    socket.on('error', () => {})
  })
  let mutePort = 0

  beforeAll(async () => {
    standIn = await startStandIn(fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-stand-in-')))
    bundle = await bundleForPage('tests/e2e/account-request-entry.ts', '__nwAccount')
    await new Promise<void>((resolve) => mute.listen(0, '127.0.0.1', resolve))
    mutePort = (mute.address() as net.AddressInfo).port
  })
  afterAll(async () => {
    await standIn?.close()
    for (const socket of held) socket.destroy()
    mute.close()
  })

  async function launchAgainst(origin: string, caFile: string): Promise<AppRun> {
    const app = await launchApp({ env: { NOTEWARDEN_TEST_SERVICE_ORIGIN: origin, NOTEWARDEN_TEST_CA: caFile } })
    await injectBundle(app.page, bundle)
    return app
  }

  it('a service that connects and stays silent fails after 30 s with "request timed out after 30s"', async () => {
    const app = await launchAgainst(standIn.origin, standIn.caFile)
    standIn.script({ method: 'GET', path: 'me', status: 200, body: { email: 'late@example.org' }, delayMs: 40_000 })
    const out = await timed(app, { kind: 'api', token: 't' })
    expect(out.ok).toBe(false)
    expect(out.text).toBe('request timed out after 30s')
    expect(out.ms).toBeGreaterThan(29_500)
    expect(out.ms).toBeLessThan(32_000)
    // An answer in time is unaffected.
    expect((await timed(app, { kind: 'api', token: 'none' })).text).toBe(JSON.stringify({ http: 401, data: null }))
    expect(await app.stop()).toBe(0)
  }, 90_000)

  it('a service that never completes connecting fails at the connection time-out with its own message', async () => {
    const app = await launchAgainst(`https://127.0.0.1:${mutePort}`, standIn.caFile)
    const out = await timed(app, { kind: 'fetch', url: 'https://api.studios.example/v1/me', connectTimeoutMs: 2000 })
    expect(out.ok).toBe(false)
    expect(out.text).toBe('connection timed out after 2s')
    expect(out.ms).toBeGreaterThan(1900)
    expect(out.ms).toBeLessThan(5000)
    expect(await app.stop()).toBe(0)
  }, 60_000)
})
