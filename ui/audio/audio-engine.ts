// The one place the page makes sound: a single audio context, a master gain carrying
// the user's volume, a fixed soft clip in front of the output, and the current soundbank.
import { onBeforeUnmount, onMounted } from 'vue'
import { AUDIO_DEFAULTS } from '@/base/constants'
import { useMidiStore } from '@/midi/midi-store'
import { DEFAULT_SOUNDBANK, SOUNDBANKS, isSoundbankId, type Soundbank } from './soundbanks'

export * from './soundbanks'
export { useAudioStore, VOLUME_KEY, SOUNDBANK_KEY, parseStoredVolume, parseStoredSoundbank } from './audio-store'

export interface AudioOutput {
  ctx: AudioContext
  /** The master gain: every sound connects here. */
  dest: GainNode
  outputLatencyMs: number
}

export interface NotePlayer {
  noteOn(note: number, velocity: number): void
  noteOff(note: number): void
}

/**
 * Soft clip: unchanged up to the knee, then a tanh bend that meets it in value and slope
 * and never passes 0.85 + 0.15·tanh(1) ≈ 0.9642391, however many voices pile up.
 */
export function makeSoftClipCurve(): Float32Array<ArrayBuffer> {
  const n = AUDIO_DEFAULTS.SOFTCLIP_CURVE_POINTS
  const k = AUDIO_DEFAULTS.SOFTCLIP_KNEE
  const w = 1 - k
  const curve = new Float32Array(n)
  for (let i = 0; i < n; i++) {
    const x = (2 * i) / (n - 1) - 1
    const ax = Math.abs(x)
    curve[i] = ax <= k ? x : Math.sign(x) * (k + w * Math.tanh((ax - k) / w))
  }
  return curve
}

export type ContextFactory = () => AudioContext

const nativeContext: ContextFactory = () => new AudioContext({ latencyHint: 'interactive' })

function clampVolume(value: number, fallback: number): number {
  return Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : fallback
}

export class AudioEngine {
  ctx: AudioContext | null = null
  master: GainNode | null = null
  softclip: WaveShaperNode | null = null
  soundbank: Soundbank = SOUNDBANKS[DEFAULT_SOUNDBANK]()
  volume: number = AUDIO_DEFAULTS.DEFAULT_VOLUME

  constructor(private readonly makeContext: ContextFactory = nativeContext) {}

  getContext(): { ctx: AudioContext; dest: GainNode } {
    if (!this.ctx || !this.master) {
      const ctx = this.makeContext()
      const master = ctx.createGain()
      const softclip = ctx.createWaveShaper()
      softclip.curve = makeSoftClipCurve()
      softclip.oversample = 'none'
      master.gain.value = this.volume
      master.connect(softclip)
      softclip.connect(ctx.destination)
      this.ctx = ctx
      this.master = master
      this.softclip = softclip
    }
    const ctx = this.ctx
    if (ctx.state !== 'running') {
      // Not awaited: a refused resume leaves it suspended until the next gesture or note.
      ctx.resume().catch(() => {})
    }
    return { ctx, dest: this.master }
  }

  unlock(): void {
    this.getContext()
  }

  acquire(): { ctx: AudioContext; dest: GainNode } {
    return this.getContext()
  }

  /** The platform's output latency when it reports one, else its base latency; never the sum. */
  outputLatencyMs(): number {
    const ctx = this.ctx
    if (!ctx) return 0
    const out = (ctx as { outputLatency?: number }).outputLatency
    if (typeof out === 'number' && Number.isFinite(out)) return out * 1000
    const base = (ctx as { baseLatency?: number }).baseLatency
    if (typeof base === 'number' && Number.isFinite(base)) return base * 1000
    return 0
  }

  prewarm(): void {
    const { ctx, dest } = this.getContext()
    this.soundbank.prewarm?.(ctx, dest)
  }

  noteOn(note: number, velocity: number): void {
    const { ctx, dest } = this.getContext()
    this.soundbank.noteOn(note, velocity, ctx, dest)
  }

  noteOff(note: number): void {
    if (this.ctx) this.soundbank.noteOff(note, this.ctx)
  }

  setVolume(value: number): void {
    this.volume = clampVolume(value, this.volume)
    if (this.master) this.master.gain.value = this.volume
  }

  /** Always a fresh bank, even for the current id; an unknown id gets the grand piano. */
  setSoundbank(id: string): void {
    this.soundbank.dispose()
    this.soundbank = SOUNDBANKS[isSoundbankId(id) ? id : DEFAULT_SOUNDBANK]()
    if (this.ctx && this.master) this.soundbank.prewarm?.(this.ctx, this.master)
  }

  dispose(): void {
    this.soundbank.dispose()
    // A disposed bank is never played again: keep a fresh one of the same kind.
    this.soundbank = SOUNDBANKS[isSoundbankId(this.soundbank.id) ? this.soundbank.id : DEFAULT_SOUNDBANK]()
    const ctx = this.ctx
    this.ctx = null
    this.master = null
    this.softclip = null
    ctx?.close().catch(() => {})
  }
}

let engine: AudioEngine | null = null

export function getAudioEngine(): AudioEngine {
  if (!engine) engine = new AudioEngine()
  return engine
}

/** Replaces the page's engine (tests); null makes the next getAudioEngine build a real one. */
export function setAudioEngineForTesting(next: AudioEngine | null): void {
  engine = next
}

export function acquireAudio(): AudioOutput {
  const e = getAudioEngine()
  const { ctx, dest } = e.acquire()
  return { ctx, dest, outputLatencyMs: e.outputLatencyMs() }
}

/** Plays on whatever soundbank is current when each note arrives. */
export function useNotePlayer(): NotePlayer {
  const e = getAudioEngine()
  e.acquire()
  return {
    noteOn: (note, velocity) => e.noteOn(note, velocity),
    noteOff: (note) => e.noteOff(note),
  }
}

/** For the shell's root: every note the midi store reports sounds while the caller is mounted. */
export function useAudio() {
  const e = getAudioEngine()
  const midi = useMidiStore()
  // The page-clock time is not used: a played note sounds now, on the audio clock.
  const onOn = (note: number, velocity: number) => e.noteOn(note, velocity)
  const onOff = (note: number) => e.noteOff(note)
  onMounted(() => {
    midi.onNoteOn(onOn)
    midi.onNoteOff(onOff)
  })
  onBeforeUnmount(() => {
    midi.offNoteOn(onOn)
    midi.offNoteOff(onOff)
  })
  return {
    setVolume: (value: number) => e.setVolume(value),
    setSoundbank: (id: string) => e.setSoundbank(id),
    unlock: () => e.unlock(),
    prewarm: () => e.prewarm(),
  }
}
