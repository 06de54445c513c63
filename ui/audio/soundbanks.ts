// The five instruments the engine can play on: the recorded grand piano and four
// voices synthesised from oscillators. Times are seconds on the audio context's clock.
import { useErrorStore } from '@/base/error-store'
import type { PianoSampler } from './piano-sampler'

export interface Soundbank {
  readonly id: string
  readonly name: string
  noteOn(note: number, velocity: number, ctx: BaseAudioContext, dest: AudioNode): void
  noteOff(note: number, ctx: BaseAudioContext): void
  dispose(): void
  prewarm?(ctx: BaseAudioContext, dest: AudioNode): void
}

export type SoundbankId = 'grand-piano' | 'synth' | 'electric-piano' | 'organ' | 'bell'

export const SOUNDBANK_IDS: readonly SoundbankId[] = ['grand-piano', 'synth', 'electric-piano', 'organ', 'bell']
export const DEFAULT_SOUNDBANK: SoundbankId = 'grand-piano'

export function isSoundbankId(id: unknown): id is SoundbankId {
  return typeof id === 'string' && (SOUNDBANK_IDS as readonly string[]).includes(id)
}

export const SOUNDBANK_INFO: Readonly<Record<SoundbankId, { name: string; description: string }>> = Object.freeze({
  'grand-piano': {
    name: 'Grand Piano',
    description: 'Salamander Grand Piano — real recorded samples, bundled with the app. Works fully offline.',
  },
  synth: {
    name: 'Synth Piano',
    description: 'Oscillator-based piano. Works fully offline. Warm attack, natural decay.',
  },
  'electric-piano': {
    name: 'Electric Piano',
    description: 'FM-synthesis Rhodes — bright attack softening into a warm sustain. Velocity-sensitive.',
  },
  organ: {
    name: 'Organ',
    description: 'Hammond B3 additive synthesis. Instant on/off, full sustain while held. Great for chord practice.',
  },
  bell: {
    name: 'Bell',
    description: 'Inharmonic bell partials — metallic vibraphone shimmer with a natural ring-out.',
  },
})

export function noteFrequency(note: number): number {
  return 440 * Math.pow(2, (note - 69) / 12)
}

/** Velocity as a 0..1 level; 0 would break the exponential ramps, so it counts as 1. */
function level(velocity: number): number {
  const v = Number.isFinite(velocity) ? Math.min(127, Math.max(1, velocity)) : 1
  return v / 127
}

const FLOOR = 0.0001

interface VoiceBase {
  env: GainNode
}

/** Shared voice bookkeeping of the synthesised banks: one held voice per note. */
abstract class SynthBank<V extends VoiceBase> implements Soundbank {
  abstract readonly id: string
  abstract readonly name: string
  readonly active = new Map<number, V>()
  protected abstract readonly release: number
  protected abstract readonly stopMargin: number

  protected abstract startVoice(note: number, velocity: number, ctx: BaseAudioContext, dest: AudioNode, t0: number): V
  protected abstract voiceOscillators(voice: V): OscillatorNode[]

  noteOn(note: number, velocity: number, ctx: BaseAudioContext, dest: AudioNode): void {
    // A repeated note retriggers: the old voice is released and rings out beside the new one.
    this.noteOff(note, ctx)
    const t0 = ctx.currentTime
    this.active.set(note, this.startVoice(note, velocity, ctx, dest, t0))
  }

  noteOff(note: number, ctx: BaseAudioContext): void {
    const voice = this.active.get(note)
    if (!voice) return
    this.active.delete(note)
    this.releaseVoice(voice, ctx.currentTime)
  }

  protected releaseVoice(voice: V, r: number): void {
    const g = voice.env.gain
    g.cancelScheduledValues(r)
    g.setValueAtTime(Math.max(g.value, FLOOR), r)
    g.exponentialRampToValueAtTime(FLOOR, r + this.release)
    for (const osc of this.voiceOscillators(voice)) osc.stop(r + this.release + this.stopMargin)
  }

  dispose(): void {
    this.active.clear()
  }
}

function envelope(ctx: BaseAudioContext, dest: AudioNode, t0: number): GainNode {
  const env = ctx.createGain()
  env.gain.setValueAtTime(0, t0)
  env.connect(dest)
  return env
}

