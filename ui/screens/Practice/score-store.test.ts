import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { resetClock, setClockForTesting } from '@/base/clock'
import type { MetronomeStartOptions } from '@/audio/metronome'
import type { PlayerStartOptions } from '@/audio/score-player'
import { loopBeatRange, rhythmConsistencyOf, setScoreAudioForTesting, useScoreStore, type Beat } from './score-store'

let perf = 0
let metro: { opts: MetronomeStartOptions | null; startPerfMs: number; stops: number }
let player: { opts: PlayerStartOptions | null; stops: number }

beforeEach(() => {
  vi.useFakeTimers()
  perf = 1000
  setClockForTesting({ perf: () => perf, now: () => 1_700_000_000_000 + perf })
  metro = { opts: null, startPerfMs: 0, stops: 0 }
  player = { opts: null, stops: 0 }
  setScoreAudioForTesting(() => ({
    metronome: {
      get startPerfMs() {
        return metro.startPerfMs
      },
      start(o: MetronomeStartOptions) {
        metro.opts = o
        // Count-in clicks one quarter apart, the run one quarter after the last.
        metro.startPerfMs = perf + 200 + o.countInBeats * (60000 / o.bpm)
      },
      stop() {
        metro.stops++
      },
    } as never,
    player: {
      start(o: PlayerStartOptions) {
        player.opts = o
      },
      stop() {
        player.stops++
      },
    } as never,
  }))
  setActivePinia(createPinia())
})
afterEach(() => {
  vi.useRealTimers()
  resetClock()
})

const b = (notes: number[], timestamp: number, measureIndex = Math.floor(timestamp)): Beat => ({ notes, timestamp, measureIndex })

function loaded(beats: Beat[], bars = 1 + Math.max(0, ...beats.map((x) => x.measureIndex))) {
  const s = useScoreStore()
  s.loadXml('<score-partwise/>', 'Test')
  s.setMeasureNumbers(Array.from({ length: bars }, (_, i) => i + 1))
  s.setBeats(beats, 0, true)
  return s
}

/** Moves the fake clock to `to` (page ms), running the timers due on the way. */
function advanceTo(to: number) {
  const d = to - perf
  perf = to
  vi.advanceTimersByTime(d)
}

