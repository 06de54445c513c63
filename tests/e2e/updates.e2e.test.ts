// Updates against a stand-in update server on loopback: the offer, the signed download,
// the swap of the program file and the relaunch; and every way a bad update is refused.
import crypto from 'node:crypto'
import fs from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { binaryPath, launchApp, screenshot, type AppRun } from './harness'
import { generateKey, loadKey, sign, type SignOptions } from './minisign'
import { clickText } from './page-actions'

const here = path.dirname(new URL(import.meta.url).pathname)
const testKey = loadKey(JSON.parse(fs.readFileSync(path.join(here, 'fixtures/update-signing/test-key.secret.json'), 'utf8')))
const platform = `linux-${os.arch() === 'arm64' ? 'aarch64' : 'x86_64'}`

type Route = { status: number; body: Buffer | string; chunks?: number; delayMs?: number; headers?: Record<string, string> }
const routes = new Map<string, Route>()
const hits: string[] = []
let server: http.Server
let origin = ''

function writeSlowly(res: http.ServerResponse, body: Buffer, chunks: number, delayMs: number) {
  const size = Math.ceil(body.length / chunks)
  let i = 0
  const next = () => {
    if (i * size >= body.length) return void res.end()
    res.write(body.subarray(i * size, (i + 1) * size))
    i += 1
    setTimeout(next, delayMs)
  }
  next()
}

