// The frame around every screen, shown on the real program: navigation bar and routes,
// reset signals, the error toast and its way into the log file, the volume control, the
// first-run overlays and the release notes after an update, and screenshots of the frame.
import fs from 'node:fs'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'

const LABELS = ['Home', 'Train', 'Games', 'Practice', 'Learn', 'Progress', 'Analytics', 'Settings']
const PATHS = ['/', '/train', '/games', '/practice', '/lessons', '/progress', '/analytics', '/settings']
const RECORD_HEAD = /^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[webview(:[^\]]*)?\]\[ERROR\] /

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

async function clickButton(run: AppRun, text: string) {
  const ok = await run.page.evaluate((t) => {
    const b = [...document.querySelectorAll('button')].find((el) => el.textContent?.trim() === t)
    b?.click()
    return !!b
  }, text)
  expect(ok, `button "${text}"`).toBe(true)
}

const bodyHas = (run: AppRun, text: string) => run.page.evaluate((t) => document.body.innerText.includes(t), text)
const storage = (run: AppRun, key: string) => run.page.evaluate((k) => localStorage.getItem(k), key)

interface BarState {
  brand: string
  labels: string[]
  active: string[]
  path: string
  screens: number
}
const barState = (run: AppRun) =>
  run.page.evaluate((): BarState => {
    const links = [...document.querySelectorAll<HTMLAnchorElement>('nav a')]
    return {
      brand: document.querySelector('nav')?.innerText.split('\n')[0] ?? '',
      labels: links.map((a) => a.textContent!.trim()),
      active: links.filter((a) => a.classList.contains('active')).map((a) => a.textContent!.trim()),
      path: location.pathname,
      screens: document.querySelector('main')?.childElementCount ?? -1,
    }
  })

async function clickLink(run: AppRun, label: string) {
  await run.page.evaluate((l) => {
    const a = [...document.querySelectorAll<HTMLAnchorElement>('nav a')].find((x) => x.textContent!.trim() === l)
    a!.click()
  }, label)
}

// A host call that fails inside page code; nothing catches it, so it reaches the
// unhandled-rejection hook like any other stray failure.
const strayFailure = (run: AppRun, command: string) =>
  run.page.evaluate((c) => {
    void window.__NOTEWARDEN_HOST__!.invoke(c)
  }, command)

const toastText = (run: AppRun) =>
  run.page.evaluate(() => (document.querySelector('[role="alert"]') as HTMLElement | null)?.innerText ?? null)

