import { createPinia, setActivePinia } from 'pinia'
import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeAudioContext, FakeGain, FakeOscillator, asAudio } from '@/audio/fake-audio.testing'
import { resetClock, setClockForTesting } from '@/base/clock'
import { useGameScoresStore } from '@/records/game-scores-store'
import { PROGRESSIONS } from '@/theory/root-travel'
import { BandScheduler, type BandHooks } from './band'
import {
  SESSION_BESTS_KEY,
  buildSessionBars,
  chartById,
  classifySessionNote,
  createSession,
  isGuideToneLanding,
  readSessionBests,
  sessionGrade,
  sessionNotePoints,
} from './session'
import SessionGame from './SessionGame.vue'
import { useGameRun } from './use-game-run'

const LATENCY_MS = 20
let ctx: FakeAudioContext
let t0 = 0

/** An audio context whose clock runs with the fake timers. */
function audio() {
  return { ctx: asAudio(ctx), dest: new FakeGain(ctx) as unknown as GainNode, outputLatencyMs: LATENCY_MS }
}
const band = (bars: ConstructorParameters<typeof BandScheduler>[0], tempo: number, hooks: BandHooks) => new BandScheduler(bars, tempo, hooks, audio)

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 11, 14, 15, 0) })
  t0 = Date.now()
  setActivePinia(createPinia())
  localStorage.clear()
  setClockForTesting({ now: () => Date.now(), perf: () => Date.now() - t0 })
  ctx = new FakeAudioContext()
  Object.defineProperty(ctx, 'currentTime', { get: () => (Date.now() - t0) / 1000 })
})
afterEach(() => {
  resetClock()
  vi.useRealTimers()
})

