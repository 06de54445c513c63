import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetClock, setClockForTesting } from '@/base/clock'
import { ScorePlayer, type PlaybackNote } from './score-player'

vi.mock('./piano-sampler', () => ({ bindToneContext: vi.fn(), createPianoSampler: vi.fn() }))

let epoch = 0
let events: Array<[number, 'on' | 'off', number, number?]>
let acquired = 0

function player() {
  return new ScorePlayer({
    acquire: () => void acquired++,
    notePlayer: () => ({
      noteOn: (note, velocity) => events.push([Date.now() - epoch, 'on', note, velocity]),
      noteOff: (note) => events.push([Date.now() - epoch, 'off', note]),
    }),
  })
}

beforeEach(() => {
  vi.useFakeTimers()
  epoch = Date.now()
  setClockForTesting({ perf: () => 10_000 + (Date.now() - epoch) })
  events = []
  acquired = 0
})

afterEach(() => {
  resetClock()
  vi.useRealTimers()
})

const n = (midi: number, onset: number, duration: number): PlaybackNote => ({ midi, onset, duration })

describe('ScorePlayer', () => {
  it('at 120 bpm starts on time after a 150 ms lead-in and shortens each note by 30 ms (60 ms at least)', () => {
    const p = player()
    const onEnd = vi.fn()
    p.start({
      notes: [n(60, 0, 0.25), n(62, 0.25, 1 / 32), n(64, 0.5, 0.25)],
      bpm: 120,
      fromWhole: 0,
      toWhole: 0.75,
      loop: false,
      onEnd,
    })
    expect(p.playing).toBe(true)
    expect(acquired).toBe(1)
    vi.advanceTimersByTime(3000)
    expect(events).toEqual([
      [150, 'on', 60, 90],
      [620, 'off', 60],
      [650, 'on', 62, 90],
      [710, 'off', 62],
      [1150, 'on', 64, 90],
      [1620, 'off', 64],
    ])
    expect(onEnd).toHaveBeenCalledTimes(1)
    expect(p.playing).toBe(false)
  })

  it('plays only the stretch [from, to), measured from its start', () => {
    const p = player()
    p.start({ notes: [n(50, 1, 0.25), n(52, 2, 0.25), n(53, 2.5, 0.25), n(55, 3, 0.25)], bpm: 120, fromWhole: 2, toWhole: 3, loop: false })
    vi.advanceTimersByTime(5000)
    expect(events.filter((e) => e[1] === 'on')).toEqual([
      [150, 'on', 52, 90],
      [1150, 'on', 53, 90],
    ])
  })

  it('reports positions while playing; a looping stretch 4..8 at 120 bpm is at 4.5 after 9000 ms', () => {
    const p = player()
    const positions: Array<[number, number]> = []
    p.start({
      notes: [n(60, 4, 1), n(67, 6, 1)],
      bpm: 120,
      fromWhole: 4,
      toWhole: 8,
      loop: true,
      onTime: (pos) => positions.push([Date.now() - epoch, pos]),
    })
    vi.advanceTimersByTime(150 + 9000)
    expect(positions[0][0]).toBeGreaterThanOrEqual(150)
    const [at, pos] = positions[positions.length - 1]
    expect(at).toBe(9150)
    expect(pos).toBeCloseTo(4.5, 9)
    // the second pass plays the stretch again, 16 s (4 whole notes) after the first
    expect(events.filter((e) => e[1] === 'on').map((e) => e.slice(0, 3))).toEqual([
      [150, 'on', 60],
      [4150, 'on', 67],
      [8150, 'on', 60],
    ])
    p.stop()
  })

  it('a looping stretch without notes reports positions until stopped and never ends', () => {
    const p = player()
    const onTime = vi.fn()
    const onEnd = vi.fn()
    p.start({ notes: [], bpm: 100, fromWhole: 0, toWhole: 1, loop: true, onTime, onEnd })
    vi.advanceTimersByTime(30_000)
    expect(onTime.mock.calls.length).toBeGreaterThan(1000)
    expect(p.playing).toBe(true)
    p.stop()
    const count = onTime.mock.calls.length
    vi.advanceTimersByTime(1000)
    expect(onTime.mock.calls.length).toBe(count)
    expect(onEnd).not.toHaveBeenCalled()
  })

  it('without a loop a long last note holds back the end until its note-off', () => {
    const p = player()
    const onEnd = vi.fn(() => events.push([Date.now() - epoch, 'off', -1]))
    p.start({ notes: [n(48, 0, 2)], bpm: 120, fromWhole: 0, toWhole: 0.25, loop: false, onEnd })
    vi.advanceTimersByTime(700)
    expect(onEnd).not.toHaveBeenCalled()
    expect(p.playing).toBe(true)
    vi.advanceTimersByTime(5000)
    // the note lasts 2 × 2000 − 30 ms; the end follows on the next tick
    expect(events[1]).toEqual([4120, 'off', 48])
    expect(events[2][0]).toBeGreaterThanOrEqual(4120)
    expect(events[2][0]).toBeLessThan(4120 + 25)
  })

  it.each([
    [2, 2, 120],
    [3, 2, 120],
    [2, 4, 0],
    [2, 4, -90],
  ])('a stretch from %f to %f at %f bpm ends at once without a sound', (from, to, bpm) => {
    const p = player()
    const onEnd = vi.fn()
    p.start({ notes: [n(60, 2, 1)], bpm, fromWhole: from, toWhole: to, loop: true, onEnd })
    expect(onEnd).toHaveBeenCalledTimes(1)
    expect(p.playing).toBe(false)
    vi.advanceTimersByTime(1000)
    expect(events).toEqual([])
    expect(acquired).toBe(0)
  })

  it('one pitch struck again while sounding is released once, when its last copy ends', () => {
    const p = player()
    p.start({ notes: [n(60, 0, 0.5), n(60, 0.25, 0.5)], bpm: 120, fromWhole: 0, toWhole: 1, loop: false })
    vi.advanceTimersByTime(5000)
    expect(events).toEqual([
      [150, 'on', 60, 90],
      [650, 'on', 60, 90],
      [1620, 'off', 60],
    ])
  })

  it('stop releases every sounding pitch once, drops pending notes, and does not call onEnd', () => {
    const p = player()
    const onEnd = vi.fn()
    p.start({ notes: [n(60, 0, 1), n(60, 0.0625, 1), n(64, 0.0625, 1), n(67, 0.5, 1)], bpm: 120, fromWhole: 0, toWhole: 2, loop: false, onEnd })
    vi.advanceTimersByTime(400)
    p.stop()
    vi.advanceTimersByTime(10_000)
    const offs = events.filter((e) => e[1] === 'off')
    expect(offs.map((e) => e[2]).sort()).toEqual([60, 64])
    expect(offs.every((e) => e[0] === 400)).toBe(true)
    expect(events.some((e) => e[2] === 67)).toBe(false)
    expect(onEnd).not.toHaveBeenCalled()
    expect(p.playing).toBe(false)
    expect(p.timeouts.size).toBe(0)
  })

  it('a second start sends note-offs for what still sounds before the new stretch begins', () => {
    const p = player()
    p.start({ notes: [n(60, 0, 1)], bpm: 120, fromWhole: 0, toWhole: 1, loop: false })
    vi.advanceTimersByTime(500)
    p.start({ notes: [n(72, 0, 0.25)], bpm: 120, fromWhole: 0, toWhole: 1, loop: false })
    vi.advanceTimersByTime(5000)
    expect(events.slice(0, 3)).toEqual([
      [150, 'on', 60, 90],
      [500, 'off', 60],
      [650, 'on', 72, 90],
    ])
    expect(events.filter((e) => e[2] === 60).length).toBe(2)
  })
})
