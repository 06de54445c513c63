// The `score` store: the one score open for practice, its beats, and the judging of
// played notes in wait mode (the cursor waits for each beat) and tempo mode (a
// metronome keeps time; notes are matched to the nearest open beat). It outlives the
// Practice screen, so leaving and coming back keeps the score and the run.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { clock } from '@/base/clock'
import { Metronome } from '@/audio/metronome'
import { ScorePlayer, type PlaybackNote } from '@/audio/score-player'
import type { FeedbackKind } from '@/training/training-session-store'

export type { PlaybackNote }

export const SCORE_CONSTANTS = {
  PERFECT_MS: 80,
  GOOD_MS: 160,
  MIN_BPM: 40,
  MAX_BPM: 208,
  DEFAULT_BPM: 90,
  COUNT_IN: 4,
  LOOP_COUNT_IN: 2,
} as const

export const SWEEP_MS = 40
const RHYTHM_TOLERANCE = 1.25
const RHYTHM_MIN_RATIOS = 5
const RHYTHM_MIN_GAP_MS = 30

export type PracticeMode = 'wait' | 'tempo'
export type TempoStatus = 'idle' | 'countin' | 'running' | 'done'
export type StaffDisplay = 'show' | 'dim' | 'hide'

export interface Beat {
  notes: number[]
  /** Whole notes from the start, in playing order (repeats played out). */
  timestamp: number
  measureIndex: number
}

export interface StaffOption {
  id: number
  instrumentId: number
  hand: 'right' | 'left' | null
  label: string
}

/** A score on its way in: until its first line is drawn the screen says so. */
export interface OpeningState {
  name: string
  stage: 'reading' | 'layout'
  /** Bars to lay out, once known. */
  bars: number
}

/** Lines of the open score drawn so far, while the rest is still being drawn. */
export interface DrawProgress {
  drawn: number
  total: number
}

export interface PracticeStats {
  startTime: number | null
  beatsCompleted: number
  firstTryBeats: number
  wrongNotes: number
}

export interface TempoHit {
  result: 'perfect' | 'good' | 'miss'
  offsetMs: number | null
}

export interface TempoSummary {
  perfect: number
  good: number
  miss: number
  avgOffsetMs: number
  hitRate: number
}

/** A run's recorded session: its row id once written, and the judged beats it holds. */
export interface RecordedRow {
  run: number
  id: Promise<string>
  notes: number
}

/** The audio parts the store drives; tests hand in fakes. */
export interface ScoreAudio {
  metronome: Pick<Metronome, 'start' | 'stop' | 'startPerfMs'>
  player: Pick<ScorePlayer, 'start' | 'stop'>
}

let makeAudio: () => ScoreAudio = () => ({ metronome: new Metronome(), player: new ScorePlayer() })

export function setScoreAudioForTesting(factory: () => ScoreAudio): void {
  makeAudio = factory
}

const freshStats = (): PracticeStats => ({ startTime: null, beatsCompleted: 0, firstTryBeats: 0, wrongNotes: 0 })

/** First and last beat index of the looped bars (their first pass only). */
export function loopBeatRange(beats: readonly Beat[], loopStart: number, loopEnd: number): { first: number; last: number } {
  let first = beats.findIndex((b) => b.measureIndex >= loopStart)
  if (first < 0) first = 0
  let last = first
  while (last + 1 < beats.length) {
    const m = beats[last + 1].measureIndex
    // A jump back is the score repeating these bars: only the first pass counts.
    if (m < loopStart || m > loopEnd || m < beats[last].measureIndex) break
    last++
  }
  return { first, last }
}

export function summarize(hits: readonly (TempoHit | null)[]): TempoSummary {
  let perfect = 0
  let good = 0
  let miss = 0
  let offsets = 0
  for (const h of hits) {
    if (!h) continue
    if (h.result === 'miss') miss++
    else {
      if (h.result === 'perfect') perfect++
      else good++
      offsets += h.offsetMs ?? 0
    }
  }
  const judged = perfect + good + miss
  return {
    perfect,
    good,
    miss,
    avgOffsetMs: perfect + good > 0 ? Math.round(offsets / (perfect + good)) : 0,
    hitRate: judged > 0 ? Math.round((100 * (perfect + good)) / judged) : 0,
  }
}