describe('bars, classes, points and grades', () => {
  it('builds the bars of a chart in a key, with sevenths or triads', () => {
    const pop = chartById('pop-loop')
    const bars = buildSessionBars(pop, { sevenths: true, choruses: 2 })
    expect(bars.map((b) => b.symbol)).toEqual(['Cmaj7', 'G7', 'Am7', 'Fmaj7', 'Cmaj7', 'G7', 'Am7', 'Fmaj7'])
    expect(bars.slice(0, 4).map((b) => [b.chordPcs, b.guidePcs, b.bassMidi, b.chordMidi])).toEqual([
      [[0, 4, 7, 11], [4, 11], 36, [48, 52, 55, 59]],
      [[7, 11, 2, 5], [11, 5], 43, [55, 59, 62, 65]],
      [[9, 0, 4, 7], [0, 7], 45, [57, 60, 64, 67]],
      [[5, 9, 0, 4], [9, 4], 41, [53, 57, 60, 64]],
    ])
    expect(bars.every((b) => b.scalePcs.join() === '0,2,4,5,7,9,11')).toBe(true)
    const triads = buildSessionBars(pop, { sevenths: false, choruses: 1 })
    expect(triads.map((b) => [b.symbol, b.guidePcs])).toEqual([['C', [4]], ['G', [11]], ['Am', [0]], ['F', [9]]])
    const pivot = buildSessionBars(chartById('pivot-fourth'), { sevenths: true, choruses: 2 })
    expect(pivot.map((b) => `${b.symbol}/${b.keyPc}`)).toEqual(['Cmaj7/0', 'Am7/0', 'Am7/7', 'D7/7', 'Gmaj7/7', 'Cmaj7/0', 'Am7/0', 'Am7/7', 'D7/7', 'Gmaj7/7'])
    expect(buildSessionBars(pop, { sevenths: true, choruses: 1 }, 7).map((b) => b.symbol)).toEqual(['Gmaj7', 'D7', 'Em7', 'Cmaj7'])
    expect(chartById('no-such-chart')).toBe(PROGRESSIONS[0])
  })

  it('classifies chord tones first, then scale tones, else outside; lands guide tones on a change', () => {
    const [cmaj7, g7, am7] = buildSessionBars(chartById('pop-loop'), { sevenths: true, choruses: 1 })
    const cases: [number, string][] = [[64, 'chord'], [83, 'chord'], [62, 'scale'], [65, 'scale'], [61, 'outside'], [70, 'outside'], [-1, 'chord']]
    for (const [m, cls] of cases) expect(classifySessionNote(m, cmaj7), String(m)).toBe(cls)
    expect(classifySessionNote(65, g7)).toBe('chord')
    expect(isGuideToneLanding(64, cmaj7, null, 0)).toBe(true)
    expect(isGuideToneLanding(64, cmaj7, null, 1)).toBe(false)
    expect(isGuideToneLanding(67, cmaj7, null, 0)).toBe(false) // a chord tone, not a guide tone
    expect(isGuideToneLanding(60, am7, g7, 0)).toBe(true)
    const pivot = buildSessionBars(chartById('pivot-fourth'), { sevenths: true, choruses: 1 })
    expect(isGuideToneLanding(60, pivot[2], pivot[1], 0)).toBe(false) // Am7 after Am7: no change
  })

  it('pays by class, beat and combo index', () => {
    const cases: [Parameters<typeof sessionNotePoints>, number][] = [
      [['chord', true, 0], 100],
      [['chord', false, 0], 60],
      [['scale', false, 0], 30],
      [['outside', true, 6], 0],
      [['scale', true, 3], 52.5],
      [['chord', false, 4], 120],
      [['chord', true, 6], 250],
    ]
    for (const [args, points] of cases) expect(sessionNotePoints(...args), args.join()).toBe(points)
  })

  it('grades at and around each threshold in whole numbers', () => {
    const cases: [number, number, number, string][] = [
      [0, 0, 0, 'D'],
      [10, 0, 0, 'SSS'],
      [19, 0, 1, 'SSS'], // 0.95
      [37, 0, 3, 'SS'], // 0.925
      [22, 0, 3, 'SS'], // 0.88
      [65, 0, 9, 'S'], // 0.878...
      [7, 3, 0, 'S'], // 0.82
      [4, 0, 1, 'S'], // 0.8
      [6, 2, 2, 'A'], // 0.68 exactly, 0.6799999 in floating point
      [17, 0, 8, 'A'], // 0.68
      [2, 3, 1, 'C'], // 0.5333 < 0.55
      [11, 0, 9, 'B'], // 0.55
      [0, 5, 0, 'C'], // 0.4
      [1, 7, 2, 'D'], // 0.38
      [0, 0, 4, 'D'],
    ]
    for (const [c, s, o, grade] of cases) expect(sessionGrade(c, s, o), `${c}/${s}/${o}`).toBe(grade)
  })

  it('reads the stored bests only from a JSON object', () => {
    const cases: [string | null, object][] = [
      [null, {}],
      ['not json', {}],
      ['[1,2]', {}],
      ['"pop-loop"', {}],
      ['42', {}],
      ['null', {}],
      ['{"pop-loop":{"score":900,"grade":"A"}}', { 'pop-loop': { score: 900, grade: 'A' } }],
    ]
    for (const [stored, bests] of cases) {
      if (stored === null) localStorage.removeItem(SESSION_BESTS_KEY)
      else localStorage.setItem(SESSION_BESTS_KEY, stored)
      expect(readSessionBests(), String(stored)).toEqual(bests)
    }
  })
})

