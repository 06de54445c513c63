// What the Train screen decides from a finished run: its session record, the line of
// advice after it, and whether recent training suggests more drilling before an exam.
import { noteName } from '@/theory/note-names'
import type { NoteAttempt } from '@/data/repositories'
import type { SessionRecord } from '@/data/repositories'
import type { SessionResult } from '@/data/progress-store'
import type { NoteConfigLike } from '@/data/scoring'
import type { ExamResult } from '@/training/training-session-store'
import type { ModeRuntime, SessionStore } from '@/screens/Train/mode-registry'
import type { MistakeCounts, ModeConfig } from '@/training/contract'
import { clock } from '@/base/clock'

export const READINESS_ACCURACY = 0.7

export function weakestNoteInsight(attempts: readonly Pick<NoteAttempt, 'note' | 'firstTry'>[]): string | null {
  const tally = new Map<number, { total: number; misses: number }>()
  for (const a of attempts) {
    const t = tally.get(a.note) ?? { total: 0, misses: 0 }
    t.total += 1
    if (!a.firstTry) t.misses += 1
    tally.set(a.note, t)
  }
  let best: { note: number; total: number; misses: number } | null = null
  for (const [note, t] of tally) {
    if (t.total < 2 || t.misses < 1) continue
    if (!best || t.misses / t.total > best.misses / best.total) best = { note, ...t }
  }
  if (!best) return null
  return `Weakest today: ${noteName(best.note)} (${best.total - best.misses}/${best.total} first try) — start there tomorrow.`
}

// Object keys iterate whole numbers first, ascending, then the rest in the order counted:
// keeping the first of equal counts is the tie rule.
export function trickiestInsight(mistakes: Readonly<MistakeCounts>): string | null {
  let key: string | null = null
  let count = 0
  for (const [k, n] of Object.entries(mistakes)) {
    if (n > count) {
      key = k
      count = n
    }
  }
  if (key === null || count < 2) return null
  return `Trickiest today: ${key} (${count} misses) — start there tomorrow.`
}

export function sessionInsight(
  logsAttempts: boolean,
  attempts: readonly Pick<NoteAttempt, 'note' | 'firstTry'>[],
  mistakes: Readonly<MistakeCounts>,
): string | null {
  if (logsAttempts && attempts.length > 0) return weakestNoteInsight(attempts)
  return trickiestInsight(mistakes)
}

export function readinessHint(sessions: readonly SessionRecord[], modeId: string): string | null {
  const recent = sessions.filter((s) => s.mode === modeId && s.type === 'train').slice(0, 5)
  if (recent.length < 2) return null
  const average = recent.reduce((sum, s) => sum + s.accuracy, 0) / recent.length
  if (average >= READINESS_ACCURACY) return null
  return (
    `Recent Train accuracy here is ${Math.round(average * 100)}% — exams consolidate best when you're mostly ` +
    'getting it right. A little more drilling first will make this exam count.'
  )
}

export interface RecordCall {
  result: SessionResult
  attempts: NoteAttempt[]
  config?: NoteConfigLike
}

/** The arguments of progress.record for a finished run, or null when it is not recorded. */
export function recordCallFor(
  modeId: string,
  runtime: ModeRuntime,
  store: Pick<SessionStore, 'stats' | 'attempts' | 'config'>,
  exam: ExamResult | null,
): RecordCall | null {
  const { stats } = store
  if (!exam && stats.exercisesCompleted === 0) return null
  const config = store.config as ModeConfig & NoteConfigLike
  const result: SessionResult = {
    mode: modeId,
    type: exam ? 'exam' : 'train',
    score: exam ? exam.score : 0,
    accuracy: exam ? exam.firstTryRate : stats.firstAttemptCorrect / Math.max(1, stats.exercisesCompleted),
    notesAnswered: exam ? exam.notesAnswered : stats.exercisesCompleted,
    difficulty: exam ? exam.difficulty : 1,
    durationSecs: exam ? exam.durationSecs : Math.floor((clock.now() - stats.startTime) / 1000),
    displayMode: config.displayMode,
  }
  if (!runtime.logsAttempts) return { result, attempts: [] }
  return { result, attempts: [...store.attempts], config: { ...config } }
}

/**
 * Puts a run's settings on the store: the mode's defaults first, so nothing an earlier
 * run set (a compass mission, say) survives into a run whose setup never mentioned it.
 */
export function applyRunConfig(store: Pick<SessionStore, 'config'>, runtime: ModeRuntime, config: object): void {
  store.config = Object.assign(runtime.mode.defaultConfig() as object, JSON.parse(JSON.stringify(config)) as object) as ModeConfig
}