beforeAll(async () => {
  server = http.createServer((req, res) => {
    hits.push(req.url ?? '')
    const r = routes.get(req.url ?? '')
    if (!r) return void res.writeHead(404).end()
    const body = Buffer.from(r.body)
    res.writeHead(r.status, { 'Content-Length': body.length, ...r.headers })
    if (r.chunks) writeSlowly(res, body, r.chunks, r.delayMs ?? 0)
    else res.end(body)
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`
})

afterAll(() => server?.close())

function manifest(version: string, signature: string, extra: Record<string, unknown> = {}) {
  return JSON.stringify({
    version,
    notes: 'Fixes and polish',
    pub_date: '2026-12-01T00:00:00Z',
    platforms: { [platform]: { url: `${origin}/notewarden-${version}`, signature: Buffer.from(signature).toString('base64') } },
    ...extra,
  })
}

const digest = (file: string) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex')

/** A copy of the program in a folder of its own, so installing never touches the build. */
function programCopy(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-update-'))
  const file = path.join(dir, 'notewarden')
  fs.copyFileSync(binaryPath(), file)
  fs.chmodSync(file, 0o755)
  return file
}

async function launchCopy(bin: string): Promise<AppRun> {
  const saved = process.env.NOTEWARDEN_BIN
  process.env.NOTEWARDEN_BIN = bin
  try {
    const app = await launchApp({ env: { NOTEWARDEN_TEST_UPDATE_ENDPOINT: `${origin}/latest.json` } })
    // Past the first-run onboarding, which stands above the banner.
    await app.page.evaluate(() => localStorage.setItem('notewarden:onboarded', '1'))
    await app.page.reload()
    await app.page.waitForFunction(() => document.readyState === 'complete')
    return app
  } finally {
    if (saved === undefined) delete process.env.NOTEWARDEN_BIN
    else process.env.NOTEWARDEN_BIN = saved
  }
}

const bannerText = (app: AppRun) =>
  app.page.evaluate(() => document.querySelector('[data-testid="update-banner"]')?.textContent?.replace(/\s+/g, ' ').trim() ?? '')

describe('updates', () => {
  it('offers 0.7.4, shows the download, installs the verified file and relaunches into it', async () => {
    // The new "program" records that it was started, with which home, then ends.
    const pkg = Buffer.from('#!/bin/sh\necho "relaunched $*" > "$HOME/relaunched.txt"\n')
    routes.set('/latest.json', { status: 200, body: manifest('0.7.4', sign(testKey, pkg)) })
    routes.set('/notewarden-0.7.4', { status: 200, body: pkg, chunks: 4, delayMs: 400 })
    const bin = programCopy()
    const app = await launchCopy(bin)

    await app.page.waitForFunction(() => document.body.innerText.includes('Update available'), { timeout: 20_000 })
    expect(await bannerText(app)).toContain('Update available · v0.7.4')
    expect(await bannerText(app)).toContain('A new version of Notewarden is ready to install.')
    await screenshot(app, 'update-banner-offer')

    const exited = app.exited()
    const [install] = await app.page.$$('xpath/.//button[contains(., "Install & restart")]')
    await install.click()
    await app.page.waitForFunction(() => /Updating… \d+%/.test(document.body.innerText), { timeout: 10_000 })
    await screenshot(app, 'update-banner-downloading')

    const end = await exited
    expect(end.code).toBe(0)
    expect(digest(bin)).toBe(crypto.createHash('sha256').update(pkg).digest('hex'))
    const marker = path.join(app.home, 'relaunched.txt')
    for (let i = 0; i < 50 && !fs.existsSync(marker); i++) await new Promise((r) => setTimeout(r, 100))
    expect(fs.readFileSync(marker, 'utf8')).toBe('relaunched \n')
  })

  it('refuses every bad update and leaves the program as it was', async () => {
    const pkg = Buffer.from('#!/bin/sh\nexit 0\n')
    const other = generateKey()
    const otherId: SignOptions = { keyIdOverride: Buffer.from('0011223344556677', 'hex') }
    const bin = programCopy()
    const before = digest(bin)
    const app = await launchCopy(bin)
    await app.page.waitForFunction(() => document.readyState === 'complete')

    const offer = async (signature: string, body: Buffer = pkg) => {
      routes.set('/latest.json', { status: 200, body: manifest('0.7.5', signature) })
      routes.set('/notewarden-0.7.5', { status: 200, body })
      const update = await app.invoke<{ rid: number; version: string }>('plugin:updater|check', {})
      expect(update.version).toBe('0.7.5')
      return app.invoke('plugin:updater|download_and_install', { rid: update.rid }).then(
        () => 'installed',
        (e: string) => e,
      )
    }
    const installs: [string, () => Promise<string>, RegExp][] = [
      ['tampered package', () => offer(sign(testKey, pkg), Buffer.concat([pkg, Buffer.from('#')])), /does not match its contents/],
      ['signed with another key', () => offer(sign(other, pkg)), /another key/],
      ['another key under our key id', () => offer(sign(other, pkg, { keyIdOverride: testKey.keyId })), /does not match its contents/],
      ['our key under a wrong key id', () => offer(sign(testKey, pkg, otherId)), /another key/],
      ['forged trusted comment', () => offer(sign(testKey, pkg, { trustedComment: 'file:x', signedComment: 'file:y' })), /trusted comment/],
      ['legacy form, tampered', () => offer(sign(testKey, pkg, { prehashed: false }), Buffer.from('other')), /does not match its contents/],
    ]
    for (const [name, run, expected] of installs) expect(await run(), name).toMatch(expected)

    const checks: [string, Route, RegExp | null][] = [
      ['malformed manifest', { status: 200, body: '{"version": 7' }, /malformed/],
      ['manifest without platforms', { status: 200, body: JSON.stringify({ version: '0.7.9' }) }, /malformed/],
      ['older version', { status: 200, body: manifest('0.7.2', sign(testKey, pkg)) }, null],
      ['equal version', { status: 200, body: manifest('0.7.3', sign(testKey, pkg)) }, null],
      ['server error', { status: 500, body: 'oops' }, /answered 500/],
      ['redirect', { status: 302, body: '', headers: { Location: `${origin}/elsewhere.json` } }, /redirected/],
    ]
    for (const [name, route, expected] of checks) {
      routes.set('/latest.json', route)
      const answer = await app.invoke('plugin:updater|check', {}).then(
        (v) => v,
        (e: string) => e,
      )
      if (expected) expect(answer, name).toMatch(expected)
      else expect(answer, name).toBeNull()
    }

    // Through the banner: a refused package hides the offer and the program runs on.
    routes.set('/latest.json', { status: 200, body: manifest('0.7.6', sign(other, pkg)) })
    routes.set('/notewarden-0.7.6', { status: 200, body: pkg })
    await app.page.reload()
    await app.page.waitForFunction(() => document.body.innerText.includes('v0.7.6'), { timeout: 20_000 })
    const [install] = await app.page.$$('xpath/.//button[contains(., "Install & restart")]')
    await install.click()
    await app.page.waitForFunction(() => !document.querySelector('[data-testid="update-banner"]'), { timeout: 10_000 })
    expect(digest(bin)).toBe(before)
    expect(await app.page.evaluate(() => 1 + 1)).toBe(2)
    expect(await app.stop()).toBe(0)
  }, 180_000)
  it('a newer manifest nested 100,000 levels deep gives "couldn\'t check", at start-up and on a manual check, and the program runs on', async () => {
    const nested = '['.repeat(100_000) + ']'.repeat(100_000)
    const body = manifest('0.9.0', 'unused').replace(/}$/, `,"changelog":${nested}}`)
    routes.set('/latest.json', { status: 200, body })
    const bin = programCopy()
    const seen = hits.length
    // launchCopy reloads the page: two silent checks at start-up meet the manifest.
    const app = await launchCopy(bin)
    for (let i = 0; i < 100 && hits.slice(seen).filter((h) => h === '/latest.json').length < 2; i++)
      await new Promise((r) => setTimeout(r, 100))
    expect(hits.slice(seen).filter((h) => h === '/latest.json').length).toBeGreaterThanOrEqual(2)
    await new Promise((r) => setTimeout(r, 500))
    expect(await app.page.evaluate(() => 1 + 1)).toBe(2)
    expect(await bannerText(app)).toBe('')

    expect(await app.invoke('plugin:updater|check', {}).catch((e: string) => e)).toBe(
      'The update manifest is malformed: it is nested too deeply',
    )
    await clickText(app.page, 'nav a', 'Settings')
    await app.page.waitForSelector('.section-button[data-section="about"]')
    await app.page.click('.section-button[data-section="about"]')
    await app.page.waitForSelector('[data-pane="about"]')
    await clickText(app.page, '[data-pane="about"] button', 'Check for updates')
    await app.page.waitForFunction(() => document.querySelector('[data-pane="about"] .update-note')?.textContent?.includes("Couldn't check for updates"), {
      timeout: 10_000,
    })
    expect(await app.page.evaluate(() => 1 + 1)).toBe(2)
    expect(await app.stop()).toBe(0)
  }, 120_000)
})