describe('the band', () => {
  it('counts in, plays each bar and ends after the last bar is heard', () => {
    const beats: string[] = []
    const onEnd = vi.fn()
    const bars = buildSessionBars(chartById('pop-loop'), { sevenths: true, choruses: 2 })
    const b = band(bars, 120, { onBeat: (bar, beat) => beats.push(`${bar}.${beat}`), onEnd })
    expect([b.beatMs, b.totalBeats]).toEqual([500, 36])
    b.start()
    expect(b.startPerfMs).toBe(180 + LATENCY_MS + 2000)
    vi.advanceTimersByTime(180 + 2000)
    expect(beats).toEqual(['-1.0', '-1.1', '-1.2', '-1.3', '0.0'])
    // No bass or pad in the count-in: the first sine starts with bar 0.
    const sines = ctx.oscillators().filter((o) => o.type === 'sine')
    expect(sines.map((o) => o.startTime)).toEqual([2.18])
    expect(sines[0].frequency.value).toBeCloseTo(65.406)
    expect(ctx.oscillators().filter((o) => o.type === 'triangle')).toHaveLength(4)
    expect(b.position(b.startPerfMs - 1)).toMatchObject({ barIdx: -1, beatInBar: 3 })
    expect(b.position(b.startPerfMs)).toMatchObject({ barIdx: 0, beatInBar: 0, beatFloat: 0 })
    expect(b.position(b.startPerfMs + 4 * b.beatMs)).toMatchObject({ barIdx: 1, beatInBar: 0 })
    vi.advanceTimersByTime(18180 + LATENCY_MS - 2180 - 1)
    expect(onEnd).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(onEnd).toHaveBeenCalledTimes(1)
    expect(beats).toHaveLength(36)
    expect(b.timer).toBeNull()
  })

  it('with no bars plays the count-in and ends on the first downbeat; stop silences hooks', () => {
    const onEnd = vi.fn()
    const b = band([], 100, { onBeat: () => {}, onEnd })
    b.start()
    vi.advanceTimersByTime(b.startPerfMs)
    expect(onEnd).toHaveBeenCalledTimes(1)
    expect(ctx.oscillators()).toHaveLength(4)

    const onBeat = vi.fn()
    const end2 = vi.fn()
    const c = band(buildSessionBars(chartById('pop-loop'), { sevenths: true, choruses: 1 }), 100, { onBeat, end: end2, onEnd: end2 } as BandHooks)
    c.start()
    vi.advanceTimersByTime(3000)
    const n = onBeat.mock.calls.length
    const scheduled = ctx.oscillators().length
    c.stop()
    vi.advanceTimersByTime(30_000)
    expect(onBeat).toHaveBeenCalledTimes(n)
    expect(end2).not.toHaveBeenCalled()
    expect(ctx.oscillators()).toHaveLength(scheduled)
    expect(ctx.oscillators().every((o: FakeOscillator) => o.stopTime !== null)).toBe(true)
  })
})

describe('a scripted take', () => {
  function setup() {
    const run = useGameRun('session')
    const combo = { currentRank: { rank: 'D', color: '#71717a' }, hit: vi.fn() }
    const midi = { noteOn: vi.fn(), noteOff: vi.fn() }
    const game = createSession(run, combo, midi, band)
    game.state.options.choruses = 2
    game.start()
    const start = game.band()!.startPerfMs
    /** Advances the fake clock to `ms` after the first bar is heard. */
    const at = (ms: number) => vi.advanceTimersByTime(start + ms - (Date.now() - t0))
    return { run, combo, midi, game, at, start }
  }

  it('scores landings, phrases and classes as the notes come, and grades the run when the band ends', () => {
    const { run, combo, game, at } = setup()
    const s = game.state
    expect(s.countIn).toBe(4)
    at(-LATENCY_MS - 5) // the hooks run on the audio clock, the output latency early
    expect(s.countIn).toBe(1)
    at(-1)
    expect(s.countIn).toBe(0)
    game.noteOn(64, 80) // still the count-in as heard
    expect([run.score, game.take().length, s.phrases]).toEqual([0, 0, 0])

    at(0)
    expect([s.countIn, s.bar, s.beat]).toEqual([0, 0, 0])
    game.noteOn(64, 80) // E on the downbeat of Cmaj7: chord strong 100 + guide 150, first phrase
    expect([run.score, s.landings, s.phrases, s.pops.map((p) => p.text)]).toEqual([250, 1, 1, ['GUIDE TONE +150']])
    expect(combo.hit).toHaveBeenLastCalledWith(true)
    game.noteOn(71) // B, another guide tone on the same downbeat: no second landing
    expect([run.score, s.landings]).toEqual([350, 1])
    at(599)
    game.noteOn(62) // D on the second beat, 599 ms after the last note: scale, no phrase
    expect([run.score, s.phrases]).toEqual([380, 1])
    expect(combo.hit).toHaveBeenLastCalledWith(false)
    at(1199)
    game.noteOn(61) // C# one beat later: outside, a new phrase
    expect([run.score, s.phrases, s.pocket, s.longestPocket]).toEqual([420, 2, 0, 3])
    expect(combo.hit).toHaveBeenCalledTimes(3)
    at(1250)
    game.noteOff(64)
    expect(game.take()[0]).toMatchObject({ t: 0, note: 64, vel: 80, dur: 1250 })
    expect(s.feed.map((c) => `${c.name}:${c.cls}`)).toEqual(['E4:chord', 'B4:chord', 'D4:scale', 'C#4:outside'])
    vi.advanceTimersByTime(900)
    expect(s.pops).toEqual([])

    at(2400) // G7, downbeat
    expect([s.bar, s.beat]).toEqual([1, 0])
    game.noteOn(65) // F, the seventh of G7: a landing
    expect(s.landings).toBe(2)

    at(8 * 2400 - 1)
    expect(run.state).toBe('playing')
    at(8 * 2400 + LATENCY_MS) // the band's end, heard
    expect(run.state).toBe('over')
    // 3 chord (E, B, F), 1 scale, 1 outside: (300 + 40) / 500 = 0.68
    expect([s.grade, s.chordPct, s.hasTake]).toEqual(['A', 60, true])
    expect(useGameScoresStore().runs.session).toEqual([expect.objectContaining({ score: run.score })])
    expect(readSessionBests()).toEqual({ 'pop-loop': { score: run.score, grade: 'A' } })
    game.noteOn(64) // after the end: ignored
    expect(game.take()).toHaveLength(5)
  })

  it('plays the take back through the midi store, ignoring the note-offs it causes', () => {
    const { game, midi, at } = setup()
    at(0)
    game.noteOn(64)
    at(400)
    game.noteOff(64)
    at(1000)
    game.noteOn(67)
    game.endRun()
    expect(game.state.hasTake).toBe(true)
    game.hearTake()
    expect(game.state.playingBack).toBe(true)
    const pb = game.band()
    expect(pb).not.toBeNull()
    vi.advanceTimersByTime(180 + LATENCY_MS + 2400)
    expect(midi.noteOn).toHaveBeenCalledWith(64, 90)
    vi.advanceTimersByTime(1000)
    expect(midi.noteOn).toHaveBeenCalledWith(67, 90)
    game.noteOff(67) // a release while the take plays back: 67 is still held from the run

    expect(game.take().map((e) => e.dur)).toEqual([400, 250])
    game.stopPlayback()
    expect(game.state.playingBack).toBe(false)
    expect(midi.noteOff.mock.calls.map((c) => c[0]).sort()).toEqual([64, 64, 67])
    expect(game.take().map((e) => e.dur)).toEqual([400, 250])
  })

  it('ends early with nothing played: D, 0 %, no take, no chart best', () => {
    const { run, game, at } = setup()
    at(100)
    game.endRun()
    expect([run.state, run.score, game.state.grade, game.state.chordPct, game.state.hasTake]).toEqual(['over', 0, 'D', 0, false])
    expect(readSessionBests()).toEqual({})
    expect(useGameScoresStore().runs.session).toHaveLength(1)
  })

  it('walks the circle of fifths with every run', () => {
    const { game } = setup()
    game.state.options.key = 'fifths'
    const keys: number[] = []
    for (let i = 0; i < 3; i++) {
      game.start()
      keys.push(game.state.keyRoot)
    }
    expect(keys).toEqual([0, 7, 2])
    game.dispose()
  })
})

