// Signing in from the Settings screen with a credential store running: a private session bus
// with its own unlocked keyring. The approval page is opened from the pane, the token goes to
// the keyring and nowhere on disk, a restart keeps the sign-in, and signing out removes it.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startStandIn, type StandIn } from './account-stand-in'
import { launchApp, type AppRun } from './harness'
import { clickText, dbPath, skipOnboarding } from './page-actions'

const EMAIL = 'keyring-player@example.org'
const config = JSON.parse(fs.readFileSync(path.join(__dirname, '../../app.config.json'), 'utf8'))
const APPROVAL_PAGE = `${config.accountServiceOrigin}/account/approve`

interface Keyring {
  env: Record<string, string>
  lookup(): string | null
  stop(): void
}

async function startKeyring(dir: string): Promise<Keyring> {
  const runtime = path.join(dir, 'run')
  fs.mkdirSync(runtime, { mode: 0o700 })
  const address = `unix:path=${path.join(runtime, 'bus')}`
  const env = {
    ...(process.env as Record<string, string>),
    HOME: dir,
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_RUNTIME_DIR: runtime,
    DBUS_SESSION_BUS_ADDRESS: address,
  }
  const bus: ChildProcess = spawn('dbus-daemon', ['--session', '--nofork', `--address=${address}`], {
    env,
    stdio: 'ignore',
    detached: true,
  })
  for (let i = 0; i < 100 && !fs.existsSync(path.join(runtime, 'bus')); i++) await new Promise((r) => setTimeout(r, 50))
  // Creates and unlocks the login keyring with this password; the daemon leaves with the bus.
  const unlock = spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
    env,
    input: 'keyring-password',
    stdio: ['pipe', 'ignore', 'ignore'],
    timeout: 10_000,
  })
  if (unlock.status !== 0) throw new Error(`gnome-keyring-daemon did not start (${unlock.status})`)
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address },
    lookup() {
      const r = spawnSync('secret-tool', ['lookup', 'server', config.productName, 'user', 'account-session'], {
        env,
        encoding: 'utf8',
        timeout: 10_000,
      })
      return r.status === 0 ? r.stdout : null
    },
    stop() {
      try {
        process.kill(-bus.pid!, 'SIGTERM')
      } catch {
        /* already gone */
      }
    },
  }
}

describe('account sign-in from the Settings screen, with a credential store', () => {
  let standIn: StandIn
  let keyring: Keyring
  let run: AppRun
  let openerLog: string
  let dir: string

  beforeAll(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-keyring-'))
    standIn = await startStandIn(dir)
    keyring = await startKeyring(dir)
    openerLog = path.join(dir, 'opened.txt')
    run = await launchApp({
      env: {
        ...keyring.env,
        NOTEWARDEN_TEST_SERVICE_ORIGIN: standIn.origin,
        NOTEWARDEN_TEST_CA: standIn.caFile,
        NOTEWARDEN_OPENER_LOG: openerLog,
      },
    })
    await skipOnboarding(run.page)
  })
  afterAll(async () => {
    await run?.stop()
    await standIn?.close()
    keyring?.stop()
    fs.rmSync(dir, { recursive: true, force: true })
  })

  async function openAccountPane(): Promise<void> {
    await run.page.waitForSelector('nav a')
    await clickText(run.page, 'nav a', 'Settings')
    await run.page.waitForSelector('.section-button[data-section="account"]')
    await run.page.click('.section-button[data-section="account"]')
    await run.page.waitForSelector('[data-pane="account"]')
  }
  const paneText = () => run.page.$eval('[data-pane="account"]', (el) => (el as HTMLElement).innerText)
  const signedIn = `document.querySelector('[data-pane="account"]')?.innerText.includes('Signed in as ${EMAIL}')`

  it('opens the approval page with the code, and the approved account appears', async () => {
    await openAccountPane()
    await clickText(run.page, 'button', 'Sign in')
    await run.page.waitForSelector('[data-pane="account"] .code')
    const code = await run.page.$eval('[data-pane="account"] .code', (el) => el.textContent!.trim())
    expect(await paneText()).toContain('Waiting for approval…')
    await clickText(run.page, 'button', 'Open approval page')
    for (let i = 0; i < 50 && !fs.existsSync(openerLog); i++) await new Promise((r) => setTimeout(r, 100))
    const opened = fs.readFileSync(openerLog, 'utf8').trim().split('\n')
    expect(opened).toEqual([`${APPROVAL_PAGE}?code=${encodeURIComponent(code)}`])
    standIn.approve(code, EMAIL)
    await run.page.waitForFunction(signedIn, { timeout: 15_000 })
  })

  it('keeps the token in the keyring only: not on disk, in the page storage, the database or the log', async () => {
    const stored = keyring.lookup()
    expect(stored).not.toBeNull()
    const session = JSON.parse(stored!)
    expect(session).toEqual({ token: expect.any(String), email: EMAIL })
    expect(session.token.length).toBeGreaterThan(8)
    expect(fs.existsSync(path.join(run.configDir, 'account-session.json'))).toBe(false)
    expect((await run.page.evaluate('JSON.stringify(localStorage)')) as string).not.toContain(session.token)
    expect(fs.readFileSync(dbPath(run)).includes(session.token)).toBe(false)
    if (fs.existsSync(run.logFile)) expect(fs.readFileSync(run.logFile, 'utf8')).not.toContain(session.token)
  })

  it('is still signed in after a restart, and signing out empties the keyring', async () => {
    run = await run.restart()
    await openAccountPane()
    await run.page.waitForFunction(signedIn, { timeout: 10_000 })
    await clickText(run.page, 'button', 'Sign out on this device')
    await run.page.waitForFunction(
      () => document.querySelector('[data-pane="account"]')?.textContent?.includes('Sign in'),
      { timeout: 10_000 },
    )
    for (let i = 0; i < 50 && keyring.lookup() !== null; i++) await new Promise((r) => setTimeout(r, 100))
    expect(keyring.lookup()).toBeNull()
    expect(fs.existsSync(path.join(run.configDir, 'account-session.json'))).toBe(false)
  })
  it('moves a sign-in kept in the file by an earlier run without a keyring into the keyring', async () => {
    await run.stop()
    const file = path.join(run.configDir, 'account-session.json')
    fs.writeFileSync(file, JSON.stringify({ token: 'earlier-run-token', email: EMAIL }), { mode: 0o600 })
    run = await run.restart()
    await openAccountPane()
    await run.page.waitForFunction(signedIn, { timeout: 10_000 })
    for (let i = 0; i < 50 && fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100))
    expect(fs.existsSync(file)).toBe(false)
    expect(JSON.parse(keyring.lookup() ?? 'null')).toEqual({ token: 'earlier-run-token', email: EMAIL })
  })
})