describe('wait mode', () => {
  it('skips empty beats, waits for each chord in any order, counts wrong notes and first tries', () => {
    const s = loaded([b([], 0), b([60, 64], 0.25), b([62], 0.5), b([], 0.75), b([65], 1)])
    expect(s.cursorIndex).toBe(1)
    expect(s.noteOn(64)).toBe('partial')
    expect(s.remainingNotes).toEqual([60])
    expect(s.noteOn(64)).toBe('partial') // twice counts once
    expect(s.noteOn(61)).toBe('wrong')
    expect(s.wrongNotes).toEqual([61])
    expect(s.cursorIndex).toBe(1)
    expect(s.noteOn(60)).toBe('correct')
    expect(s.cursorIndex).toBe(2)
    expect(s.noteOn(62)).toBe('correct')
    expect(s.cursorIndex).toBe(4)
    expect(s.isFinished).toBe(false)
    expect(s.noteOn(65)).toBe('correct')
    expect(s.isFinished).toBe(true)
    expect(s.noteOn(65)).toBe('idle')
    expect(s.stats).toMatchObject({ beatsCompleted: 3, firstTryBeats: 2, wrongNotes: 1 })
    expect(s.stats.startTime).not.toBeNull()
  })

  it('a score whose beats hold no notes is finished at once', () => {
    const s = loaded([b([], 0), b([], 1)])
    expect(s.isFinished).toBe(true)
    expect(s.noteOn(60)).toBe('idle')
  })

  it('a loop never finishes: after its last beat the cursor returns to its first', () => {
    const s = loaded([b([60], 0), b([62], 1), b([64], 2), b([65], 3)])
    s.setLoopBounds(1, 2)
    s.setLoopEnabled(true)
    expect(s.cursorIndex).toBe(1)
    s.noteOn(62)
    s.noteOn(64)
    expect(s.cursorIndex).toBe(1)
    expect(s.isFinished).toBe(false)
    expect(s.stats.beatsCompleted).toBe(2)
  })

  it('loop bounds clamp; toggling the only selected staff is refused', () => {
    const s = loaded([b([60], 0)], 10)
    s.setLoopBounds(5, 2)
    expect([s.loopStart, s.loopEnd]).toEqual([5, 5])
    s.setLoopBounds(-3, 40)
    expect([s.loopStart, s.loopEnd]).toEqual([0, 9])
    s.setStaves([{ id: 1, instrumentId: 1, hand: null, label: 'Flute' }])
    s.toggleStaff(1)
    expect([...s.selectedStaffIds]).toEqual([1])
    expect(s.extractRequest).toBe(0)
  })

  it('default staff choice: the instrument with most staves is played, the others dimmed', () => {
    const s = useScoreStore()
    s.setStaves([
      { id: 1, instrumentId: 10, hand: null, label: 'Voice' },
      { id: 2, instrumentId: 20, hand: 'right', label: 'Piano — right hand' },
      { id: 3, instrumentId: 20, hand: 'left', label: 'Piano — left hand' },
    ])
    expect([...s.selectedStaffIds].sort()).toEqual([2, 3])
    expect(s.staffDisplay).toEqual({ 1: 'dim', 2: 'show', 3: 'show' })
  })

  it('rhythm consistency: null under five steps, 100 for an even run, lower with a stumble', () => {
    const beats = Array.from({ length: 8 }, (_, i) => b([60], i * 0.25))
    const even = (n: number) => Array.from({ length: n }, (_, i) => ({ beat: i, time: i * 500 }))
    expect(rhythmConsistencyOf(even(5), beats)).toBeNull()
    expect(rhythmConsistencyOf(even(6), beats)).toBe(100)
    const stumble = even(8).map((e, i) => (i >= 4 ? { ...e, time: e.time + 600 } : e))
    expect(rhythmConsistencyOf(stumble, beats)).toBe(86) // 6 of 7 steps steady
  })
})

describe('loop beat range', () => {
  it.each([
    { start: 1, end: 2, first: 1, last: 2 },
    { start: 9, end: 9, first: 0, last: 0 }, // no beat there: beat 0
    { start: 0, end: 0, first: 0, last: 0 },
  ])('bars $start..$end → beats $first..$last', ({ start, end, first, last }) => {
    const beats = [b([60], 0, 0), b([62], 1, 1), b([64], 2, 2), b([60], 3, 1)] // bar 1 repeated
    expect(loopBeatRange(beats, start, end)).toEqual({ first, last })
  })
})