function gainNode(ctx: BaseAudioContext, value: number): GainNode {
  const g = ctx.createGain()
  g.gain.value = value
  return g
}

function oscillator(ctx: BaseAudioContext, type: OscillatorType, freq: number): OscillatorNode {
  const osc = ctx.createOscillator()
  osc.type = type
  osc.frequency.value = freq
  return osc
}

export interface SynthPianoVoice extends VoiceBase {
  osc1: OscillatorNode
  osc2: OscillatorNode
}

export function synthPianoDecay(note: number): number {
  return Math.max(1.2, 4 - (note - 60) * 0.05)
}

export class SynthPianoBank extends SynthBank<SynthPianoVoice> {
  readonly id = 'synth'
  readonly name = 'Synth Piano'
  protected readonly release = 0.18
  protected readonly stopMargin = 0.01

  protected startVoice(note: number, velocity: number, ctx: BaseAudioContext, dest: AudioNode, t0: number) {
    const f = noteFrequency(note)
    const a = level(velocity) * 0.85
    const D = synthPianoDecay(note)
    const osc1 = oscillator(ctx, 'triangle', f)
    const osc2 = oscillator(ctx, 'sine', 2 * f)
    const osc2Gain = gainNode(ctx, 0.18)
    const filter = ctx.createBiquadFilter()
    filter.type = 'lowpass'
    filter.Q.value = 0.2
    filter.frequency.setValueAtTime(f * 8, t0)
    filter.frequency.exponentialRampToValueAtTime(f * 5, t0 + 0.8)
    const env = envelope(ctx, dest, t0)
    env.gain.linearRampToValueAtTime(a, t0 + 0.025)
    env.gain.exponentialRampToValueAtTime(0.7 * a, t0 + 0.5)
    env.gain.exponentialRampToValueAtTime(FLOOR, t0 + D)
    osc1.connect(filter)
    osc2.connect(osc2Gain).connect(filter)
    filter.connect(env)
    for (const osc of [osc1, osc2]) {
      osc.start(t0)
      osc.stop(t0 + D + 0.05)
    }
    return { osc1, osc2, env }
  }

  protected voiceOscillators(v: SynthPianoVoice) {
    return [v.osc1, v.osc2]
  }
}

export interface ElectricPianoVoice extends VoiceBase {
  carrier: OscillatorNode
  modOsc: OscillatorNode
  modGain: GainNode
}

export function electricPianoDecay(note: number): number {
  return Math.max(0.8, 2.8 - (note - 48) * 0.025)
}

export class ElectricPianoBank extends SynthBank<ElectricPianoVoice> {
  readonly id = 'electric-piano'
  readonly name = 'Electric Piano'
  protected readonly release = 0.12
  protected readonly stopMargin = 0.01

  protected startVoice(note: number, velocity: number, ctx: BaseAudioContext, dest: AudioNode, t0: number) {
    const f = noteFrequency(note)
    const vel = level(velocity)
    const a = vel * 0.65
    const D = electricPianoDecay(note)
    const index = 2 + vel * 2.5
    const modOsc = oscillator(ctx, 'sine', f)
    const modGain = ctx.createGain()
    modGain.gain.setValueAtTime(f * index, t0)
    modGain.gain.exponentialRampToValueAtTime(f * 0.3, t0 + 0.08)
    modGain.gain.exponentialRampToValueAtTime(0.001, t0 + D)
    const carrier = oscillator(ctx, 'sine', f)
    modOsc.connect(modGain)
    modGain.connect(carrier.frequency)
    modGain.connect(modOsc.frequency)
    const env = envelope(ctx, dest, t0)
    env.gain.linearRampToValueAtTime(a, t0 + 0.003)
    env.gain.exponentialRampToValueAtTime(0.55 * a, t0 + 0.06)
    env.gain.exponentialRampToValueAtTime(FLOOR, t0 + D)
    carrier.connect(env)
    for (const osc of [modOsc, carrier]) {
      osc.start(t0)
      osc.stop(t0 + D + 0.05)
    }
    return { carrier, modOsc, modGain, env }
  }

  protected voiceOscillators(v: ElectricPianoVoice) {
    return [v.carrier, v.modOsc]
  }
}

