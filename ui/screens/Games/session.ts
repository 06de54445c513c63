// The Session's rules: the bars of a chart in a key, how a played note sits against
// its bar, the points, guide-tone landings and phrases, the grade, the per-chart
// bests, and the recorded take played back through the midi store. The component
// only draws what `createSession` keeps.
import { reactive } from 'vue'
import { clock } from '@/base/clock'
import { noteName } from '@/theory/note-names'
import {
  CHORD_QUALITIES,
  PROGRESSIONS,
  functionSymbol,
  harmonicFunction,
  nextTravelRoot,
  stepRoman,
  stepShift,
  withSeventh,
  type Progression,
} from '@/theory/root-travel'
import { BandScheduler, type BandHooks } from './band'
import { comboIndex } from './catalogue'
import { createPops, type Pop } from './stage-effects'
import type { GameRunHandle } from './use-game-run'

export interface SessionBar {
  roman: string
  symbol: string
  keyPc: number
  chordPcs: number[]
  scalePcs: number[]
  guidePcs: number[]
  bassMidi: number
  chordMidi: number[]
}

export type NoteClass = 'chord' | 'scale' | 'outside'

export const SESSION_SCORING = {
  CHORD_STRONG: 100,
  CHORD_WEAK: 60,
  SCALE: 30,
  OUTSIDE: 0,
  GUIDE_BONUS: 150,
  PHRASE_BONUS: 40,
  COMBO_MAX: 4,
} as const

export const SESSION_BESTS_KEY = 'notewarden:sessionBests'
export const POP_MS = 900
export const FEED_MAX = 12
const MAJOR_SCALE = [0, 2, 4, 5, 7, 9, 11]

const mod12 = (n: number) => ((n % 12) + 12) % 12

export function buildSessionBars(chart: Progression, opts: { sevenths: boolean; choruses: number }, keyRoot = 0): SessionBar[] {
  const chorus: SessionBar[] = []
  let key = mod12(keyRoot)
  for (const step of chart.romans) {
    key = mod12(key + stepShift(step))
    const plain = harmonicFunction(stepRoman(step))
    if (!plain) continue
    const fn = opts.sevenths ? withSeventh(plain) : plain
    const root = mod12(key + fn.degree)
    const intervals = CHORD_QUALITIES[fn.quality].intervals
    chorus.push({
      roman: stepRoman(step),
      symbol: functionSymbol(key, fn),
      keyPc: key,
      chordPcs: intervals.map((i) => mod12(root + i)),
      scalePcs: MAJOR_SCALE.map((o) => mod12(key + o)),
      guidePcs: intervals.length >= 4 ? [mod12(root + intervals[1]), mod12(root + intervals[3])] : [mod12(root + intervals[1])],
      bassMidi: root + 36,
      chordMidi: intervals.map((i) => root + 48 + i),
    })
  }
  const bars: SessionBar[] = []
  for (let c = 0; c < opts.choruses; c++) bars.push(...chorus)
  return bars
}

export function classifySessionNote(midi: number, bar: SessionBar): NoteClass {
  const pc = mod12(midi)
  if (bar.chordPcs.includes(pc)) return 'chord'
  if (bar.scalePcs.includes(pc)) return 'scale'
  return 'outside'
}

/** Points before rounding; the strong beats are the first and the third. */
export function sessionNotePoints(cls: NoteClass, strongBeat: boolean, comboIndex: number): number {
  const base =
    cls === 'chord'
      ? strongBeat
        ? SESSION_SCORING.CHORD_STRONG
        : SESSION_SCORING.CHORD_WEAK
      : cls === 'scale'
        ? SESSION_SCORING.SCALE
        : SESSION_SCORING.OUTSIDE
  return base * Math.min(1 + 0.25 * comboIndex, SESSION_SCORING.COMBO_MAX)
}

export function isGuideToneLanding(midi: number, bar: SessionBar, prev: SessionBar | null, beatInBar: number): boolean {
  if (beatInBar !== 0) return false
  if (prev && prev.symbol === bar.symbol) return false
  return bar.guidePcs.includes(mod12(midi))
}

// Thresholds of q = (chord + 0.4·scale) / total, in hundredths: compared in whole
// numbers so that a mix exactly on a threshold gets its grade.
const GRADES: readonly [string, number][] = [
  ['SSS', 95],
  ['SS', 88],
  ['S', 80],
  ['A', 68],
  ['B', 55],
  ['C', 40],
]

export function sessionGrade(chord: number, scale: number, outside: number): string {
  const total = chord + scale + outside
  if (total === 0) return 'D'
  const weighted = 100 * chord + 40 * scale // 100·(chord + 0.4·scale)
  for (const [grade, t] of GRADES) if (weighted >= t * total) return grade
  return 'D'
}

