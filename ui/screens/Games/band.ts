// The Session's backing band: a one-bar count-in of clicks, then per bar a click on
// every beat and a bass note and a chord pad on its first beat. Sound is fixed ahead
// on the audio clock (look-ahead scheduling), so late page timers change nothing
// audible; the beat and end signals fire when the audio clock reaches them.
import { acquireAudio, type AudioOutput } from '@/audio/audio-engine'
import { noteFrequency } from '@/audio/soundbanks'
import { clock } from '@/base/clock'
import { timerSet } from '@/base/timer-set'

export interface BandBar {
  bassMidi: number
  chordMidi: readonly number[]
}

export interface BandHooks {
  onBeat(barIdx: number, beatInBar: number): void
  onEnd(): void
}

export interface BandPosition {
  barIdx: number
  beatInBar: number
  beatFloat: number
}

export const BAND = {
  START_LEAD_S: 0.18,
  LOOKAHEAD_S: 0.15,
  TICK_MS: 25,
  BEATS_PER_BAR: 4,
} as const

export class BandScheduler {
  ctx: BaseAudioContext | null = null
  dest: AudioNode | null = null
  timer: ReturnType<typeof setInterval> | null = null
  nextBeat = 0
  startCtxS = 0
  stopped = false
  startPerfMs = 0
  readonly beatMs: number
  readonly totalBeats: number
  /** Beat hooks and the end signal not yet fired; stop withdraws them. */
  private readonly pending = timerSet()

  constructor(
    readonly bars: readonly BandBar[],
    tempo: number,
    readonly hooks: BandHooks,
    private readonly acquire: () => AudioOutput = acquireAudio,
  ) {
    this.beatMs = 60000 / tempo
    this.totalBeats = BAND.BEATS_PER_BAR * (1 + bars.length)
  }

  start(): void {
    const { ctx, dest, outputLatencyMs } = this.acquire()
    this.ctx = ctx
    this.dest = dest
    this.startCtxS = ctx.currentTime + BAND.START_LEAD_S
    this.startPerfMs = clock.perf() + BAND.START_LEAD_S * 1000 + outputLatencyMs + BAND.BEATS_PER_BAR * this.beatMs
    this.nextBeat = 0
    this.stopped = false
    this.tick()
    if (this.nextBeat < this.totalBeats && !this.stopped) this.timer = setInterval(() => this.tick(), BAND.TICK_MS)
  }

  stop(): void {
    this.stopped = true
    this.clearTimer()
    this.pending.clear()
  }

  clearTimer(): void {
    if (this.timer !== null) clearInterval(this.timer)
    this.timer = null
  }

  position(time: number): BandPosition {
    const t = (time - this.startPerfMs) / this.beatMs
    return {
      barIdx: Math.floor(t / BAND.BEATS_PER_BAR),
      beatInBar: (((Math.floor(t) % 4) + 4) % 4),
      beatFloat: t,
    }
  }

  private later(ms: number, fn: () => void): void {
    this.pending.after(Math.max(0, ms), () => {
      if (!this.stopped) fn()
    })
  }

  private tick(): void {
    const ctx = this.ctx
    if (this.stopped || !ctx) return
    const beatS = this.beatMs / 1000
    while (this.nextBeat < this.totalBeats && this.startCtxS + this.nextBeat * beatS < ctx.currentTime + BAND.LOOKAHEAD_S) {
      this.scheduleBeat(this.nextBeat, this.startCtxS + this.nextBeat * beatS)
      this.nextBeat++
    }
    if (this.nextBeat >= this.totalBeats) {
      this.clearTimer()
      const endMs = this.startPerfMs + BAND.BEATS_PER_BAR * this.bars.length * this.beatMs
      this.later(endMs - clock.perf(), () => {
        this.stopped = true
        this.hooks.onEnd()
      })
    }
  }

  scheduleBeat(beat: number, when: number): void {
    const bar = Math.floor(beat / BAND.BEATS_PER_BAR) - 1
    const beatInBar = beat % BAND.BEATS_PER_BAR
    this.click(when, beatInBar === 0, bar === -1)
    if (bar >= 0 && beatInBar === 0) {
      const barS = (BAND.BEATS_PER_BAR * this.beatMs) / 1000
      this.bass(this.bars[bar].bassMidi, when, barS)
      this.pad(this.bars[bar].chordMidi, when, barS)
    }
    this.later((when - this.ctx!.currentTime) * 1000, () => this.hooks.onBeat(bar, beatInBar))
  }

  click(when: number, accent: boolean, countIn: boolean): void {
    const ctx = this.ctx!
    const osc = ctx.createOscillator()
    const gain = ctx.createGain()
    osc.type = 'square'
    osc.frequency.value = countIn ? 1500 : accent ? 1250 : 900
    const peak = countIn ? 0.09 : accent ? 0.06 : 0.035
    gain.gain.setValueAtTime(peak, when)
    gain.gain.exponentialRampToValueAtTime(0.0001, when + 0.05)
    osc.connect(gain).connect(this.dest!)
    osc.start(when)
    osc.stop(when + 0.06)
  }

  bass(midi: number, when: number, dur: number): void {
    this.voice('sine', midi, when, dur, { peak: 0.22, attackS: 0.02, holdTo: 0.7, fadeTo: 0.95 }, this.dest!)
  }

  pad(notes: readonly number[], when: number, dur: number): void {
    const filter = this.ctx!.createBiquadFilter()
    filter.type = 'lowpass'
    filter.frequency.value = 1400
    filter.connect(this.dest!)
    for (const n of notes) this.voice('triangle', n, when, dur, { peak: 0.05, attackS: 0.06, holdTo: 0.75, fadeTo: 0.98 }, filter)
  }

  /** One held tone: a rise to `peak`, held until `holdTo` of the length, faded out by `fadeTo`. */
  private voice(
    type: OscillatorType,
    midi: number,
    when: number,
    dur: number,
    env: { peak: number; attackS: number; holdTo: number; fadeTo: number },
    out: AudioNode,
  ): void {
    const ctx = this.ctx!
    const osc = ctx.createOscillator()
    const gain = ctx.createGain()
    osc.type = type
    osc.frequency.value = noteFrequency(midi)
    gain.gain.setValueAtTime(0.0001, when)
    gain.gain.exponentialRampToValueAtTime(env.peak, when + env.attackS)
    gain.gain.setValueAtTime(env.peak, when + env.holdTo * dur)
    gain.gain.exponentialRampToValueAtTime(0.0001, when + env.fadeTo * dur)
    osc.connect(gain).connect(out)
    osc.start(when)
    osc.stop(when + dur)
  }
}