export interface PartialVoice extends VoiceBase {
  oscs: OscillatorNode[]
}

/** Organ drawbar-like harmonics: frequency ratio and gain. */
export const HARMONICS: ReadonlyArray<readonly [number, number]> = [
  [0.5, 0.25],
  [1, 1],
  [2, 0.75],
  [3, 0.35],
  [4, 0.45],
  [6, 0.18],
  [8, 0.12],
]

export class OrganBank extends SynthBank<PartialVoice> {
  readonly id = 'organ'
  readonly name = 'Organ'
  protected readonly release = 0.015
  protected readonly stopMargin = 0.015

  protected startVoice(note: number, velocity: number, ctx: BaseAudioContext, dest: AudioNode, t0: number) {
    const f = noteFrequency(note)
    const a = level(velocity) * 0.6
    const env = envelope(ctx, dest, t0)
    env.gain.linearRampToValueAtTime(a, t0 + 0.006)
    const oscs = HARMONICS.map(([ratio, gain]) => {
      const osc = oscillator(ctx, 'sine', f * ratio)
      osc.connect(gainNode(ctx, gain)).connect(env)
      osc.start(t0)
      return osc
    })
    // The key click bypasses the envelope and ends by itself.
    const click = oscillator(ctx, 'square', 3 * f)
    const clickGain = ctx.createGain()
    clickGain.gain.setValueAtTime(a * 0.25, t0)
    clickGain.gain.exponentialRampToValueAtTime(FLOOR, t0 + 0.018)
    click.connect(clickGain).connect(dest)
    click.start(t0)
    click.stop(t0 + 0.025)
    return { oscs, env }
  }

  protected voiceOscillators(v: PartialVoice) {
    return v.oscs
  }

  /** Held organ notes would sound for ever: release them before forgetting them. */
  override dispose(): void {
    for (const voice of this.active.values()) this.releaseVoice(voice, voice.env.context.currentTime)
    this.active.clear()
  }
}

export const PARTIALS: ReadonlyArray<{ ratio: number; gain: number }> = [
  { ratio: 1, gain: 1 },
  { ratio: 2.756, gain: 0.45 },
  { ratio: 5.404, gain: 0.2 },
  { ratio: 8.933, gain: 0.09 },
  { ratio: 13.34, gain: 0.04 },
]

export function bellRing(note: number): number {
  return Math.max(0.4, 3.5 - (note - 36) * 0.04)
}

export class BellBank extends SynthBank<PartialVoice> {
  readonly id = 'bell'
  readonly name = 'Bell'
  protected readonly release = 0.4
  protected readonly stopMargin = 0.1

  protected startVoice(note: number, velocity: number, ctx: BaseAudioContext, dest: AudioNode, t0: number) {
    const f = noteFrequency(note)
    const a = level(velocity) * 0.5
    const R = bellRing(note)
    const env = envelope(ctx, dest, t0)
    env.gain.linearRampToValueAtTime(a, t0 + 0.001)
    env.gain.exponentialRampToValueAtTime(FLOOR, t0 + R)
    const oscs = PARTIALS.map(({ ratio, gain }) => {
      const osc = oscillator(ctx, 'sine', f * ratio)
      osc.connect(gainNode(ctx, gain)).connect(env)
      osc.start(t0)
      osc.stop(t0 + R + 0.05)
      return osc
    })
    return { oscs, env }
  }

  protected voiceOscillators(v: PartialVoice) {
    return v.oscs
  }
}

// ---- grand piano ----

export const SAMPLE_BASE_URL = '/audio/salamander/'

/** A0, then C, D#, F# and A of octaves 1 to 7, then C8: one recording every three semitones. */
export const PIANO_SAMPLES: Readonly<Record<string, string>> = (() => {
  const names = ['A0']
  for (let n = 1; n <= 7; n++) names.push(`C${n}`, `D#${n}`, `F#${n}`, `A${n}`)
  names.push('C8')
  return Object.freeze(Object.fromEntries(names.map((name) => [name, `${name.replace('#', 's')}.mp3`])))
})()

export const PIANO_RELEASE_S = 1.4

type PianoToolkit = typeof import('./piano-sampler')