describe('tempo mode', () => {
  // 120 bpm: a whole note is 2000 ms; beats every quarter (500 ms).
  function tempoRun(beats: Beat[], calibration = 0) {
    const s = loaded(beats)
    s.practiceMode = 'tempo'
    s.startTempoRun(120, calibration)
    return s
  }
  const start = () => metro.startPerfMs

  it('count-in, then judging: perfect, good, stray, exact 160 ms edge, misses and the summary', () => {
    const s = tempoRun([b([60], 0), b([62], 0.25), b([64], 0.5), b([65], 0.75), b([67], 1)])
    expect(s.tempoStatus).toBe('countin')
    expect(metro.opts).toMatchObject({ bpm: 120, countInBeats: 4 })
    expect(metro.opts!.runLengthMs).toBe(2000 + 500 + 160)
    metro.opts!.onCountIn!(4)
    expect(s.tempoCountIn).toBe(4)
    metro.opts!.onStart!()
    expect(s.tempoStatus).toBe('running')
    const t0 = start()
    expect(s.noteOn(60, t0 - 30)).toBe('correct') // early, during the count-in window
    expect(s.lastHit).toEqual({ result: 'perfect', offsetMs: -30 })
    expect(s.noteOn(62, t0 + 500 + 120)).toBe('correct')
    expect(s.lastHit).toEqual({ result: 'good', offsetMs: 120 })
    expect(s.noteOn(70, t0 + 900)).toBe('wrong')
    expect(s.noteOn(64, t0 + 1000 + 161)).toBe('wrong') // just out of reach
    expect(s.noteOn(64, t0 + 1000 + 160)).toBe('correct')
    advanceTo(t0 + 2000 + 200) // 65 and 67 pass their deadlines
    expect(s.tempoStatus).toBe('done')
    expect(s.isFinished).toBe(true)
    expect(s.tempoSummary).toEqual({ perfect: 1, good: 2, miss: 2, avgOffsetMs: 83, hitRate: 60 })
    expect(s.stats).toMatchObject({ beatsCompleted: 3, firstTryBeats: 1, wrongNotes: 2 })
  })

  it('a chord closes on as many matching notes as it holds; its mean decides; equal distances go to the earlier beat', () => {
    const s = tempoRun([b([60, 64], 0), b([60], 0.125), b([60], 0.25)])
    metro.opts!.onStart!()
    const t0 = start()
    expect(s.noteOn(60, t0 - 70)).toBe('partial')
    expect(s.noteOn(64, t0 + 100)).toBe('correct')
    expect(s.lastHit).toEqual({ result: 'perfect', offsetMs: 15 })
    // 60 at t0+375: beat 1 (250) and beat 2 (500) are both 125 ms away.
    expect(s.noteOn(60, t0 + 375)).toBe('correct')
    expect(s.tempoHits[1]).toEqual({ result: 'good', offsetMs: 125 })
    expect(s.tempoHits[2]).toBeNull()
  })

  it('a note played in time counts when the page takes it in only after the beat was given up as missed', () => {
    const s = tempoRun([b([60], 0), b([62, 65], 0.25), b([64], 0.5), b([67], 0.75)])
    metro.opts!.onStart!()
    const t0 = start()
    // The page busy: the sweep comes first, then notes played within their beats' time.
    expect(s.noteOn(62, t0 + 500 + 40)).toBe('partial')
    advanceTo(t0 + 1000 + 300)
    expect(s.tempoHits.slice(0, 3)).toEqual([{ result: 'miss', offsetMs: null }, { result: 'miss', offsetMs: null }, { result: 'miss', offsetMs: null }])
    expect(s.noteOn(60, t0 + 110)).toBe('correct')
    expect(s.noteOn(65, t0 + 500 + 60)).toBe('correct') // the chord's first note, taken in before, still counts
    expect(s.noteOn(64, t0 + 1000 + 161)).toBe('wrong') // played past its time: still a miss
    expect(s.tempoHits.slice(0, 3)).toEqual([{ result: 'good', offsetMs: 110 }, { result: 'perfect', offsetMs: 50 }, { result: 'miss', offsetMs: null }])
    expect(s.stats).toMatchObject({ beatsCompleted: 2, wrongNotes: 1 })
    advanceTo(t0 + 1500 + 200)
    expect(s.tempoStatus).toBe('done')
    expect(s.tempoSummary).toMatchObject({ perfect: 1, good: 1, miss: 2 })
  })

  it("the run's start is when its first beat sounded, though the page hears of it late", () => {
    const s = tempoRun([b([60], 0), b([62], 0.25)])
    advanceTo(start() + 300)
    metro.opts!.onStart!()
    expect(s.stats.startTime).toBe(1_700_000_000_000 + start())
  })

  it('a positive calibration moves both the judging and the miss deadline', () => {
    const s = tempoRun([b([60], 0), b([62], 0.25)], 100)
    metro.opts!.onStart!()
    const t0 = start()
    expect(metro.opts!.runLengthMs).toBe(500 + 500 + 160 + 100)
    advanceTo(t0 + 200) // past due + 160 uncorrected, not past due + 160 + calibration
    expect(s.tempoHits[0]).toBeNull()
    expect(s.noteOn(60, t0 + 210)).toBe('correct')
    expect(s.lastHit).toEqual({ result: 'good', offsetMs: 110 })
  })

  it('a looped run starts the next lap with a 2-click count-in and fresh counts', () => {
    const s = tempoRun([b([60], 0, 0), b([62], 0.25, 1), b([64], 0.5, 2)])
    s.stopTempoRun()
    s.setLoopBounds(0, 0)
    s.setLoopEnabled(true)
    s.startTempoRun(120)
    metro.opts!.onStart!()
    const t0 = start()
    s.noteOn(60, t0)
    expect(s.stats.beatsCompleted).toBe(1)
    advanceTo(t0 + 80)
    expect(metro.opts!.countInBeats).toBe(2)
    expect(s.tempoStatus).toBe('countin')
    expect(s.stats.beatsCompleted).toBe(0)
    expect(s.tempoHits.every((h) => h === null)).toBe(true)
  })

  it('callbacks of a stopped lap are ignored; notes outside a run are idle', () => {
    const s = tempoRun([b([60], 0)])
    const old = metro.opts!
    s.stopTempoRun()
    old.onStart!()
    old.onCountIn!(3)
    expect(s.tempoStatus).toBe('idle')
    expect(s.tempoCountIn).toBe(0)
    expect(s.noteOn(60)).toBe('idle')
  })

  it("a lap's marks stay until the next lap of the same score; opening a score or closing it starts from none", () => {
    const zero = { perfect: 0, good: 0, miss: 0, avgOffsetMs: 0, hitRate: 0 }
    for (const leave of [(s: ReturnType<typeof useScoreStore>) => s.loadXml('<score-partwise/>', 'Other'), (s: ReturnType<typeof useScoreStore>) => s.clear()]) {
      const s = tempoRun([b([60], 0), b([62], 0.25)])
      metro.opts!.onStart!()
      s.noteOn(60, start())
      s.stopTempoRun()
      expect(s.tempoSummary.perfect).toBe(1)
      leave(s)
      s.setBeats([b([60], 0), b([62], 0.25), b([64], 0.5)], 0, true)
      expect(s.tempoSummary).toEqual(zero)
      expect(s.tempoHits).toEqual([])
    }
  })

  it('a score without notes ends at the first sweep after the count-in', () => {
    const s = tempoRun([b([], 0), b([], 1)])
    metro.opts!.onStart!()
    advanceTo(perf + 40)
    expect(s.tempoStatus).toBe('done')
  })
})