describe('the shell on a first run', () => {
  let app: AppRun
  beforeAll(async () => {
    app = await launchApp()
  })
  afterAll(async () => {
    await app?.stop()
  })

  it('shows the onboarding, no release notes, and records the running version as last seen', async () => {
    await app.page.waitForFunction(() => document.body.innerText.includes('Skip setup'))
    expect(await bodyHas(app, "What's New")).toBe(false)
    expect(await storage(app, 'notewarden:lastSeenVersion')).toBe('0.7.3')
    expect(await storage(app, 'notewarden:onboarded')).toBeNull()
    await clickButton(app, 'Skip setup')
    await app.page.waitForFunction(() => !document.body.innerText.includes('Skip setup'))
    expect(await storage(app, 'notewarden:onboarded')).toBe('1')
  })

  it('keeps screenshots of the frame at 1400 x 900 and 940 wide', async () => {
    await app.invoke('test:resize_window', { width: 1400, height: 900 })
    await app.page.evaluate(() => document.fonts.ready.then(() => undefined))
    const wide = await app.page.evaluate(() => ({
      w: innerWidth,
      dividers: [...document.querySelectorAll('nav [class*="divider"]')].filter((e) => getComputedStyle(e).display !== 'none').length,
    }))
    expect(wide.w).toBe(1400)
    expect(wide.dividers).toBe(2)
    await screenshot(app, 'shell-frame-1400x900')
    await app.invoke('test:resize_window', { width: 940, height: 900 })
    await app.page.waitForFunction(() => innerWidth === 940)
    const narrow = await app.page.evaluate(() => ({
      dividers: [...document.querySelectorAll('nav [class*="divider"]')].filter((e) => getComputedStyle(e).display !== 'none').length,
      midiLabel: [...document.querySelectorAll('nav .midi-label')].some((e) => getComputedStyle(e).display !== 'none'),
    }))
    expect(narrow).toEqual({ dividers: 0, midiLabel: false })
    await screenshot(app, 'shell-frame-940')
    await app.invoke('test:resize_window', { width: 1400, height: 900 })
    await app.page.waitForFunction(() => innerWidth === 1400)
  })

  it('shows the brand and the eight links; each click shows its route and highlights only its link', async () => {
    const start = await barState(app)
    expect(start.brand).toBe('NOTEWARDEN')
    expect(start.labels).toEqual(LABELS)
    for (const [i, label] of [...LABELS.entries()].reverse()) {
      await clickLink(app, label)
      await app.page.waitForFunction((p) => location.pathname === p && document.querySelector('main')!.childElementCount > 0, {}, PATHS[i])
      const s = await barState(app)
      expect(s.active, label).toEqual([label])
    }
  })

  // The placeholder screens count the reset signals they receive; once a real screen has
  // replaced one, its own tests show it returning to its start view.
  it.for(['Train', 'Games', 'Practice'])('clicking %s again sends that screen back to its start view', async (label, ctx) => {
    await clickLink(app, label)
    await app.page.waitForSelector(`main [data-screen="${label}"]`)
    const resets = await app.page.$eval(`main [data-screen="${label}"]`, (e) => e.getAttribute('data-resets'))
    if (resets === null) return ctx.skip(`the ${label} screen is no longer a placeholder`)
    await clickLink(app, label)
    await clickLink(app, label)
    await app.page.waitForFunction(
      (l, n) => document.querySelector(`main [data-screen="${l}"]`)?.getAttribute('data-resets') === String(n),
      {},
      label,
      Number(resets) + 2,
    )
  })

  it('an unknown path shows the frame over an empty content area', async () => {
    await app.page.evaluate(() => {
      const app = (document.querySelector('#app') as unknown as { __vue_app__: { config: { globalProperties: { $router: { push(p: string): Promise<unknown> } } } } }).__vue_app__
      return app.config.globalProperties.$router.push('/no-such-screen').then(() => undefined)
    })
    const s = await barState(app)
    expect(s).toMatchObject({ path: '/no-such-screen', labels: LABELS, active: [], screens: 0 })
    await clickLink(app, 'Home')
    await app.page.waitForFunction(() => location.pathname === '/')
  })

  it('a reported error shows as a toast for 6 s and reaches the log file as one error record', async () => {
    const message = await app.invoke('no_such_command_for_the_toast').then(
      () => '',
      (e) => String(e),
    )
    expect(message).not.toBe('')
    await strayFailure(app, 'no_such_command_for_the_toast')
    await app.page.waitForFunction((m) => !!(document.querySelector('[role="alert"]') as HTMLElement | null)?.innerText.includes(m), {}, message)
    const shownAt = Date.now()
    expect(await toastText(app)).toMatch(new RegExp(`^UnhandledPromise\\n${message}`))
    // Other parts of the program may report meanwhile and take the toast over; the entry's
    // own life is what counts, so follow it in the error list.
    const listed = () =>
      app.page.evaluate((m) => {
        const pinia = (document.querySelector('#app') as unknown as { __vue_app__: { config: { globalProperties: { $pinia: { state: { value: { error: { errors: { message: string }[] } } } } } } } }).__vue_app__.config.globalProperties.$pinia
        return pinia.state.value.error.errors.some((e) => e.message === m)
      }, message)
    await sleep(5000 - (Date.now() - shownAt))
    expect(await listed()).toBe(true)
    await app.page.waitForFunction((m) => !document.body.innerText.includes(m), { timeout: 3000 }, message)
    expect(await listed()).toBe(false)
    expect(Date.now() - shownAt).toBeLessThan(7000)

    const lines = fs.readFileSync(app.logFile, 'utf8').split('\n')
    const records = lines.filter((l) => l.endsWith(`[UnhandledPromise] ${message}`))
    expect(records).toHaveLength(1)
    expect(records[0]).toMatch(RECORD_HEAD)
  })

  it('after the host refuses one log call, no further log call is made', async () => {
    // Rewrites the next log command on its way to the host so the host refuses it, and
    // counts every log command the page sends from here on.
    await app.page.evaluate(() => {
      const transport = (window as unknown as { qt: { webChannelTransport: { send(d: unknown): void } } }).qt.webChannelTransport
      const send = transport.send.bind(transport)
      const w = window as unknown as { __logSends: number }
      w.__logSends = 0
      transport.send = (data: unknown) => {
        let text = typeof data === 'string' ? data : JSON.stringify(data)
        if (text.includes('plugin:log|log')) {
          w.__logSends += 1
          if (w.__logSends === 1) text = text.replace('plugin:log|log', 'plugin:log|not_granted')
        }
        send(text)
      }
    })
    await strayFailure(app, 'refused_log_first')
    await app.page.waitForFunction(() => document.body.innerText.includes('refused_log_first'))
    await sleep(300)
    await strayFailure(app, 'refused_log_second')
    await app.page.waitForFunction(() => document.body.innerText.includes('refused_log_second'))
    await sleep(500)
    expect(await app.page.evaluate(() => (window as unknown as { __logSends: number }).__logSends)).toBe(1)
    expect(fs.readFileSync(app.logFile, 'utf8')).not.toMatch(/refused_log_/)
  })

  it('the volume control shows the icon for its value and keeps the value as a number', async () => {
    for (const [value, icon] of [
      ['0', 'volume-x'],
      ['0.25', 'volume'],
      ['0.5', 'volume-1'],
      ['0.9', 'volume-2'],
    ]) {
      const got = await app.page.evaluate(async (v) => {
        const input = document.querySelector<HTMLInputElement>('nav input[type="range"]')!
        input.value = v
        input.dispatchEvent(new Event('input', { bubbles: true }))
        await new Promise((r) => setTimeout(r, 50)) // one render and the store's watchers
        const pinia = (document.querySelector('#app') as unknown as { __vue_app__: { config: { globalProperties: { $pinia: { state: { value: Record<string, Record<string, unknown>> } } } } } }).__vue_app__.config.globalProperties.$pinia
        const volume = pinia.state.value.audio.volume
        return {
          volume,
          type: typeof volume,
          icon: document.querySelector('nav svg[data-icon]')?.getAttribute('data-icon'),
          title: input.closest('[title]')?.getAttribute('title'),
          stored: localStorage.getItem('notewarden:volume'),
          range: [input.min, input.max, input.step],
        }
      }, value)
      expect(got).toEqual({ volume: Number(value), type: 'number', icon, title: 'Volume', stored: value, range: ['0', '1', '0.01'] })
    }
  })
})

describe('release notes after an update', () => {
  let app: AppRun
  afterAll(async () => {
    await app?.stop()
  })

  it('a stored older version opens the release notes once, then stores the running one', async () => {
    app = await launchApp()
    await app.page.evaluate(() => {
      localStorage.setItem('notewarden:onboarded', '1')
      localStorage.setItem('notewarden:lastSeenVersion', '0.7.2')
    })
    app = await app.restart()
    await app.page.waitForFunction(() => document.body.innerText.includes("What's New"))
    expect(await bodyHas(app, 'Skip setup')).toBe(false)
    expect(await storage(app, 'notewarden:lastSeenVersion')).toBe('0.7.3')
    await clickButton(app, 'Got it')
    await app.page.waitForFunction(() => !document.body.innerText.includes("What's New"))

    app = await app.restart()
    await app.page.waitForFunction(() => !!document.querySelector('nav a'))
    await sleep(500)
    expect(await bodyHas(app, "What's New")).toBe(false)
  })
})
