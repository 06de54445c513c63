// A keyboard stays usable when the page is loaded again: after "Replay intro", after a
// reload from the page, and after the page's renderer process is killed (the host loads
// the page again, telling it so). Each time the port connects again at once and a note
// played on it reaches the new page. The host itself lets the old page's port go: a new page
// that does not connect it again leaves the program holding no handle on it. A virtual port
// stands in for the keyboard.
import fs from 'node:fs'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, connectMidiPort, pageAnswers, rendererPids, skipOnboarding, tapNote } from './page-actions'

const PORT = 'nw-reload-keys'
// Where the page remembers the port to connect again as it starts.
const LAST_DEVICE_KEY = 'notewarden:lastDevice'
let run: AppRun

const midiState = () =>
  run.page.evaluate(() => {
    const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
    return { connected: midi.connected as string | null, error: midi.error as string | null }
  })

/** The page has started again: its host handle and its midi store are there. */
async function pageReady(): Promise<void> {
  await run.page.waitForFunction(
    () =>
      document.readyState === 'complete' &&
      '__NOTEWARDEN_HOST__' in window &&
      !!(document.querySelector('#app') as any)?.__vue_app__?.config.globalProperties.$pinia?._s.get('midi'),
    { timeout: 30_000 },
  )
}

/** The new page has connected the port it remembers, without an error. */
async function expectReconnected(): Promise<void> {
  await run.page.waitForFunction(
    () => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi').connected !== null,
    { timeout: 10_000 },
  )
  expect(await midiState()).toEqual({ connected: PORT, error: null })
}

/** A note played on the port reaches the page's midi store. */
async function expectHeard(note: number): Promise<void> {
  await run.page.evaluate(() => {
    const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
    ;(window as any).__nwHeard = []
    midi.onNoteOn((n: number) => (window as any).__nwHeard.push(n))
  })
  tapNote(run, PORT, note)
  await run.page.waitForFunction((n: number) => (window as any).__nwHeard.includes(n), { timeout: 5000 }, note)
  expect(await run.page.evaluate(() => (window as any).__nwHeard)).toEqual([note])
}

/** Clicks a button of the intro once it can be clicked. */
async function clickButton(label: string): Promise<void> {
  await run.page.waitForFunction(
    (t) =>
      [...document.querySelectorAll('.onboarding button')].some(
        (b) => b.textContent?.trim() === t && !(b as HTMLButtonElement).disabled,
      ),
    { timeout: 5000 },
    label,
  )
  await clickText(run.page, '.onboarding button', label)
}

async function waitForStep(name: string): Promise<void> {
  await run.page.waitForSelector(`.onboarding .step[data-step="${name}"]`, { timeout: 15_000 })
  await run.page.waitForFunction(() => document.querySelectorAll('.onboarding .step').length === 1, { timeout: 5000 })
}

/** How many of the program's open files are the pipe `file`. */
function hostHandles(file: string): number {
  const dir = `/proc/${run.pid}/fd`
  let n = 0
  for (const fd of fs.readdirSync(dir)) {
    try {
      if (fs.readlinkSync(path.join(dir, fd)) === file) n++
    } catch {
      /* closed meanwhile */
    }
  }
  return n
}