describe('playback', () => {
  it('plays the looped bars, the cursor follows the position; notes are not judged', () => {
    const s = loaded([b([60], 0, 0), b([62], 1, 1), b([64], 2, 2)])
    s.playbackNotes = [
      { midi: 60, onset: 0, duration: 1 },
      { midi: 62, onset: 1, duration: 1 },
      { midi: 64, onset: 2, duration: 1 },
    ]
    s.setLoopBounds(1, 1)
    s.setLoopEnabled(true)
    s.startPlayback(100)
    expect(s.playbackActive).toBe(true)
    expect(player.opts).toMatchObject({ fromWhole: 1, toWhole: 2, loop: true, bpm: 100 })
    player.opts!.onTime!(1.5)
    expect(s.cursorIndex).toBe(1)
    expect(s.noteOn(62)).toBe('idle')
    s.stopPlayback()
    expect(s.playbackActive).toBe(false)
    s.setLoopEnabled(false)
    s.startPlayback(100)
    expect(player.opts).toMatchObject({ fromWhole: 0, toWhole: 3, loop: false })
    player.opts!.onTime!(2.2)
    expect(s.cursorIndex).toBe(2)
    player.opts!.onEnd!()
    expect(s.playbackActive).toBe(false)
    expect(s.cursorIndex).toBe(0)
  })
})
