import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetClock, setClockForTesting } from '@/base/clock'
import { Metronome } from './metronome'
import { FakeAudioContext, FakeGain, asAudio } from './fake-audio.testing'
import type { AudioOutput } from './audio-engine'

vi.mock('./piano-sampler', () => ({ bindToneContext: vi.fn(), createPianoSampler: vi.fn() }))

// Page clock and audio clock run together off the fake timers: page time P ms is audio
// time AUDIO_OFFSET + (P − PAGE_START)/1000 s.
const PAGE_START = 5000
const AUDIO_OFFSET = 3
let page = PAGE_START
let ctx: FakeAudioContext
let dest: FakeGain
const LATENCY_MS = 20

function output(): AudioOutput {
  return { ctx: asAudio(ctx), dest: dest as unknown as GainNode, outputLatencyMs: LATENCY_MS }
}

beforeEach(() => {
  vi.useFakeTimers()
  const epoch = Date.now()
  page = PAGE_START
  setClockForTesting({ perf: () => PAGE_START + (Date.now() - epoch) })
  ctx = new FakeAudioContext()
  Object.defineProperty(ctx, 'currentTime', { get: () => AUDIO_OFFSET + (Date.now() - epoch) / 1000 })
  dest = ctx.createGain()
})

afterEach(() => {
  resetClock()
  vi.useRealTimers()
})

/** Clicks as [seconds after start, frequency], in schedule order. */
function clicks(): Array<[number, number]> {
  return ctx.oscillators().map((o) => [Number((o.startTime! - AUDIO_OFFSET).toFixed(6)), o.frequency.value])
}

function record(m: Metronome, bpm: number, countInBeats: number, runLengthMs: number) {
  const calls: Array<[string, number, number?]> = []
  const startedAt = Date.now()
  m.start({
    bpm,
    countInBeats,
    runLengthMs,
    onCountIn: (n) => calls.push(['count', Date.now() - startedAt, n]),
    onStart: () => calls.push(['start', Date.now() - startedAt]),
  })
  return calls
}

describe('Metronome', () => {
  it('at 60 bpm counts in 4 on the audio clock and tells the page when each click is heard', () => {
    const m = new Metronome(output)
    const calls = record(m, 60, 4, 2000)
    expect(m.startPerfMs).toBeCloseTo(page + 4200, 6)
    vi.advanceTimersByTime(10_000)
    expect(clicks()).toEqual([
      [0.2, 1568],
      [1.2, 1568],
      [2.2, 1568],
      [3.2, 1568],
      [4.2, 1046],
      [5.2, 1046],
      [6.2, 1046],
    ])
    expect(calls).toEqual([
      ['count', 220, 4],
      ['count', 1220, 3],
      ['count', 2220, 2],
      ['count', 3220, 1],
      ['start', 4200],
    ])
    expect(m.timer).toBeNull()
  })

  it('shapes each click: 1 ms rise to its peak, down to 0.0001 at 25 ms, stopped at 30 ms', () => {
    const m = new Metronome(output)
    m.start({ bpm: 120, countInBeats: 1, runLengthMs: 0 })
    vi.advanceTimersByTime(2000)
    const [countIn, run] = ctx.oscillators()
    const gainOf = (o: (typeof countIn)) => o.outputs[0] as FakeGain
    const t = countIn.startTime!
    expect(countIn.type).toBe('square')
    expect(gainOf(countIn).gain.valueAt(t)).toBe(0)
    expect(gainOf(countIn).gain.valueAt(t + 0.001)).toBeCloseTo(0.35, 9)
    expect(gainOf(countIn).gain.valueAt(t + 0.025)).toBeCloseTo(0.0001, 9)
    expect(countIn.stopTime).toBeCloseTo(t + 0.03, 9)
    expect(gainOf(run).gain.valueAt(run.startTime! + 0.001)).toBeCloseTo(0.28, 9)
    expect(gainOf(countIn).outputs).toEqual([dest])
  })

  it.each([
    // bpm, count-in, run length ms, clicks (s after start)
    [120, 0, 1000, [0.2, 0.7, 1.2]],
    [120, 2, 0, [0.2, 0.7, 1.2]],
    [60, 1, 0, [0.2, 1.2]],
  ])('at %i bpm, count-in %i and a %i ms run it clicks through the run and half a beat on', (bpm, countIn, runMs, at) => {
    const m = new Metronome(output)
    m.start({ bpm, countInBeats: countIn, runLengthMs: runMs })
    vi.advanceTimersByTime(5000)
    expect(clicks().map(([t]) => t)).toEqual(at)
    expect(clicks().filter(([, f]) => f === 1568).length).toBe(countIn)
  })

  it('without a count-in the first click is a run click and starts the run; no count-in callback', () => {
    const m = new Metronome(output)
    const calls = record(m, 90, 0, 3000)
    expect(m.startPerfMs).toBeCloseTo(page + 200, 6)
    vi.advanceTimersByTime(300)
    expect(clicks()[0]).toEqual([0.2, 1046])
    expect(calls).toEqual([['start', 200]])
  })

  it('schedules no further than the look-ahead', () => {
    const m = new Metronome(output)
    m.start({ bpm: 240, countInBeats: 0, runLengthMs: 60_000 })
    vi.advanceTimersByTime(1000)
    const latest = Math.max(...clicks().map(([t]) => t))
    expect(latest).toBeLessThan(1 + 0.12 + 1e-9)
    m.stop()
  })

  it('stop withdraws every pending callback, so nothing fires after the caller has reset', () => {
    const m = new Metronome(output)
    const calls = record(m, 60, 4, 1000)
    // The second click is scheduled (within the look-ahead) and its callback armed.
    vi.advanceTimersByTime(1100)
    expect(calls).toEqual([['count', 220, 4]])
    m.stop()
    const scheduled = clicks().length
    vi.advanceTimersByTime(10_000)
    expect(calls).toEqual([['count', 220, 4]])
    expect(clicks().length).toBe(scheduled)
    expect(m.timer).toBeNull()
  })

  it('a new start replaces the previous run and its callbacks', () => {
    const m = new Metronome(output)
    const first = record(m, 60, 2, 1000)
    vi.advanceTimersByTime(1100)
    const second = record(m, 120, 1, 0)
    vi.advanceTimersByTime(5000)
    expect(first).toEqual([['count', 220, 2]])
    expect(second).toEqual([
      ['count', 220, 1],
      ['start', 700],
    ])
  })

  it.each([0, -60, Number.NaN, Infinity])('a tempo of %f schedules nothing and does not hang', (bpm) => {
    const m = new Metronome(output)
    const onStart = vi.fn()
    m.start({ bpm, countInBeats: 2, runLengthMs: 1000, onStart })
    vi.advanceTimersByTime(5000)
    expect(clicks()).toEqual([])
    expect(onStart).not.toHaveBeenCalled()
    expect(m.timer).toBeNull()
  })
})
