// The host foundation, shown on the real program: window, embedded page under the release
// policy, deep links, local storage across restarts, the log file, and the exit statuses.
import { createHash } from 'node:crypto'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, ORIGIN, runToExit, type AppRun } from './harness'

const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../dist')
const RECORD = /^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]]+\]\[(TRACE|DEBUG|INFO|WARN|ERROR)\] /

interface WindowState {
  title: string
  width: number
  height: number
  minWidth: number
  minHeight: number
  iconSizes: [number, number][]
}

describe('a running program', () => {
  let app: AppRun
  beforeAll(async () => {
    app = await launchApp()
  })
  afterAll(async () => {
    await app?.stop()
  })

  it('opens window "main" at 1400 x 900, titled, with its icon, no smaller than 900 x 600', async () => {
    expect(await app.page.evaluate(() => [window.innerWidth, window.innerHeight])).toEqual([1400, 900])
    const state = await app.invoke<WindowState>('test:window_state')
    expect(state).toMatchObject({ title: 'Notewarden', width: 1400, height: 900, minWidth: 900, minHeight: 600 })
    expect(state.iconSizes).toEqual([[32, 32]])
    expect(await app.invoke('test:resize_window', { width: 500, height: 300 })).toEqual({ width: 900, height: 600 })
    await app.invoke('test:resize_window', { width: 1400, height: 900 })
  })

  it('shows the page from the embedded assets with the policy first in <head>', async () => {
    const page = await app.page.evaluate(() => ({
      href: location.href,
      title: document.title,
      app: !!document.getElementById('app'),
      first: document.head.firstElementChild?.outerHTML ?? '',
    }))
    expect(page.href).toBe(`${ORIGIN}/`)
    expect(page.title).toBe('Notewarden')
    expect(page.app).toBe(true)
    expect(page.first).toMatch(/^<meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+; style-src/)
    const scripts = fs.readdirSync(path.join(dist, 'assets')).filter((f) => f.endsWith('.js'))
    expect(page.first.match(/'sha256-/g)?.length).toBe(scripts.length)
  })

  it('refuses eval under the release policy', async () => {
    // Run it from a timer: code evaluated by DevTools itself may bypass the policy.
    const outcome = await app.page.evaluate(
      () =>
        new Promise<string>((resolve) =>
          setTimeout(() => {
            try {
              // eslint-disable-next-line no-eval
              eval('1 + 1')
              resolve('ran')
            } catch (e) {
              resolve(String(e))
            }
          }),
        ),
    )
    expect(outcome).toMatch(/^EvalError/)
  })

  it('fetches an embedded binary asset byte for byte', async () => {
    const files = fs.readdirSync(dist, { recursive: true }) as string[]
    const binary = files.find((f) => /\.(mp3|woff2?|mxl|png)$/.test(f)) ?? files.find((f) => f.endsWith('.js'))!
    const want = createHash('sha256').update(fs.readFileSync(path.join(dist, binary))).digest('hex')
    const got = await app.page.evaluate(async (url) => {
      const res = await fetch(url)
      const digest = await crypto.subtle.digest('SHA-256', await res.arrayBuffer())
      return { status: res.status, hex: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('') }
    }, '/' + binary.split(path.sep).join('/'))
    expect(got).toEqual({ status: 200, hex: want })
  })

  it('answers a deep link such as /train with the page', async () => {
    await app.page.goto(`${ORIGIN}/train`)
    await app.page.waitForFunction(() => document.readyState === 'complete' && '__NOTEWARDEN_HOST__' in window)
    expect(await app.page.evaluate(() => [location.pathname, document.title, !!document.getElementById('app')])).toEqual([
      '/train',
      'Notewarden',
      true,
    ])
    await app.page.goto(`${ORIGIN}/`)
    await app.page.waitForFunction(() => document.readyState === 'complete' && '__NOTEWARDEN_HOST__' in window)
  })

  it.each(['file:///etc/hostname', 'https://example.org/', 'notewarden://elsewhere/'])(
    'stays on its own page when something tries to navigate the window to %s',
    async (target) => {
      await app.page.evaluate((t) => {
        ;(window as unknown as { __marker: number }).__marker = 1
        window.location.href = t
      }, target)
      await new Promise((r) => setTimeout(r, 500))
      expect(await app.page.evaluate(() => [location.origin, (window as unknown as { __marker?: number }).__marker])).toEqual([
        ORIGIN,
        1,
      ])
    },
  )

  it('writes warnings to the log file in the record format, and nothing below warning', async () => {
    await app.invoke('test:log', { level: 2, target: 'notewarden_app_lib', message: 'an informational record' })
    await app.invoke('test:log', { level: 3, target: 'notewarden_app_lib', message: 'a warning record' })
    const lines = fs.readFileSync(app.logFile, 'utf8').split('\n').filter(Boolean)
    expect(lines.some((l) => l.includes('an informational record'))).toBe(false)
    const warn = lines.find((l) => l.includes('a warning record'))!
    expect(warn).toMatch(RECORD)
    expect(warn).toMatch(/\]\[notewarden_app_lib\]\[WARN\] a warning record$/)
    const [, date, time] = /^\[(.{10})\]\[(.{8})\]/.exec(warn)!
    const now = new Date().toISOString()
    expect(Math.abs(Date.parse(`${date}T${time}Z`) - Date.parse(now))).toBeLessThan(60_000)
    expect(app.stdout()).toContain('a warning record')
  })
})

describe('between runs', () => {
  it('keeps local storage across a restart', async () => {
    let app = await launchApp()
    try {
      await app.page.evaluate(() => localStorage.setItem('notewarden:e2e', 'kept'))
      app = await app.restart()
      expect(await app.page.evaluate(() => localStorage.getItem('notewarden:e2e'))).toBe('kept')
    } finally {
      expect(await app.stop()).toBe(0)
    }
  })
})

describe('exit status', () => {
  it('is 0 when the window is closed', async () => {
    const app = await launchApp()
    expect(await app.stop()).toBe(0)
  })

  it.each([
    ['the context fails', { NOTEWARDEN_TEST_FAIL: 'context' }, /^the generated application context failed during creation/m],
    ['the set-up hook fails', { NOTEWARDEN_TEST_FAIL: 'setup' }, /^Failed to setup app: /m],
  ])('is 101 with a message when %s', async (_, env, message) => {
    const r = await runToExit({ env })
    expect(r.code).toBe(101)
    expect(r.stderr).toMatch(message)
  })

  it('is 101 when a plug-in cannot start (the log folder cannot be made)', async () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-e2e-'))
    fs.writeFileSync(path.join(home, 'not-a-folder'), '')
    const r = await runToExit({ home, env: { XDG_DATA_HOME: path.join(home, 'not-a-folder') } })
    expect(r.code).toBe(101)
    expect(r.stderr).toMatch(/^error while running application: cannot create log folder/m)
  })
})
