// The page's MIDI service in the real program: virtual ports (named pipes in run.midiDir)
// in, the midi store, its listeners and the status indicator out.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, type AppRun } from './harness'

const PORT = 'nw-stage-piano'
const LOST_TOAST = `"${PORT}" was disconnected — plug it back in to resume.`

let run: AppRun

const portPath = () => path.join(run.midiDir, PORT)
const makePort = () => execFileSync('mkfifo', [portPath()])
const removePort = () => fs.rmSync(portPath(), { force: true })

/** Writes raw MIDI bytes; the host holds the pipe open while the port is connected. */
function play(bytes: number[]) {
  const fd = fs.openSync(portPath(), fs.constants.O_WRONLY | fs.constants.O_NONBLOCK)
  try {
    fs.writeSync(fd, Buffer.from(bytes))
  } finally {
    fs.closeSync(fd)
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

// The page's midi store, reached through the app's store registry.
async function installProbe() {
  await run.page.waitForFunction(() => {
    const app = (document.querySelector('#app') as any)?.__vue_app__
    return !!app?.config.globalProperties.$pinia?._s.get('midi')
  })
  await run.page.evaluate(async () => {
    const w = window as any
    const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
    w.__midi = midi
    w.__probe = { on: [], off: [], raw: [] }
    midi.onNoteOn((note: number, velocity: number, time: number) =>
      w.__probe.on.push({ note, velocity, time, handled: performance.now() }),
    )
    midi.onNoteOff((note: number) => w.__probe.off.push(note))
    await w.__NOTEWARDEN_HOST__.listen('midi-note-on', (p: any) => w.__probe.raw.push(p))
  })
}

interface HeardOn {
  note: number
  velocity: number
  time: number
  handled: number
}

async function takeNoteOns(count: number): Promise<HeardOn[]> {
  await run.page.waitForFunction((n: number) => (window as any).__probe.on.length >= n, { timeout: 5000 }, count)
  return run.page.evaluate(() => (window as any).__probe.on.splice(0))
}

async function takeRaw(): Promise<Array<{ note: number; timestampUs: number }>> {
  return run.page.evaluate(() => (window as any).__probe.raw.splice(0))
}

const connected = () => run.page.evaluate(() => (window as any).__midi.connected as string | null)
const activeNotes = () => run.page.evaluate(() => [...(window as any).__midi.activeNotes] as number[])

async function statusText() {
  return run.page.$eval('.midi-status', (el) => ({
    label: el.querySelector('.midi-label')?.textContent?.trim(),
    title: el.getAttribute('title'),
    connected: el.classList.contains('connected'),
  }))
}

describe('MIDI service with a virtual port', () => {
  beforeAll(async () => {
    run = await launchApp()
    await installProbe()
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('lists the virtual port; connecting it turns the status to its name', async () => {
    expect(await statusText()).toEqual({ label: 'No device', title: 'No MIDI device connected', connected: false })
    makePort()
    const inputs = await run.page.evaluate(async () => {
      await (window as any).__midi.fetchInputs()
      return [...(window as any).__midi.inputs] as string[]
    })
    expect(inputs).toContain(PORT)

    const error = await run.page.evaluate(async (name: string) => {
      await (window as any).__midi.connect(name)
      return (window as any).__midi.error
    }, PORT)
    expect(error).toBeNull()
    await run.page.waitForFunction(
      (name: string) => document.querySelector('.midi-status .midi-label')?.textContent?.trim() === name,
      { timeout: 3000 },
      PORT,
    )
    expect(await statusText()).toEqual({ label: PORT, title: PORT, connected: true })
  })

  it('maps note times onto the page clock: never later than handled, with the driver spacing kept', async () => {
    // Spaced out so the driver's time stamps differ by a known amount.
    for (const [i, note] of [60, 62, 64, 65].entries()) {
      if (i > 0) await sleep(150)
      play([0x90, note, 70 + i])
    }
    const ons = await takeNoteOns(4)
    const raw = await takeRaw()
    play([0x80, 60, 0, 0x80, 62, 0, 0x80, 64, 0, 0x80, 65, 0])

    expect(ons.map((o) => [o.note, o.velocity])).toEqual([
      [60, 70],
      [62, 71],
      [64, 72],
      [65, 73],
    ])
    expect(raw.map((r) => r.note)).toEqual([60, 62, 64, 65])
    // Mapped = host time + the smallest delivery offset seen so far. Other listeners (the
    // sound, the staves) may run before this probe, so "handled" is only an upper bound.
    let previousOffset = Infinity
    ons.forEach((o, i) => {
      expect(o.time).toBeLessThanOrEqual(o.handled)
      const hostMs = raw[i].timestampUs / 1000
      const offset = o.time - hostMs
      expect(offset).toBeLessThanOrEqual(previousOffset + 0.001)
      if (i > 0) {
        const spacing = o.time - ons[i - 1].time
        const driverSpacing = hostMs - raw[i - 1].timestampUs / 1000
        expect(driverSpacing).toBeGreaterThan(100)
        expect(spacing).toBeLessThanOrEqual(driverSpacing + 0.001)
        // While the offset holds, the page keeps the driver's spacing exactly.
        if (Math.abs(offset - previousOffset) < 0.001) expect(Math.abs(spacing - driverSpacing)).toBeLessThan(0.001)
      }
      previousOffset = offset
    })
    await run.page.waitForFunction(() => (window as any).__midi.activeNotes.size === 0, { timeout: 3000 })
  })

  it('deleting the pipe shows the disconnect toast and releases the held notes', async () => {
    await run.page.evaluate(() => ((window as any).__probe.off = []))
    play([0x90, 64, 90, 0x90, 60, 90])
    await takeNoteOns(2)
    expect(await activeNotes()).toEqual([64, 60])

    removePort()
    await run.page.waitForFunction(() => (window as any).__midi.connected === null, { timeout: 4500 })
    expect(await activeNotes()).toEqual([])
    expect(await run.page.evaluate(() => (window as any).__probe.off)).toEqual([64, 60])
    await run.page.waitForFunction((text: string) => document.body.innerText.includes(text), { timeout: 2000 }, LOST_TOAST)
    expect(await statusText()).toEqual({ label: 'No device', title: 'No MIDI device connected', connected: false })
  })

  it('re-creating the pipe reconnects it within one poll, with no action', async () => {
    makePort()
    const t0 = Date.now()
    await run.page.waitForFunction((name: string) => (window as any).__midi.connected === name, { timeout: 4500 }, PORT)
    expect(Date.now() - t0).toBeLessThan(4000)
    await takeRaw()
    play([0x90, 67, 100, 0x80, 67, 0])
    expect((await takeNoteOns(1)).map((o) => o.note)).toEqual([67])
  })

  it('after a restart the last port reconnects by itself', async () => {
    run = await run.restart()
    await installProbe()
    await run.page.waitForFunction(
      (name: string) => document.querySelector('.midi-status .midi-label')?.textContent?.trim() === name,
      { timeout: 2500 },
      PORT,
    )
    expect(await statusText()).toEqual({ label: PORT, title: PORT, connected: true })
    play([0x90, 72, 50])
    const [on] = await takeNoteOns(1)
    expect([on.note, on.velocity]).toEqual([72, 50])
    expect(on.time).toBeLessThanOrEqual(on.handled)
  })
})