describe('SessionGame setup view', () => {
  it('describes the set and previews the next key', async () => {
    localStorage.setItem(SESSION_BESTS_KEY, '{"two-five-one":{"score":800,"grade":"S"}}')
    const wrapper = mount(SessionGame, { global: { stubs: { VirtualPiano: true } } })
    await wrapper.vm.$nextTick()
    const desc = () => wrapper.find('.card-description').text()
    expect(desc()).toBe('The Pop Loop in C — 4 choruses at ♩=100, with the coach keymap.')
    expect(wrapper.find('.sg-chart[data-chart="two-five-one"] .sg-chart-grade').text()).toBe('S')
    expect(wrapper.find('.sg-card-key').text()).toBe('in C major')
    const chip = (row: string, label: string) => wrapper.findAll(`.sg-option[data-option="${row}"] .sg-chip`).find((c) => c.text() === label)!
    await chip('Key', '5ths ↻').trigger('click')
    await chip('Coaching', 'Gig').trigger('click')
    expect(desc()).toBe('The Pop Loop in a new key around the circle — 4 choruses at ♩=100, gig mode, no hints.')
    expect(wrapper.find('.sg-card-key').text()).toBe('next run · C major')
    await chip('Key', 'Random').trigger('click')
    expect(wrapper.find('.sg-card-key').text()).toBe('shown in C · random each run')
    expect(wrapper.find('.sg-pane-head .sg-meta').text()).toBe(`${PROGRESSIONS.length} progressions`)
    expect(wrapper.findAll('.sg-pane-head .sg-meta')[1].text()).toBe('4 bars · repeats 4×')
    wrapper.unmount()
  })
})