describe('a MIDI keyboard across page reloads', () => {
  beforeAll(async () => {
    run = await launchApp({ width: 1400, height: 900 })
    await skipOnboarding(run.page)
  })
  afterAll(async () => {
    await run?.stop()
  })

  it('is connected again in the intro replayed from Settings, stays so at a click on it, and is heard there, at both window sizes', async () => {
    expect(await connectMidiPort(run, PORT)).toBeNull()
    await expectHeard(60)

    for (const [width, height] of [[1400, 900], [900, 600]]) {
      await run.invoke('test:resize_window', { width, height })
      await run.page.waitForFunction((w: number) => innerWidth === w, {}, width)
      await clickText(run.page, 'nav a', 'Settings')
      await run.page.waitForSelector('[data-section="about"]')
      await run.page.click('[data-section="about"]')
      await run.page.waitForSelector('[data-pane="about"]')
      await clickText(run.page, '[data-pane="about"] button', 'Replay intro')
      await waitForStep('welcome')
      await clickButton('Get started')
      await waitForStep('connect')
      // The new page connects the port it remembers as it starts; the step shows it connected,
      // and its main button goes on with it.
      await run.page.waitForFunction(
        (p) => document.querySelector(`.onboarding [data-port="${p}"] .mark`)?.textContent === 'connected ✓',
        { timeout: 10_000 },
        PORT,
      )
      expect(await midiState()).toEqual({ connected: PORT, error: null })
      const mainButton = () => run.page.$eval('.onboarding .main', (b) => (b as HTMLElement).innerText.trim())
      expect(await mainButton()).toBe('Continue')
      // A new player clicks the row to "connect" it, maybe twice: it stays connected.
      for (let i = 0; i < 2; i++) {
        await run.page.click(`.onboarding [data-port="${PORT}"]`)
        await new Promise((r) => setTimeout(r, 400))
        expect(await run.page.$eval(`.onboarding [data-port="${PORT}"] .mark`, (e) => e.textContent)).toBe('connected ✓')
        expect(await midiState()).toEqual({ connected: PORT, error: null })
        expect(await mainButton()).toBe('Continue')
      }
      // The row and the button stand in the window.
      const inView = await run.page.$$eval(`.onboarding [data-port="${PORT}"], .onboarding .main`, (els) =>
        els.every((e) => {
          const r = e.getBoundingClientRect()
          return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth
        }),
      )
      expect(inView).toBe(true)
      await screenshot(run, `onboarding-replayed-connected-${width}x${height}`)
      expect(await run.page.evaluate(() => document.body.innerText)).not.toContain('MMSYSERR_ALLOCATED')
      await clickButton('Continue')
      await waitForStep('play')
      expect(await run.page.evaluate(() => document.body.innerText)).toContain('Press any note on your keyboard.')
      tapNote(run, PORT, 67)
      await run.page.waitForFunction(() => document.querySelector('.onboarding .heard')?.textContent === 'G4', {
        timeout: 5000,
      })
      await clickButton('Continue')
      await waitForStep('ready')
      await clickButton('Start training')
      await run.page.waitForFunction(() => !document.querySelector('.onboarding'), { timeout: 5000 })
    }
    await run.invoke('test:resize_window', { width: 1400, height: 900 })
    await run.page.waitForFunction(() => innerWidth === 1400)
  })

  it('comes back by itself after a reload from the page with the port connected', async () => {
    expect(await midiState()).toEqual({ connected: PORT, error: null })
    await run.page.evaluate(() => location.reload())
    await pageReady()
    // The page connects the port it remembers; the host had let the old connection go.
    await expectReconnected()
    await expectHeard(62)
  })

  it('is let go by the host on a reload: a new page that does not connect it again leaves no handle open', async () => {
    const fifo = path.join(run.midiDir, PORT)
    expect(await midiState()).toEqual({ connected: PORT, error: null })
    expect(hostHandles(fifo)).toBe(1)
    // No port remembered: the new page does not connect again, so only the host can close it.
    await run.page.evaluate((key) => localStorage.removeItem(key), LAST_DEVICE_KEY)
    await run.page.evaluate(() => location.reload())
    await pageReady()
    try {
      const deadline = Date.now() + 3000
      while (hostHandles(fifo) > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100))
      expect(hostHandles(fifo)).toBe(0)
      expect(await midiState()).toEqual({ connected: null, error: null })
    } finally {
      // Connected again from the page (and remembered) for what follows.
      await run.page.evaluate(async (name: string) => {
        await (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi').connect(name)
      }, PORT)
    }
    expect(await midiState()).toEqual({ connected: PORT, error: null })
    expect(hostHandles(fifo)).toBe(1)
  })

  it('comes back after the page’s renderer process is killed, on a page that knows it', async () => {
    const before = rendererPids(run.pid)
    expect(before.length).toBeGreaterThan(0)
    for (const pid of before) process.kill(pid, 'SIGKILL')
    // The page's context goes with its renderer: asked until the new one answers. The page
    // loaded again says why (its address names it only until the page has read it).
    expect(
      await pageAnswers(run.page, () =>
        ((document.querySelector('#app') as any)?.__vue_app__?.config.globalProperties.$pinia?._s.get('error')?.errors ?? []).some(
          (e: { message: string }) => e.message.startsWith('The window stopped working while it was drawing'),
        ),
      ),
    ).toBe(true)
    await pageReady()
    expect(await run.page.evaluate(() => location.pathname)).toBe('/')
    await expectReconnected()
    await expectHeard(64)
    expect(rendererPids(run.pid).some((pid) => before.includes(pid))).toBe(false)
    expect(fs.readFileSync(run.logFile, 'utf8')).toMatch(/the page's renderer process was killed \(exit code \d+\): loading the page again/)
  })

  it('gives up on a renderer that dies again and again, and stays running until closed', async () => {
    // One restart was spent above; two more are allowed within the minute, the next is refused.
    const reloads = () => fs.readFileSync(run.logFile, 'utf8').split('loading the page again').length - 1
    for (let i = 0; i < 3; i++) {
      const pids = rendererPids(run.pid)
      expect(pids.length, `renderer ${i}`).toBeGreaterThan(0)
      for (const pid of pids) process.kill(pid, 'SIGKILL')
      if (i === 2) break
      // Loaded again in a new renderer (the page's own handle is not asked: the DevTools
      // connection is slow to follow a second death).
      const deadline = Date.now() + 30_000
      while ((reloads() < i + 2 || rendererPids(run.pid).every((pid) => pids.includes(pid))) && Date.now() < deadline)
        await new Promise((r) => setTimeout(r, 200))
      expect(reloads(), `reloads after death ${i + 2}`).toBe(i + 2)
      expect(rendererPids(run.pid).some((pid) => !pids.includes(pid)), `renderer after death ${i + 2}`).toBe(true)
    }
    const deadline = Date.now() + 10_000
    const gaveUp = /renderer process was killed \(exit code \d+\) again after 3 restarts within 60 s: the page is not loaded again/
    while (!gaveUp.test(fs.readFileSync(run.logFile, 'utf8')) && Date.now() < deadline)
      await new Promise((r) => setTimeout(r, 200))
    expect(fs.readFileSync(run.logFile, 'utf8')).toMatch(gaveUp)
    await new Promise((r) => setTimeout(r, 1000))
    expect(rendererPids(run.pid)).toEqual([])
    // Still a window the user can close: an ending signal closes it as usual.
    process.kill(run.pid, 'SIGTERM')
    expect((await run.exited()).code).toBe(0)
  })
})