let toolkit: Promise<PianoToolkit> | null = null
/** Loads the sampler module once; a failed load may be tried again. */
export function loadPianoToolkit(): Promise<PianoToolkit> {
  if (!toolkit) {
    toolkit = import('./piano-sampler')
    toolkit.catch(() => {
      toolkit = null
    })
  }
  return toolkit
}

// One word per failure, not one per retry or per bank object; a successful load re-arms it.
let failureReported = false
const RETRY_FIRST_MS = 2000
const RETRY_MAX_MS = 30000

function reportPianoFailure(error: unknown): void {
  if (failureReported) return
  failureReported = true
  const detail = error instanceof Error ? error.message : String(error)
  try {
    useErrorStore().report(new Error(`The grand piano's recordings could not be loaded (${detail}). Retrying.`), 'audio')
  } catch {
    console.error('[audio]', detail)
  }
}

export function resetPianoFailureForTesting(): void {
  failureReported = false
}

export class GrandPianoBank implements Soundbank {
  readonly id = 'grand-piano'
  readonly name = 'Grand Piano'
  sampler: PianoSampler | null = null
  loading = false
  loaded = false
  /** Raised by dispose and by every failed attempt, so late answers of an old attempt are ignored. */
  private attempt = 0
  private retryTimer: ReturnType<typeof setTimeout> | null = null
  private retryDelay = RETRY_FIRST_MS

  init(dest: AudioNode): void {
    if (this.loading || this.loaded) return
    this.loading = true
    const attempt = ++this.attempt
    loadPianoToolkit().then(
      (tk) => {
        if (attempt !== this.attempt) return
        try {
          this.sampler = tk.createPianoSampler({
            ctx: dest.context,
            dest,
            urls: PIANO_SAMPLES as Record<string, string>,
            baseUrl: SAMPLE_BASE_URL,
            release: PIANO_RELEASE_S,
            onload: () => {
              if (attempt !== this.attempt) return
              this.loaded = true
              this.loading = false
              failureReported = false
            },
            onerror: (e) => this.failed(attempt, e, dest),
          })
        } catch (e) {
          this.failed(attempt, e, dest)
        }
      },
      (e) => this.failed(attempt, e, dest),
    )
  }

  /** A recording that will not load or decode: say so once, drop the sampler and try again later. */
  private failed(attempt: number, error: unknown, dest: AudioNode): void {
    if (attempt !== this.attempt) return
    this.attempt++
    reportPianoFailure(error)
    const s = this.sampler
    this.sampler = null
    this.loading = false
    try {
      s?.dispose()
    } catch {
      /* half-built sampler */
    }
    if (this.retryTimer !== null) clearTimeout(this.retryTimer)
    const delay = this.retryDelay
    this.retryDelay = Math.min(RETRY_MAX_MS, this.retryDelay * 2)
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null
      this.init(dest)
    }, delay)
  }

  prewarm(_ctx: BaseAudioContext, dest: AudioNode): void {
    this.init(dest)
  }

  noteOn(note: number, velocity: number, ctx: BaseAudioContext, dest: AudioNode): void {
    // A failed load waits for its retry rather than refetching on every key.
    if (!this.sampler && this.retryTimer === null) this.init(dest)
    // Notes played before the recordings are ready are dropped, not queued.
    if (this.loaded && this.sampler) this.sampler.attack(note, ctx.currentTime, level(velocity))
  }

  noteOff(note: number, ctx: BaseAudioContext): void {
    if (this.loaded && this.sampler) this.sampler.release(note, ctx.currentTime)
  }

  dispose(): void {
    this.attempt++
    if (this.retryTimer !== null) clearTimeout(this.retryTimer)
    this.retryTimer = null
    this.retryDelay = RETRY_FIRST_MS
    this.sampler?.dispose()
    this.sampler = null
    this.loaded = false
    this.loading = false
  }
}

export const SOUNDBANKS: Readonly<Record<SoundbankId, () => Soundbank>> = Object.freeze({
  'grand-piano': () => new GrandPianoBank(),
  synth: () => new SynthPianoBank(),
  'electric-piano': () => new ElectricPianoBank(),
  organ: () => new OrganBank(),
  bell: () => new BellBank(),
})
