// Count-in and beat clicks for tempo runs. Clicks are fixed on the audio clock a little
// ahead (look-ahead pattern), so they land on the beat whatever the page timers do;
// the caller hears about them on the page clock.
import { clock } from '@/base/clock'
import { acquireAudio, type AudioOutput } from './audio-engine'
import { timerSet } from '@/base/timer-set'

export interface MetronomeStartOptions {
  bpm: number
  countInBeats: number
  runLengthMs: number
  onCountIn?: (remaining: number) => void
  onStart?: () => void
}

export const METRONOME = {
  TICK_MS: 25,
  LOOKAHEAD_S: 0.12,
  FIRST_CLICK_DELAY_S: 0.2,
  COUNT_IN_CLICK: { freq: 1568, peak: 0.35 },
  RUN_CLICK: { freq: 1046, peak: 0.28 },
  ATTACK_S: 0.001,
  DECAY_S: 0.025,
  STOP_S: 0.03,
} as const

export class Metronome {
  ctx: BaseAudioContext | null = null
  dest: AudioNode | null = null
  timer: ReturnType<typeof setInterval> | null = null
  startPerfMs = 0
  /** Callbacks armed and not yet fired; stop withdraws them all. */
  private readonly callbacks = timerSet()
  private gen = 0

  constructor(private readonly acquire: () => AudioOutput = acquireAudio) {}

  start(o: MetronomeStartOptions): void {
    this.stop()
    const gen = this.gen
    const { ctx, dest, outputLatencyMs: latency } = this.acquire()
    this.ctx = ctx
    this.dest = dest

    // A tempo that is not a positive number would schedule without end; it plays nothing.
    if (!(o.bpm > 0 && Number.isFinite(o.bpm))) return
    const beat = 60 / o.bpm
    const countIn = Number.isFinite(o.countInBeats) ? Math.max(0, Math.floor(o.countInBeats)) : 0
    const runLengthMs = Number.isFinite(o.runLengthMs) ? Math.max(0, o.runLengthMs) : 0
    const first = ctx.currentTime + METRONOME.FIRST_CLICK_DELAY_S
    const runStart = first + countIn * beat
    // One reading of both clocks maps audio time onto the page clock for the whole run.
    const p0 = clock.perf()
    const c0 = ctx.currentTime
    const pageTime = (t: number) => p0 + (t - c0) * 1000
    this.startPerfMs = pageTime(runStart)
    const end = runStart + runLengthMs / 1000 + beat / 2

    let next = first
    let k = 0
    const step = () => {
      while (next < ctx.currentTime + METRONOME.LOOKAHEAD_S && next < end) {
        const counting = k < countIn
        this.click(next, counting)
        if (counting) {
          const remaining = countIn - k
          const onCountIn = o.onCountIn
          if (onCountIn) this.arm(gen, pageTime(next) + latency, () => onCountIn(remaining))
        } else if (k === countIn && o.onStart) {
          // The run starts on the beat as scheduled, not when it reaches the ear.
          this.arm(gen, pageTime(next), o.onStart)
        }
        k += 1
        next += beat
      }
      if (next >= end) this.stopTimer()
    }
    this.timer = setInterval(step, METRONOME.TICK_MS)
    step()
  }

  /** Ends scheduling and withdraws every callback still pending, so none lands after a reset. */
  stop(): void {
    this.gen++
    this.stopTimer()
    this.callbacks.clear()
  }

  private stopTimer(): void {
    if (this.timer !== null) clearInterval(this.timer)
    this.timer = null
  }

  private arm(gen: number, atPerfMs: number, fn: () => void): void {
    this.callbacks.after(Math.max(0, atPerfMs - clock.perf()), () => {
      if (gen === this.gen) fn()
    })
  }

  private click(t: number, countIn: boolean): void {
    const ctx = this.ctx
    const dest = this.dest
    if (!ctx || !dest) return
    const { freq, peak } = countIn ? METRONOME.COUNT_IN_CLICK : METRONOME.RUN_CLICK
    const osc = ctx.createOscillator()
    osc.type = 'square'
    osc.frequency.value = freq
    const g = ctx.createGain()
    g.gain.setValueAtTime(0, t)
    g.gain.linearRampToValueAtTime(peak, t + METRONOME.ATTACK_S)
    g.gain.exponentialRampToValueAtTime(0.0001, t + METRONOME.DECAY_S)
    osc.connect(g).connect(dest)
    osc.start(t)
    osc.stop(t + METRONOME.STOP_S)
  }
}
