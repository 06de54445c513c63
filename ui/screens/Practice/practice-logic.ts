// The Practice screen's rules as pure functions: the practice percentage, the status
// line, the labels, and what a finished or abandoned run records.
import { noteName } from '@/theory/note-names'
import type { SessionResult } from '@/data/progress-store'
import { SCORE_CONSTANTS, type PracticeMode, type PracticeStats, type StaffOption, type TempoHit, type TempoStatus, type TempoSummary } from './score-store'

export function practicePercent(mode: PracticeMode, summary: TempoSummary, stats: PracticeStats): number {
  if (mode === 'tempo') {
    const judged = summary.perfect + summary.good + summary.miss
    return judged > 0 ? ((summary.perfect + 0.6 * summary.good) / judged) * 100 : 0
  }
  return stats.beatsCompleted > 0 ? (stats.firstTryBeats / stats.beatsCompleted) * 100 : 0
}

/** Whole seconds the run has lasted at `nowMs` (time away from the page included): its row's duration and its card's time. */
export function runSeconds(stats: PracticeStats, nowMs: number): number {
  return stats.startTime === null ? 0 : Math.max(0, Math.floor((nowMs - stats.startTime) / 1000))
}

/** The session row of a run, or null when the run is not worth recording. */
export function sessionFor(
  mode: PracticeMode,
  summary: TempoSummary,
  stats: PracticeStats,
  nowMs: number,
): SessionResult | null {
  if (stats.startTime === null) return null
  const durationSecs = runSeconds(stats, nowMs)
  const base = { mode: 'practice', type: 'train' as const, score: 0, difficulty: 1, durationSecs }
  if (mode === 'tempo') {
    const judged = summary.perfect + summary.good + summary.miss
    if (judged === 0) return null
    return { ...base, accuracy: summary.hitRate / 100, notesAnswered: judged, displayMode: 'tempo' }
  }
  if (stats.beatsCompleted === 0) return null
  return { ...base, accuracy: stats.firstTryBeats / stats.beatsCompleted, notesAnswered: stats.beatsCompleted, displayMode: 'wait' }
}

export function tendency(avgOffsetMs: number): string {
  if (Math.abs(avgOffsetMs) < 15) return 'steady'
  return avgOffsetMs < 0 ? `rush ${-avgOffsetMs}ms` : `drag ${avgOffsetMs}ms`
}

export function firstTryPercent(stats: PracticeStats, emptyValue: number): number {
  return stats.beatsCompleted > 0 ? Math.round((100 * stats.firstTryBeats) / stats.beatsCompleted) : emptyValue
}

export function partsLabel(staves: readonly StaffOption[], selected: ReadonlySet<number>): string {
  const n = staves.length
  const k = staves.filter((s) => selected.has(s.id)).length
  if (k === n) return n === 2 ? 'Both hands' : 'All parts'
  if (k === 1) return staves.find((s) => selected.has(s.id))?.label || '1 staff'
  return `${k} of ${n}`
}

export function beatCounter(mode: PracticeMode, summary: TempoSummary, stats: PracticeStats, playable: number, hasBeats: boolean): string {
  if (!hasBeats) return ''
  const done = mode === 'tempo' ? summary.perfect + summary.good + summary.miss : stats.beatsCompleted
  return `${Math.min(done + 1, playable)} / ${playable}`
}

export interface StatusInput {
  open: boolean
  finished: boolean
  playback: boolean
  mode: PracticeMode
  tempoStatus: TempoStatus
  lastResult: string
  lastHit: TempoHit | null
  wrongNotes: readonly number[]
  currentNotes: readonly number[]
  remainingNotes: readonly number[]
  ready: boolean
}

const names = (notes: readonly number[], sep: string) => notes.map(noteName).join(sep)

export const STATUS_COLORS = { violet: '#c4b5fd', red: '#f87171', green: '#4ade80', grey: '#71717a', amber: '#fcd34d' } as const

export function statusLine(s: StatusInput): { text: string; color: string } {
  const color = statusColor(s)
  if (!s.open || s.finished) return { text: '', color }
  if (s.playback) return { text: '♪ Listening — press Stop to play it yourself', color }
  if (s.mode === 'tempo') {
    if (s.tempoStatus === 'idle')
      return { text: `Press Start — ${SCORE_CONSTANTS.COUNT_IN} count-in clicks, then keep going, misses and all`, color }
    if (s.tempoStatus === 'countin') return { text: 'Count-in…', color }
    if (s.lastResult === 'wrong') return { text: `✗ stray ${names(s.wrongNotes, ', ')}`, color }
    if (s.lastHit?.result === 'miss') return { text: '✗ missed — keep going', color }
    if (s.lastHit?.result === 'perfect') return { text: '★ perfect', color }
    if (s.lastHit?.result === 'good') {
      const off = s.lastHit.offsetMs ?? 0
      return { text: off < 0 ? `✓ good ${-off}ms early` : `✓ good ${off}ms late`, color }
    }
    return { text: 'Play with the click', color }
  }
  switch (s.lastResult) {
    case 'wrong':
      return { text: `✗ ${names(s.wrongNotes, ', ')} — expected ${names(s.currentNotes, ' · ')}`, color }
    case 'partial': {
      const played = s.currentNotes.length - s.remainingNotes.length
      return { text: `◐ ${played} / ${s.currentNotes.length} — ${names(s.remainingNotes, ' · ')} to go`, color }
    }
    case 'correct':
      return { text: '✓', color }
    default:
      return { text: s.ready ? 'Play the note under the cursor' : '', color }
  }
}

function statusColor(s: StatusInput): string {
  if (s.playback) return STATUS_COLORS.violet
  if (s.mode === 'tempo') {
    if (s.lastResult === 'wrong' || s.lastHit?.result === 'miss') return STATUS_COLORS.red
    if (s.lastHit?.result === 'perfect') return STATUS_COLORS.violet
    if (s.lastHit?.result === 'good') return STATUS_COLORS.green
    return STATUS_COLORS.grey
  }
  if (s.lastResult === 'wrong') return STATUS_COLORS.red
  if (s.lastResult === 'partial') return STATUS_COLORS.amber
  if (s.lastResult === 'correct') return STATUS_COLORS.green
  return STATUS_COLORS.grey
}