export const GRADE_COLORS: Readonly<Record<string, string>> = {
  SSS: '#f0abfc',
  SS: '#fbbf24',
  S: '#fde047',
  A: '#34d399',
  B: '#38bdf8',
  C: '#a1a1aa',
  D: '#71717a',
}

export interface SessionBest {
  score: number
  grade: string
}

/** The per-chart bests; anything but a stored JSON object reads as none. */
export function readSessionBests(storage: Pick<Storage, 'getItem'> = localStorage): Record<string, SessionBest> {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(SESSION_BESTS_KEY) ?? 'null')
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {}
    return parsed as Record<string, SessionBest>
  } catch {
    return {}
  }
}

export function writeSessionBests(bests: Record<string, SessionBest>, storage: Pick<Storage, 'setItem'> = localStorage): void {
  try {
    storage.setItem(SESSION_BESTS_KEY, JSON.stringify(bests))
  } catch {
    // A full quota: the best stays in memory for this visit.
  }
}

export function chartById(id: string): Progression {
  return PROGRESSIONS.find((p) => p.id === id) ?? PROGRESSIONS[0]
}

export interface TakeEvent {
  t: number
  note: number
  vel: number
  dur: number
}

export interface SessionOptions {
  chart: string
  tempo: 80 | 100 | 120 | 140
  choruses: 2 | 4 | 8
  sevenths: boolean
  key: 'c' | 'fifths' | 'random'
  coach: boolean
}

/** What The Session needs of the combo meter. */
export interface SessionCombo {
  readonly currentRank: { rank: string; color: string }
  hit(firstTry: boolean, responseMs?: number | null): void
}

/** What it needs of the midi store to play a take back. */
export interface SessionMidi {
  noteOn(note: number, velocity?: number): void
  noteOff(note: number): void
}

export type MakeBand = (bars: SessionBar[], tempo: number, hooks: BandHooks) => BandScheduler

