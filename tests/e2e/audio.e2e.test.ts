// Played notes sound in the real program: a virtual MIDI port in, the running audio
// context out (seen through a probe installed ahead of the page's scripts and an analyser
// tapped off the output stage). The user's volume and soundbank survive a restart.
import { execFileSync } from 'node:child_process'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, type AppRun } from './harness'
import { sendMidi } from './page-actions'
import { reloadWithProbe } from './audio-kit'

const PORT = 'Audio Keys'
let run: AppRun
let consoleErrors: string[] = []

const play = (bytes: number[]) => sendMidi(run, PORT, bytes)

async function portOpen(): Promise<void> {
  const deadline = Date.now() + 15_000
  for (;;) {
    try {
      play([0xfe])
      return
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code !== 'ENXIO' || Date.now() > deadline) throw e
      await new Promise((r) => setTimeout(r, 100))
    }
  }
}

/**
 * Reloads under the probe and connects the port through the page's midi store. The host
 * keeps its connection across a reload, so the page first lets go of whatever the page
 * before it had opened.
 */
async function openProbed(): Promise<void> {
  consoleErrors = []
  run.page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text())
  })
  await reloadWithProbe(run.page)
  await run.invoke('disconnect_midi_input').catch(() => {})
  await run.page.evaluate(async (port) => {
    const app = (document.querySelector('#app') as any).__vue_app__
    await app.config.globalProperties.$pinia._s.get('midi').connect(port)
  }, PORT)
  await portOpen()
  // prewarm makes the one context at start; tap its output stage
  await run.page.waitForFunction(() => (window as any).__audioProbe.contexts.length === 1, { timeout: 10_000 })
  await run.page.evaluate(() => {
    const p = (window as any).__audioProbe
    const ctx: AudioContext = p.contexts[0]
    const shaper = p.connections.find(([s, d]: [AudioNode, AudioNode]) => s instanceof WaveShaperNode && d === ctx.destination)[0]
    const tap = ctx.createAnalyser()
    tap.fftSize = 2048
    shaper.connect(tap)
    ;(window as any).__tap = tap
  })
}

const engineState = () =>
  run.page.evaluate(() => {
    const p = (window as any).__audioProbe
    const ctx: AudioContext = p.contexts[0]
    const shaper = p.connections.find(([s, d]: [AudioNode, AudioNode]) => s instanceof WaveShaperNode && d === ctx.destination)[0]
    const master = p.connections.find(([, d]: [AudioNode, AudioNode]) => d === shaper)[0] as GainNode
    return {
      contexts: p.contexts.length,
      state: ctx.state,
      latencyHint: ctx.baseLatency,
      masterGain: master.gain.value,
      curvePoints: (shaper as WaveShaperNode).curve?.length,
      decoded: p.decoded,
      decodeFailed: p.decodeFailed,
    }
  })

/** Loudest sample at the output stage over `ms`. */
const peakFor = (ms: number) =>
  run.page.evaluate(async (ms) => {
    const tap: AnalyserNode = (window as any).__tap
    const buf = new Float32Array(tap.fftSize)
    let peak = 0
    const end = performance.now() + ms
    while (performance.now() < end) {
      tap.getFloatTimeDomainData(buf)
      for (const v of buf) peak = Math.max(peak, Math.abs(v))
      await new Promise((r) => setTimeout(r, 15))
    }
    return peak
  }, ms)

const audioStore = (field: 'volume' | 'soundbankId', value: unknown) =>
  run.page.evaluate(
    (field, value) => {
      const app = (document.querySelector('#app') as any).__vue_app__
      app.config.globalProperties.$pinia._s.get('audio')[field] = value
    },
    field,
    value,
  )

beforeAll(async () => {
  run = await launchApp()
  execFileSync('mkfifo', [path.join(run.midiDir, PORT)])
  await openProbed()
})

afterAll(async () => {
  await run?.stop()
})