/** Share (percent) of steps played within a factor of 1.25 of the player's own median tempo. */
export function rhythmConsistencyOf(log: readonly { beat: number; time: number }[], beats: readonly Beat[]): number | null {
  const ratios: number[] = []
  for (let i = 1; i < log.length; i++) {
    const a = log[i - 1]
    const b = log[i]
    const scoreGap = beats[b.beat].timestamp - beats[a.beat].timestamp
    const playedGap = b.time - a.time
    if (scoreGap > 0 && playedGap > RHYTHM_MIN_GAP_MS) ratios.push(playedGap / scoreGap)
  }
  if (ratios.length < RHYTHM_MIN_RATIOS) return null
  const sorted = [...ratios].sort((x, y) => x - y)
  const median = sorted[Math.floor(sorted.length / 2)]
  const limit = Math.log2(RHYTHM_TOLERANCE)
  const steady = ratios.filter((r) => Math.abs(Math.log2(r / median)) < limit).length
  return Math.round((100 * steady) / ratios.length)
}

export const useScoreStore = defineStore('score', () => {
  const musicXml = ref<string | null>(null)
  const opening = ref<OpeningState | null>(null)
  const drawProgress = ref<DrawProgress | null>(null)
  const fileName = ref<string | null>(null)
  const beats = shallowRef<Beat[]>([])
  const playbackNotes = shallowRef<PlaybackNote[]>([])
  const scoreBpm = ref(0)
  const cursorIndex = ref(0)
  const lastResult = ref<FeedbackKind>('idle')
  const wrongNotes = ref<number[]>([])
  const stats = ref<PracticeStats>(freshStats())
  const practiceMode = ref<PracticeMode>('wait')
  const staves = ref<StaffOption[]>([])
  const selectedStaffIds = ref<Set<number>>(new Set())
  const staffDisplay = ref<Record<number, StaffDisplay>>({})
  const extractRequest = ref(0)
  const displayRequest = ref(0)
  const freshLoadSeq = ref(0)
  /** Raised by every open, even of a text equal to the open one, so the drawing always reloads. */
  const loadSeq = ref(0)
  const measureNumbers = ref<number[]>([])
  const loopEnabled = ref(false)
  const loopStart = ref(0)
  const loopEnd = ref(0)
  const playbackActive = ref(false)
  const tempoStatus = ref<TempoStatus>('idle')
  const tempoCountIn = ref(0)
  const tempoHits = ref<(TempoHit | null)[]>([])
  const lastHit = ref<TempoHit | null>(null)
  /** Raised by every reset and every tempo lap; the Practice screen keys its run-recorded mark on it. */
  const runSeq = ref(0)
  /**
   * The session row of the run (by runSeq) already recorded, with the beats it holds; kept
   * here so a run left and taken up again stays one row, brought up to date when it ends.
   */
  const recordedRow = shallowRef<RecordedRow | null>(null)

  // Private run state.
  let played = new Set<number>()
  let wrongThisBeat = false
  let completionLog: { beat: number; time: number }[] = []
  let runBpm = 0
  let calibration = 0
  let dueTimes: number[] = []
  let closed: boolean[] = []
  let taken: number[][] = []
  let sweepTimer: ReturnType<typeof setInterval> | null = null
  let lap = 0
  let audio: ScoreAudio | null = null
  const audioParts = () => (audio ??= makeAudio())

  const measureCount = computed(() => measureNumbers.value.length)
  const playableBeats = computed(() => beats.value.filter((b) => b.notes.length > 0).length)
  const currentBeat = computed<Beat | null>(() => beats.value[cursorIndex.value] ?? null)
  const isFinished = computed(() =>
    practiceMode.value === 'tempo'
      ? tempoStatus.value === 'done'
      : beats.value.length > 0 && cursorIndex.value >= beats.value.length,
  )
  const isReady = computed(() => beats.value.length > 0 && !isFinished.value)
  const playedNotes = ref<number[]>([])
  const remainingNotes = computed(() => (currentBeat.value?.notes ?? []).filter((n) => !playedNotes.value.includes(n)))
  const tempoSummary = computed(() => summarize(tempoHits.value))

  const loopRange = () => loopBeatRange(beats.value, loopStart.value, loopEnd.value)
  const range = () => (loopEnabled.value ? loopRange() : { first: 0, last: beats.value.length - 1 })

  function skipEmpty(): void {
    const list = beats.value
    while (cursorIndex.value < list.length && list[cursorIndex.value].notes.length === 0) cursorIndex.value++
  }

  function stopSweep(): void {
    if (sweepTimer !== null) clearInterval(sweepTimer)
    sweepTimer = null
  }

  function stopTempoRun(): void {
    lap++
    stopSweep()
    audio?.metronome.stop()
    tempoStatus.value = 'idle'
    tempoCountIn.value = 0
    lastHit.value = null
  }

  function resetRun(): void {
    stopTempoRun()
    audio?.player.stop()
    playbackActive.value = false
    cursorIndex.value = practiceMode.value === 'wait' && loopEnabled.value ? loopRange().first : 0
    lastResult.value = 'idle'
    wrongNotes.value = []
    stats.value = freshStats()
    played = new Set()
    playedNotes.value = []
    wrongThisBeat = false
    completionLog = []
    runSeq.value++
    skipEmpty()
  }

  function emptyScore(): void {
    beats.value = []
    playbackNotes.value = []
    staves.value = []
    selectedStaffIds.value = new Set()
    staffDisplay.value = {}
    measureNumbers.value = []
    scoreBpm.value = 0
    loopEnabled.value = false
    loopStart.value = 0
    loopEnd.value = 0
    // The last lap's marks stay until the next lap of the same score, never into another one.
    tempoHits.value = []
    resetRun()
  }

  function loadXml(xml: string, name?: string | null): void {
    musicXml.value = xml
    fileName.value = name ?? null
    loadSeq.value++
    emptyScore()
  }

  function clear(): void {
    musicXml.value = null
    fileName.value = null
    opening.value = null
    drawProgress.value = null
    emptyScore()
  }

  function beginOpening(name: string): void {
    opening.value = { name, stage: 'reading', bars: 0 }
  }

  function endOpening(): void {
    opening.value = null
  }

  function setStaves(list: StaffOption[]): void {
    staves.value = list
    const perInstrument = new Map<number, number>()
    for (const s of list) perInstrument.set(s.instrumentId, (perInstrument.get(s.instrumentId) ?? 0) + 1)
    const most = Math.max(0, ...perInstrument.values())
    const selected = new Set<number>()
    const display: Record<number, StaffDisplay> = {}
    for (const s of list) {
      const chosen = perInstrument.get(s.instrumentId) === most
      if (chosen) selected.add(s.id)
      display[s.id] = chosen ? 'show' : 'dim'
    }
    selectedStaffIds.value = selected
    staffDisplay.value = display
  }

  function setMeasureNumbers(numbers: number[]): void {
    measureNumbers.value = numbers
    loopEnabled.value = false
    loopStart.value = 0
    loopEnd.value = Math.max(0, numbers.length - 1)
  }

  function setBeats(list: Beat[], bpm = 0, fresh = false, notes: PlaybackNote[] = []): void {
    beats.value = list
    scoreBpm.value = bpm
    playbackNotes.value = notes
    resetRun()
    if (fresh) freshLoadSeq.value++
  }

  function toggleStaff(id: number): void {
    const next = new Set(selectedStaffIds.value)
    if (next.has(id)) {
      if (next.size === 1) return
      next.delete(id)
    } else next.add(id)
    selectedStaffIds.value = next
    extractRequest.value++
  }

  function setStaffDisplay(id: number, display: StaffDisplay): void {
    staffDisplay.value = { ...staffDisplay.value, [id]: display }
    displayRequest.value++
  }

  function setLoopEnabled(on: boolean): void {
    loopEnabled.value = on
    if (practiceMode.value === 'wait') resetRun()
  }

  function setLoopBounds(start: number, end: number): void {
    const lastBar = Math.max(0, measureNumbers.value.length - 1)
    loopStart.value = Math.min(Math.max(0, start), lastBar)
    loopEnd.value = Math.min(Math.max(loopStart.value, end), lastBar)
    if (loopEnabled.value && practiceMode.value === 'wait') resetRun()
  }

  function noteOnWait(midi: number, time: number): FeedbackKind {
    const beat = currentBeat.value
    if (!beat || isFinished.value) return 'idle'
    if (stats.value.startTime === null) stats.value.startTime = clock.now()
    if (beat.notes.includes(midi)) {
      played.add(midi)
      playedNotes.value = [...played]
      wrongNotes.value = []
      if (beat.notes.every((n) => played.has(n))) {
        stats.value.beatsCompleted++
        if (!wrongThisBeat) stats.value.firstTryBeats++
        completionLog.push({ beat: cursorIndex.value, time })
        played = new Set()
        playedNotes.value = []
        wrongThisBeat = false
        cursorIndex.value++
        skipEmpty()
        if (loopEnabled.value) {
          const { first, last } = loopRange()
          if (cursorIndex.value > last) {
            cursorIndex.value = first
            skipEmpty()
          }
        }
        lastResult.value = 'correct'
        return 'correct'
      }
      lastResult.value = 'partial'
      return 'partial'
    }
    wrongThisBeat = true
    stats.value.wrongNotes++
    wrongNotes.value = [midi]
    lastResult.value = 'wrong'
    return 'wrong'
  }

  function noteOnTempo(midi: number, time: number): FeedbackKind {
    if (tempoStatus.value !== 'countin' && tempoStatus.value !== 'running') return 'idle'
    const t = time - calibration
    const list = beats.value
    let best = -1
    let bestDist = Infinity
    for (let i = 0; i < list.length; i++) {
      // A beat given up as missed still takes a note played within its time: the page, busy
      // for a moment, may take it in only after the sweep.
      if ((closed[i] && tempoHits.value[i]?.result !== 'miss') || !list[i].notes.includes(midi)) continue
      const d = Math.abs(t - dueTimes[i])
      if (d <= SCORE_CONSTANTS.GOOD_MS && d < bestDist) {
        best = i
        bestDist = d
      }
    }
    if (best < 0) {
      stats.value.wrongNotes++
      wrongNotes.value = [midi]
      lastResult.value = 'wrong'
      return 'wrong'
    }
    closed[best] = false
    taken[best].push(t - dueTimes[best])
    wrongNotes.value = []
    if (taken[best].length < list[best].notes.length) {
      lastResult.value = 'partial'
      return 'partial'
    }
    closed[best] = true
    const mean = taken[best].reduce((a, b) => a + b, 0) / taken[best].length
    const hit: TempoHit = { result: Math.abs(mean) <= SCORE_CONSTANTS.PERFECT_MS ? 'perfect' : 'good', offsetMs: Math.round(mean) }
    setHit(best, hit)
    lastHit.value = hit
    stats.value.beatsCompleted++
    if (hit.result === 'perfect') stats.value.firstTryBeats++
    lastResult.value = 'correct'
    return 'correct'
  }

  function setHit(i: number, hit: TempoHit): void {
    const next = tempoHits.value.slice()
    next[i] = hit
    tempoHits.value = next
  }

  function noteOn(midi: number, timeMs: number = clock.perf()): FeedbackKind {
    if (playbackActive.value) return 'idle'
    return practiceMode.value === 'tempo' ? noteOnTempo(midi, timeMs) : noteOnWait(midi, timeMs)
  }

  function restart(): void {
    resetRun()
  }

  function rhythmConsistency(): number | null {
    return rhythmConsistencyOf(completionLog, beats.value)
  }

  // A positive calibration means notes arrive late: the miss deadline waits for them too.
  const lateAllowance = () => SCORE_CONSTANTS.GOOD_MS + Math.max(0, calibration)

  function startLap(countIn: number): void {
    resetRun()
    const myLap = lap
    const whole = 240000 / runBpm
    const list = beats.value
    const { first, last } = range()
    const origin = list[first]?.timestamp ?? 0
    const offsets = list.map((b) => (b.timestamp - origin) * whole)
    closed = list.map((b, i) => i < first || i > last || b.notes.length === 0)
    taken = list.map(() => [])
    tempoHits.value = list.map(() => null)
    lastHit.value = null
    tempoStatus.value = 'countin'
    tempoCountIn.value = countIn
    const runLength = (offsets[last] ?? 0) + whole / 4 + lateAllowance()
    const { metronome } = audioParts()
    metronome.start({
      bpm: runBpm,
      countInBeats: countIn,
      runLengthMs: runLength,
      onCountIn: (remaining) => {
        if (myLap === lap) tempoCountIn.value = remaining
      },
      onStart: () => {
        if (myLap !== lap || tempoStatus.value !== 'countin') return
        tempoStatus.value = 'running'
        tempoCountIn.value = 0
        // When the run's first beat sounded, though the page may tell of it late.
        if (stats.value.startTime === null) stats.value.startTime = clock.now() - Math.max(0, clock.perf() - metronome.startPerfMs)
      },
    })
    const start = metronome.startPerfMs
    dueTimes = offsets.map((o) => start + o)
    cursorIndex.value = first
    sweepTimer = setInterval(sweep, SWEEP_MS)
  }

  function sweep(): void {
    if (tempoStatus.value !== 'running') return
    const now = clock.perf()
    const { first, last } = range()
    for (let i = first; i <= last; i++) {
      if (closed[i] || now <= dueTimes[i] + lateAllowance()) continue
      closed[i] = true
      setHit(i, { result: 'miss', offsetMs: null })
      lastHit.value = { result: 'miss', offsetMs: 0 }
      wrongNotes.value = []
    }
    let next = -1
    for (let i = first; i <= last; i++) {
      if (!closed[i]) {
        next = i
        break
      }
    }
    if (next >= 0) {
      cursorIndex.value = next
      return
    }
    if (loopEnabled.value) {
      startLap(SCORE_CONSTANTS.LOOP_COUNT_IN)
      return
    }
    stopSweep()
    audio?.metronome.stop()
    tempoStatus.value = 'done'
  }

  function startTempoRun(bpm: number, calibrationMs = 0): void {
    if (beats.value.length === 0) return
    runBpm = bpm
    calibration = calibrationMs
    startLap(SCORE_CONSTANTS.COUNT_IN)
  }

  function startPlayback(bpm: number): void {
    const notes = playbackNotes.value
    const list = beats.value
    if (notes.length === 0 || list.length === 0) return
    resetRun()
    const { first, last } = range()
    const from = list[first].timestamp
    const pieceEnd = Math.max(...notes.map((n) => n.onset + n.duration))
    const to = loopEnabled.value ? (list[last + 1]?.timestamp ?? pieceEnd) : pieceEnd
    if (!(to > from)) return
    playbackActive.value = true
    const loop = loopEnabled.value
    audioParts().player.start({
      notes,
      bpm,
      fromWhole: from,
      toWhole: to,
      loop,
      onTime: (pos) => {
        if (!playbackActive.value) return
        const { first: f, last: l } = range()
        if (cursorIndex.value < f || cursorIndex.value > l || list[cursorIndex.value].timestamp > pos) cursorIndex.value = f
        while (cursorIndex.value + 1 <= l && list[cursorIndex.value + 1].timestamp <= pos) cursorIndex.value++
      },
      onEnd: () => {
        if (playbackActive.value) resetRun()
      },
    })
  }

  function stopPlayback(): void {
    if (playbackActive.value) resetRun()
  }

  return {
    musicXml,
    opening,
    drawProgress,
    fileName,
    beats,
    playbackNotes,
    scoreBpm,
    cursorIndex,
    lastResult,
    wrongNotes,
    stats,
    practiceMode,
    staves,
    selectedStaffIds,
    staffDisplay,
    extractRequest,
    displayRequest,
    freshLoadSeq,
    loadSeq,
    measureNumbers,
    loopEnabled,
    loopStart,
    loopEnd,
    playbackActive,
    tempoStatus,
    tempoCountIn,
    tempoHits,
    lastHit,
    runSeq,
    recordedRow,
    measureCount,
    playableBeats,
    currentBeat,
    isFinished,
    isReady,
    remainingNotes,
    tempoSummary,
    loadXml,
    beginOpening,
    endOpening,
    setStaves,
    setMeasureNumbers,
    setBeats,
    toggleStaff,
    setStaffDisplay,
    setLoopEnabled,
    setLoopBounds,
    noteOn,
    restart,
    clear,
    rhythmConsistency,
    startTempoRun,
    stopTempoRun,
    startPlayback,
    stopPlayback,
  }
})