export function createSession(
  run: GameRunHandle,
  combo: SessionCombo,
  midi: SessionMidi,
  makeBand: MakeBand = (bars, tempo, hooks) => new BandScheduler(bars, tempo, hooks),
) {
  const s = reactive({
    options: { chart: 'pop-loop', tempo: 100, choruses: 4, sevenths: true, key: 'c', coach: true } as SessionOptions,
    fifthsPos: null as number | null,
    bests: {} as Record<string, SessionBest>,
    bars: [] as SessionBar[],
    barsPerChorus: 0,
    choruses: 0,
    keyRoot: 0,
    tempo: 100,
    chartName: '',
    bar: 0,
    beat: 0,
    countIn: 4,
    counts: { chord: 0, scale: 0, outside: 0 },
    pocket: 0,
    longestPocket: 0,
    landings: 0,
    lastLandingBar: -1,
    phrases: 0,
    feed: [] as { id: number; name: string; cls: NoteClass }[],
    pops: [] as Pop[],
    chordPct: 0,
    grade: 'D',
    hasTake: false,
    playingBack: false,
  })
  let take: TakeEvent[] = []
  let held = new Map<number, { ev: TakeEvent; start: number }>()
  let prevNoteAt = 0
  let band: BandScheduler | null = null
  let playback: BandScheduler | null = null
  let playbackTimers: ReturnType<typeof setTimeout>[] = []
  const { pop, clear: clearPops } = createPops(s, POP_MS)
  let seq = 0

  function start(): void {
    stopPlayback()
    const o = s.options
    const chart = chartById(o.chart)
    let key = 0
    if (o.key === 'random') key = Math.floor(clock.random() * 12)
    else if (o.key === 'fifths') key = s.fifthsPos = nextTravelRoot(s.fifthsPos, 'fifths')
    s.keyRoot = key
    s.tempo = o.tempo
    s.choruses = o.choruses
    s.bars = buildSessionBars(chart, { sevenths: o.sevenths, choruses: o.choruses }, key)
    s.chartName = chart.name
    take = []
    held = new Map()
    s.barsPerChorus = s.bars.length / o.choruses
    s.counts = { chord: 0, scale: 0, outside: 0 }
    s.pocket = s.longestPocket = 0
    prevNoteAt = 0
    s.lastLandingBar = -1
    s.landings = s.phrases = 0
    s.feed = []
    s.pops = []
    s.bar = s.beat = 0
    s.countIn = 4
    s.hasTake = false
    run.start()
    band?.stop()
    band = makeBand(s.bars, s.tempo, { onBeat, onEnd: endRun })
    band.start()
  }

  function onBeat(barIdx: number, beatInBar: number): void {
    if (run.state !== 'playing') return
    if (barIdx < 0) {
      s.countIn = 4 - beatInBar
      return
    }
    s.countIn = 0
    s.bar = Math.min(barIdx, s.bars.length - 1)
    s.beat = beatInBar
  }

  function noteOn(note: number, velocity = 90): void {
    if (run.state !== 'playing' || !band) return
    const now = clock.perf()
    const pos = band.position(now)
    if (pos.barIdx < 0 || pos.barIdx >= s.bars.length) return
    const bar = s.bars[pos.barIdx]
    const ev: TakeEvent = { t: now - band.startPerfMs, note, vel: velocity, dur: 250 }
    take.push(ev)
    held.set(note, { ev, start: now })

    const cls = classifySessionNote(note, bar)
    s.counts[cls]++
    if (cls === 'outside') s.pocket = 0
    else s.longestPocket = Math.max(s.longestPocket, ++s.pocket)

    run.addScore(sessionNotePoints(cls, pos.beatInBar === 0 || pos.beatInBar === 2, comboIndex(combo.currentRank.rank)))

    const prev = pos.barIdx > 0 ? s.bars[pos.barIdx - 1] : null
    if (pos.barIdx !== s.lastLandingBar && isGuideToneLanding(note, bar, prev, pos.beatInBar)) {
      s.lastLandingBar = pos.barIdx
      s.landings++
      run.addScore(SESSION_SCORING.GUIDE_BONUS)
      pop(`GUIDE TONE +${SESSION_SCORING.GUIDE_BONUS}`, 'pop--guide')
    }

    if (prevNoteAt === 0) s.phrases = 1
    else if (now - prevNoteAt >= band.beatMs) {
      s.phrases++
      run.addScore(SESSION_SCORING.PHRASE_BONUS)
      pop(`phrase +${SESSION_SCORING.PHRASE_BONUS}`, 'pop--phrase')
    }
    prevNoteAt = now

    if (cls === 'chord') combo.hit(true)
    else if (cls === 'scale') combo.hit(false)

    s.feed.push({ id: ++seq, name: noteName(note), cls })
    if (s.feed.length > FEED_MAX) s.feed.splice(0, s.feed.length - FEED_MAX)
  }

  function noteOff(note: number): void {
    // A take being played back comes through the same listeners: it must not edit itself.
    if (s.playingBack) return
    const h = held.get(note)
    if (!h) return
    h.ev.dur = Math.max(60, clock.perf() - h.start)
    held.delete(note)
  }

  function endRun(): void {
    if (run.state !== 'playing') return
    band?.stop()
    s.hasTake = take.length > 0
    const { chord, scale, outside } = s.counts
    const total = chord + scale + outside
    s.chordPct = total === 0 ? 0 : Math.round((100 * chord) / total)
    s.grade = sessionGrade(chord, scale, outside)
    const chartId = chartById(s.options.chart).id
    if (run.score > (s.bests[chartId]?.score ?? 0)) {
      s.bests = { ...s.bests, [chartId]: { score: run.score, grade: s.grade } }
      writeSessionBests(s.bests)
    }
    run.end()
  }

  function hearTake(): void {
    if (!s.hasTake || s.playingBack || take.length === 0) return
    const barMs = (4 * 60000) / s.tempo
    const last = Math.max(...take.map((e) => e.t + e.dur))
    const bars = s.bars.slice(0, Math.min(s.bars.length, Math.ceil(last / barMs) + 1))
    playback = makeBand(bars, s.tempo, { onBeat: () => {}, onEnd: stopPlayback })
    playback.start()
    s.playingBack = true
    const now = clock.perf()
    for (const ev of take) {
      const delay = playback.startPerfMs - now + ev.t
      playbackTimers.push(setTimeout(() => midi.noteOn(ev.note, ev.vel), Math.max(0, delay)))
      playbackTimers.push(setTimeout(() => midi.noteOff(ev.note), Math.max(0, delay + ev.dur)))
    }
  }

  function stopPlayback(): void {
    if (!s.playingBack && !playback) return
    for (const t of playbackTimers) clearTimeout(t)
    playbackTimers = []
    playback?.stop()
    playback = null
    // Silenced while still marked as playing back, so these note-offs leave the take alone.
    for (const n of new Set(take.map((e) => e.note))) midi.noteOff(n)
    s.playingBack = false
  }

  function loadBests(): void {
    s.bests = readSessionBests()
  }

  function dispose(): void {
    stopPlayback()
    band?.stop()
    band = null
    clearPops()
  }

  return {
    state: s,
    start,
    noteOn,
    noteOff,
    endRun,
    hearTake,
    stopPlayback,
    loadBests,
    dispose,
    take: () => take,
    band: () => band,
  }
}

/** The key text of the play card's description. */
export function keyText(key: SessionOptions['key']): string {
  return key === 'c' ? 'C' : key === 'fifths' ? 'a new key around the circle' : 'a random key'
}

