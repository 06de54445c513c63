// The one module that touches tone. It is loaded on demand (the grand piano is the
// only user of tone's sampler), so the library stays out of the start-up bundle.
// Deep imports on purpose: tone's index makes a default context (with the worker clock
// our content policy refuses) the moment it is evaluated.
import { Context } from 'tone/build/esm/core/context/Context.js'
import { setContext } from 'tone/build/esm/core/Global.js'
import { Sampler } from 'tone/build/esm/instrument/Sampler.js'

let bound: BaseAudioContext | null = null

/**
 * Make `ctx` tone's current context. tone's default clock runs in a worker made from a
 * blob: URL, which our content policy refuses, so the ticker runs on page timers; the
 * look-ahead is 0 so whatever tone plays starts at the context's current time.
 */
export function bindToneContext(ctx: BaseAudioContext): void {
  // Never ask tone for its context first: asking makes the default one.
  if (bound === ctx) return
  bound = ctx
  const wrapped = new Context({
    context: ctx as AudioContext,
    clockSource: 'timeout',
    latencyHint: 'interactive',
    lookAhead: 0,
    // Nothing of ours rides on tone's transport; a slow tick keeps the page quiet.
    updateInterval: 0.05,
  })
  setContext(wrapped)
}

export interface PianoSampler {
  /** Starts `note` (MIDI) at `time` (the context's clock) with a linear gain. */
  attack(note: number, time: number, gain: number): void
  /** Releases every sounding voice of `note`. */
  release(note: number, time: number): void
  dispose(): void
}

export interface PianoSamplerOptions {
  ctx: BaseAudioContext
  dest: AudioNode
  /** Sample note name ("D#1") to file name ("Ds1.mp3"). */
  urls: Record<string, string>
  baseUrl: string
  release: number
  onload: () => void
  onerror: (error: unknown) => void
}

const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']

/** Scientific pitch name of a MIDI note, middle C (60) = "C4". */
export function midiToNoteName(note: number): string {
  const n = Math.round(note)
  return `${NAMES[((n % 12) + 12) % 12]}${Math.floor(n / 12) - 1}`
}

export function createPianoSampler(o: PianoSamplerOptions): PianoSampler {
  bindToneContext(o.ctx)
  const sampler = new Sampler({
    urls: o.urls,
    baseUrl: o.baseUrl,
    release: o.release,
    attack: 0,
    volume: 0,
    onload: o.onload,
    onerror: o.onerror,
  })
  sampler.connect(o.dest)
  return {
    attack: (note, time, gain) => void sampler.triggerAttack(midiToNoteName(note), time, gain),
    release: (note, time) => void sampler.triggerRelease(midiToNoteName(note), time),
    dispose: () => void sampler.dispose(),
  }
}
