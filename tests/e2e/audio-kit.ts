// Helpers of the audio end-to-end tests.
// - `audioBundle`: the audio engine's own modules bundled for the web view, so offline
//   renders run our code on the real Chromium audio stack.
// - `AUDIO_PROBE`: a script installed before the page's own, which records the audio
//   contexts, connections, oscillators, started buffer sources and decodes the app makes,
//   so tests can look at the running engine from outside.
import { bundleForPage } from './page-bundle'
import type { Page } from 'puppeteer-core'


let bundled: Promise<string> | null = null

/** Script text that defines the global `__nwAudio` with the engine's exports and the metronome. */
export function audioBundle(): Promise<string> {
  bundled ??= bundleForPage('tests/e2e/audio-kit-entry.ts', '__nwAudio').then((b) => b.js)
  return bundled
}

export async function installAudioBundle(page: Page): Promise<void> {
  const code = await audioBundle()
  await page.evaluate(code)
}

export const AUDIO_PROBE = `(() => {
  if (window.__audioProbe) return
  const p = { contexts: [], connections: [], oscillators: [], started: [], decoded: 0, decodeFailed: 0 }
  window.__audioProbe = p
  const Native = window.AudioContext
  window.AudioContext = class extends Native {
    constructor(...a) { super(...a); p.contexts.push(this) }
  }
  const connect = AudioNode.prototype.connect
  AudioNode.prototype.connect = function (d, ...r) { p.connections.push([this, d]); return connect.call(this, d, ...r) }
  const createOsc = BaseAudioContext.prototype.createOscillator
  BaseAudioContext.prototype.createOscillator = function () { const o = createOsc.call(this); p.oscillators.push(o); return o }
  // Every source start: its scheduled time, the context's time and the page clock at the call.
  const start = AudioBufferSourceNode.prototype.start
  AudioBufferSourceNode.prototype.start = function (...a) {
    p.started.push({ at: a[0] ?? 0, now: this.context.currentTime, perf: performance.now(), rate: this.playbackRate.value })
    return start.apply(this, a)
  }
  p.oscStarted = []
  const oscStart = OscillatorNode.prototype.start
  OscillatorNode.prototype.start = function (...a) {
    p.oscStarted.push({ at: a[0] ?? 0, now: this.context.currentTime, perf: performance.now() })
    return oscStart.apply(this, a)
  }
  const decode = BaseAudioContext.prototype.decodeAudioData
  BaseAudioContext.prototype.decodeAudioData = function (...a) {
    const r = decode.apply(this, a)
    r.then(() => { p.decoded++ }, () => { p.decodeFailed++ })
    return r
  }
})()`

/** Installs the probe and reloads, so it sees the app from its first script on. */
export async function reloadWithProbe(page: Page): Promise<void> {
  await page.evaluateOnNewDocument(AUDIO_PROBE)
  await page.reload({ waitUntil: 'load' })
  await page.waitForFunction(() => document.readyState === 'complete' && '__NOTEWARDEN_HOST__' in window, {
    timeout: 30_000,
  })
}