describe('the audio engine in the running program', () => {
  it('loads the grand piano at start and plays a MIDI note on it at once, on a running context', async () => {
    await run.page.waitForFunction(() => (window as any).__audioProbe.decoded >= 30, { timeout: 20_000 })
    let s = await engineState()
    expect(s).toMatchObject({ contexts: 1, curvePoints: 4096, decoded: 30, decodeFailed: 0 })
    expect(s.masterGain).toBeCloseTo(0.8, 6)
    // no refused worker (tone's default clock) or any other error on the way
    expect(consoleErrors).toEqual([])

    // Notes before the sampler reports ready are dropped by design; the first after it sounds.
    const deadline = Date.now() + 5000
    for (;;) {
      play([0x90, 60, 100])
      const sounded = await run.page
        .waitForFunction(() => (window as any).__audioProbe.started.length >= 1, { timeout: 300 })
        .then(() => true, () => false)
      if (sounded || Date.now() > deadline) break
      play([0x80, 60, 0])
    }
    s = await engineState()
    expect(s.state).toBe('running')
    expect(s.contexts).toBe(1)
    const started = await run.page.evaluate(() => (window as any).__audioProbe.started)
    // live notes start at the context's present time: no look-ahead
    expect(started[0].at - started[0].now).toBeLessThan(0.005)
    expect(started[0].rate).toBeCloseTo(1, 6) // C4 is one of the recordings
    expect(await peakFor(300)).toBeGreaterThan(0.01)
    play([0x80, 60, 0])
    await new Promise((r) => setTimeout(r, 2000))
    expect(await peakFor(200)).toBeLessThan(0.001)
  })

  it('plays on the soundbank chosen, at the volume chosen', async () => {
    await audioStore('soundbankId', 'organ')
    const before = await run.page.evaluate(() => (window as any).__audioProbe.oscillators.length)
    play([0x90, 69, 127])
    await run.page.waitForFunction((n) => (window as any).__audioProbe.oscillators.length >= n + 8, { timeout: 5000 }, before)
    const freqs = await run.page.evaluate(
      (n) => (window as any).__audioProbe.oscillators.slice(n).map((o: OscillatorNode) => [o.type, Math.round(o.frequency.value)]),
      before,
    )
    expect(freqs).toEqual(
      expect.arrayContaining([
        ['sine', 220],
        ['sine', 440],
        ['sine', 880],
        ['sine', 1320],
        ['sine', 1760],
        ['sine', 2640],
        ['sine', 3520],
        ['square', 1320],
      ]),
    )
    const loud = await peakFor(300)
    expect(loud).toBeGreaterThan(0.05)
    // held: still sounding a second later
    await new Promise((r) => setTimeout(r, 1000))
    expect(await peakFor(200)).toBeGreaterThan(0.05)

    // volume through the navigation bar's slider
    await run.page.evaluate(() => {
      const slider = document.querySelector('input[type="range"][aria-label="Volume"]') as HTMLInputElement
      slider.value = '0.35'
      slider.dispatchEvent(new Event('input', { bubbles: true }))
    })
    await run.page.waitForFunction(() => localStorage.getItem('notewarden:volume') === '0.35', { timeout: 5000 })
    expect((await engineState()).masterGain).toBeCloseTo(0.35, 6)
    await audioStore('volume', 0)
    await new Promise((r) => setTimeout(r, 100))
    expect(await peakFor(200)).toBe(0)
    await audioStore('volume', 0.35)

    play([0x80, 69, 0])
    await new Promise((r) => setTimeout(r, 200))
    expect(await peakFor(200)).toBeLessThan(0.001)
  })

  it('keeps the volume and the soundbank across a restart', async () => {
    expect(await run.page.evaluate(() => localStorage.getItem('notewarden:soundbank'))).toBe('organ')
    run = await run.restart()
    await openProbed()
    const s = await engineState()
    expect(s.masterGain).toBeCloseTo(0.35, 6)
    const slider = await run.page.evaluate(
      () => (document.querySelector('input[type="range"][aria-label="Volume"]') as HTMLInputElement).value,
    )
    expect(slider).toBe('0.35')
    // the organ needs no recordings: nothing was decoded
    expect(s.decoded).toBe(0)
    play([0x90, 57, 100])
    await run.page.waitForFunction(() => (window as any).__audioProbe.oscillators.length >= 8, { timeout: 5000 })
    expect(await peakFor(300)).toBeGreaterThan(0.02)
    expect((await engineState()).state).toBe('running')
    play([0x80, 57, 0])
  })
})

describe('a piano recording that fails to load', () => {
  let other: AppRun
  afterAll(async () => {
    await other?.stop()
  })

  it('is reported once with context "audio" and loaded again, after which the piano plays', async () => {
    other = await launchApp()
    await other.page.setRequestInterception(true)
    let refused = 0
    other.page.on('request', (req) => {
      if (req.url().endsWith('/audio/salamander/C4.mp3') && refused === 0) {
        refused++
        void req.abort('failed')
      } else void req.continue()
    })
    await reloadWithProbe(other.page)
    await other.page.waitForFunction(() => document.querySelector('[role="alert"]'), { timeout: 10_000 })
    const alert = await other.page.evaluate(() => (document.querySelector('[role="alert"]') as HTMLElement).innerText)
    expect(alert).toContain('audio')
    expect(alert).toContain("The grand piano's recordings could not be loaded")
    expect(refused).toBe(1)
    // the retry fetches and decodes all 30 afresh
    await other.page.waitForFunction(() => (window as any).__audioProbe.decoded >= 59, { timeout: 20_000 })
    const sounded = await other.page.evaluate(async () => {
      const app = (document.querySelector('#app') as any).__vue_app__
      const midi = app.config.globalProperties.$pinia._s.get('midi')
      const p = (window as any).__audioProbe
      for (let i = 0; i < 20 && p.started.length === 0; i++) {
        midi.noteOn(60, 100)
        midi.noteOff(60)
        await new Promise((r) => setTimeout(r, 100))
      }
      return p.started.length
    })
    expect(sounded).toBeGreaterThan(0)
    expect(await other.page.evaluate(() => document.querySelectorAll('[role="alert"]').length)).toBe(1)
  })
})
