// The `progress` store: the player's history as the screens see it. It caches the
// newest 200 sessions for the lists, records finished runs, and derives bests,
// totals, rank and streaks. Bests, totals and practice days come from the whole
// `sessions` table (not only the cache), so an old best or an old session never
// falls out of the player's record; synced aggregates are merged in by maximum.

import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { clock } from '@/base/clock'
import { markDirty } from '@/data/change-stamps'
import { finiteNumberMap, finiteOrZero } from './stored-json'
import { getDb, getDbForEarlyReads } from './db'
import type { Database } from './db'
import { backfillActiveDays, markActiveToday } from './active-days'
import { cardRepository, saveRun, sessionReads, updateSessionCounts } from './repositories'
import type { CardMap, NoteAttempt, SessionRecord, SessionType } from './repositories'
import { DAY_MS, computeStreak, maxMerge, nextRankFor, rankForScore, skillKey } from './scoring'
import type { NoteConfigLike, Rank } from './scoring'
import { reportHistoryUnreadable, reportStorageFailure } from './storage-warning'
import {
  beginPage,
  clearPendingRuns,
  dropPendingRunsBefore,
  holdSavingRun,
  mergePendingRuns,
  queuePendingRun,
  readPendingRuns,
  settleSavingRun,
} from './pending-runs'
import { randomUuid } from '@/base/uuid'
import { readStoredJson, removeStored, writeStoredJson } from './stored-json'

export { LEGACY_PROGRESS_KEY } from './pending-runs'
export const AGGREGATES_KEY = 'notewarden:progress:aggregates:v1'
export const SESSION_CACHE_LIMIT = 200
export const RECENT_SESSIONS = 20

export interface ProgressAggregates {
  personalBests: Record<string, number>
  skillBests: Record<string, number>
  longestStreak: number
  totalSessions: number
  totalNotes: number
  totalPracticeSecs: number
}

/** What a finished run hands to `record`. */
export interface SessionResult {
  mode: string
  type: SessionType
  score: number
  accuracy: number
  notesAnswered: number
  difficulty: number
  durationSecs: number
  displayMode?: string | null
}

export interface SkillScore {
  displayMode: string
  score: number
}

// ---- local storage, read defensively ----

function readAggregates(): ProgressAggregates | null {
  const v = readStoredJson(AGGREGATES_KEY, null)
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null
  const o = v as Record<string, unknown>
  return {
    personalBests: finiteNumberMap(o.personalBests),
    skillBests: finiteNumberMap(o.skillBests),
    longestStreak: finiteOrZero(o.longestStreak),
    totalSessions: finiteOrZero(o.totalSessions),
    totalNotes: finiteOrZero(o.totalNotes),
    totalPracticeSecs: finiteOrZero(o.totalPracticeSecs),
  }
}

/** The runs kept in local storage: history of old releases, or runs whose save failed. */
export function readLegacySessions(): SessionRecord[] {
  return readPendingRuns().map(({ attempts: _attempts, ...session }) => session)
}

// ---- the history aggregates ----

interface SkillBest {
  mode: string
  score: number
  /** Date of the newest exam that counts, to order the bests newest first. */
  last: string
}

interface History {
  totalSessions: number
  totalNotes: number
  totalPracticeSecs: number
  skills: Map<string, SkillBest>
  days: Set<string>
}

function emptyHistory(): History {
  return { totalSessions: 0, totalNotes: 0, totalPracticeSecs: 0, skills: new Map(), days: new Set() }
}

function addBest(skills: Map<string, SkillBest>, mode: string, displayMode: string | null | undefined, score: number, date: string): void {
  const key = skillKey(mode, displayMode)
  const had = skills.get(key)
  skills.set(key, {
    mode,
    score: had ? Math.max(had.score, score) : score,
    last: had && had.last > date ? had.last : date,
  })
}

/** Returns a new history with the session counted (the old one stays untouched). */
function withSession(h: History, s: SessionRecord): History {
  const skills = new Map(h.skills)
  if (s.type === 'exam' && finiteOrZero(s.score) > 0) addBest(skills, s.mode, s.displayMode, s.score, s.date)
  const days = new Set(h.days)
  days.add(s.date.slice(0, 10))
  return {
    totalSessions: h.totalSessions + 1,
    totalNotes: h.totalNotes + finiteOrZero(s.notesAnswered),
    totalPracticeSecs: h.totalPracticeSecs + finiteOrZero(s.durationSecs),
    skills,
    days,
  }
}

function historyOf(list: readonly SessionRecord[]): History {
  let h = emptyHistory()
  for (const s of list) h = withSession(h, s)
  return h
}

async function loadHistory(db: Database): Promise<History> {
  // Sent together: each is one round trip to the host, and they do not depend on each other.
  const [[totals], bests, days] = await Promise.all([
    db.select<{ sessions: number; notes: number; secs: number }>(
      'SELECT COUNT(*) AS sessions, COALESCE(SUM(notes_answered),0) AS notes, COALESCE(SUM(duration_secs),0) AS secs FROM sessions',
    ),
    db.select<{ mode: string; display_mode: string | null; best: number; last: string }>(
      "SELECT mode, display_mode, MAX(score) AS best, MAX(date) AS last FROM sessions WHERE type = 'exam' AND score > 0 GROUP BY mode, display_mode",
    ),
    db.select<{ day: string }>('SELECT DISTINCT substr(date,1,10) AS day FROM sessions'),
  ])
  const skills = new Map<string, SkillBest>()
  for (const b of bests) addBest(skills, b.mode, b.display_mode, b.best, b.last)
  return {
    totalSessions: finiteOrZero(totals?.sessions),
    totalNotes: finiteOrZero(totals?.notes),
    totalPracticeSecs: finiteOrZero(totals?.secs),
    skills,
    days: new Set(days.map((d) => d.day)),
  }
}

/** Best per key, newest exam first. */
function bestsBy(skills: Map<string, SkillBest>, keyOf: (key: string, b: SkillBest) => string): Record<string, number> {
  const merged = new Map<string, SkillBest>()
  for (const [key, b] of skills) {
    const k = keyOf(key, b)
    const had = merged.get(k)
    merged.set(k, had ? { mode: b.mode, score: Math.max(had.score, b.score), last: had.last > b.last ? had.last : b.last } : b)
  }
  const ordered = Array.from(merged.entries()).sort((x, y) => (x[1].last < y[1].last ? 1 : x[1].last > y[1].last ? -1 : 0))
  const out: Record<string, number> = {}
  for (const [k, b] of ordered) out[k] = b.score
  return out
}

/**
 * Writes the runs of the local copy that the database does not hold yet (history of old
 * releases, runs whose save failed). Answers how many went in.
 */
export async function migrateLegacySessions(): Promise<number> {
  const n = await mergePendingRuns()
  if (n > 0) console.info(`[progress] Migrated ${n} sessions from localStorage`)
  return n
}

// Start-up marks on the page's performance timeline, read by the benchmarks.
function perfMark(name: string): void {
  try {
    performance.mark(name)
  } catch {
    /* no performance timeline */
  }
}

// ---- the store ----

export const useProgressStore = defineStore('progress', () => {
  // One store per page: what a page before it held in memory is not this page's.
  beginPage()
  const sessions = ref<SessionRecord[]>([])
  const syncedAgg = ref<ProgressAggregates | null>(readAggregates())
  const history = shallowRef<History>(emptyHistory())
  // Counts the runs recorded on this page, and every row brought up to a run that went on,
  // bumped once the run is in the sessions and the totals alike: what watches it (the
  // achievements) sees the totals with the whole run.
  const recorded = ref(0)
  // The streak depends on the date: refreshed by every action and by a slow tick.
  const now = ref(clock.now())
  let ticking = false
  let generation = 0
  // Runs recorded while a load is reading: its reads may have gone out before their rows
  // were written, so the load keeps them beside what it read rather than dropping them.
  let loadsRunning = 0
  const recordedDuringLoad = new Set<string>()

  function touchNow(): void {
    now.value = clock.now()
  }

  function startDayTick(): void {
    if (ticking || typeof setInterval !== 'function') return
    ticking = true
    setInterval(() => {
      const t = clock.now()
      if (Math.floor(t / DAY_MS) !== Math.floor(now.value / DAY_MS)) now.value = t
    }, 60_000)
  }

  const synced = computed(() => syncedAgg.value)

  const personalBests = computed(() =>
    maxMerge(
      bestsBy(history.value.skills, (_k, b) => b.mode),
      synced.value?.personalBests ?? {},
    ),
  )
  const skillBests = computed(() =>
    maxMerge(
      bestsBy(history.value.skills, (k) => k),
      synced.value?.skillBests ?? {},
    ),
  )
  const overallBest = computed(() => Math.max(0, ...Object.values(personalBests.value)))
  const currentRank = computed<Rank>(() => rankForScore(overallBest.value))
  const nextRank = computed<Rank | null>(() => nextRankFor(overallBest.value))
  const rankProgress = computed(() => {
    const next = nextRank.value
    if (!next) return 100
    const min = currentRank.value.minScore
    return Math.min(100, Math.round(((overallBest.value - min) / (next.minScore - min)) * 100))
  })

  const totalSessions = computed(() =>
    Math.max(history.value.totalSessions, sessions.value.length, finiteOrZero(synced.value?.totalSessions)),
  )
  const totalNotes = computed(() => Math.max(history.value.totalNotes, finiteOrZero(synced.value?.totalNotes)))
  const totalPracticeSecs = computed(() =>
    Math.max(history.value.totalPracticeSecs, finiteOrZero(synced.value?.totalPracticeSecs)),
  )
  const recentSessions = computed(() => sessions.value.slice(0, RECENT_SESSIONS))

  const streak = computed(() => computeStreak(history.value.days, now.value))
  const currentStreak = computed(() => streak.value.current)
  const restDayActive = computed(() => streak.value.restDayActive)
  const longestStreak = computed(() => Math.max(streak.value.longest, finiteOrZero(synced.value?.longestStreak)))

  function bestFor(mode: string, displayMode?: string | null): number {
    return skillBests.value[skillKey(mode, displayMode)] ?? 0
  }

  function skillsForMode(mode: string): SkillScore[] {
    const prefix = `${mode}:`
    return Object.entries(skillBests.value)
      .filter(([k]) => k.startsWith(prefix))
      .map(([k, score]) => ({ displayMode: k.slice(prefix.length), score }))
      .sort((a, b) => b.score - a.score)
  }

  /**
   * The start-up reads, sent together; each is awaited later or dropped for a newer round.
   * The number of sessions comes with the history's totals, not from a read of its own.
   */
  function sendReads(db: Database) {
    const reads = {
      recent: sessionReads.findRecent(db, SESSION_CACHE_LIMIT),
      history: loadHistory(db),
    }
    for (const p of Object.values(reads)) p.catch(() => {})
    return reads
  }

  /** Loads the cache and the history totals. Resolves once loaded; never rejects. */
  async function init(): Promise<void> {
    perfMark('progress:init:start')
    try {
      await load()
    } finally {
      perfMark('progress:init:end')
    }
  }

  async function load(): Promise<void> {
    loadsRunning++
    try {
      await loadOnce()
    } finally {
      if (--loadsRunning === 0) recordedDuringLoad.clear()
    }
  }

  /** The sessions of the cache recorded during the load that `read` does not hold. */
  function recordedBeside(read: readonly SessionRecord[]): SessionRecord[] {
    if (recordedDuringLoad.size === 0) return []
    const ids = new Set(read.map((s) => s.id))
    return sessions.value.filter((s) => recordedDuringLoad.has(s.id) && !ids.has(s.id))
  }

  async function loadOnce(): Promise<void> {
    const mine = ++generation
    touchNow()
    startDayTick()
    let pendingHistory: Promise<History>
    let recent: SessionRecord[]
    let opened = false
    try {
      // Every read goes out at once, with the opening's own first statement when the
      // handle is still opening: each answer waits for the page's turn, which at start-up
      // comes late, so one round of answers instead of three is what makes start-up quick.
      const early = getDbForEarlyReads()
      let reads = sendReads(early.db)
      if (!(await early.valid)) reads = sendReads(early.db) // the schema was brought up to date after them
      opened = true
      // Runs left in the local copy go in first, so that the screens show them.
      if (readPendingRuns().length > 0 && (await migrateLegacySessions()) > 0) reads = sendReads(early.db)
      pendingHistory = reads.history
      recent = await reads.recent
      if (mine !== generation) return
      void backfillActiveDays()
    } catch (e) {
      if (mine !== generation) return
      console.warn('[progress] SQLite unavailable, using localStorage:', e)
      // A database that opened but whose history cannot be read is told apart from one
      // that cannot be used at all (then nothing can be saved either).
      if (opened) reportHistoryUnreadable('progress')
      else reportStorageFailure('progress')
      const stored = readLegacySessions()
      const beside = recordedBeside(stored)
      sessions.value = [...beside, ...stored].slice(0, SESSION_CACHE_LIMIT)
      history.value = historyOf([...beside, ...stored])
      return
    }
    let h: History
    try {
      h = await pendingHistory
    } catch {
      // The newest sessions did arrive; count at least those.
      reportHistoryUnreadable('progress')
      h = historyOf(recent)
    }
    if (mine !== generation) return
    // Both at once: the screens draw the loaded history once, never the sessions beside
    // totals that are still empty. The rows and the totals were read in one round, so a run
    // recorded meanwhile is missing from both or from neither.
    const beside = recordedBeside(recent)
    sessions.value = [...beside, ...recent].slice(0, SESSION_CACHE_LIMIT)
    history.value = beside.reduce(withSession, h)
  }

  /**
   * Records a finished run. The cache changes at once; the writes complete later. Resolves
   * to the new row's id once it is written (or kept in the local copy).
   */
  async function record(result: SessionResult, attempts: readonly NoteAttempt[] = [], config?: NoteConfigLike): Promise<string> {
    const session: SessionRecord = {
      id: randomUuid(),
      mode: result.mode,
      type: result.type,
      score: result.score,
      accuracy: result.accuracy,
      notesAnswered: result.notesAnswered,
      difficulty: result.difficulty,
      durationSecs: result.durationSecs,
      date: new Date(clock.now()).toISOString(),
    }
    if (config) {
      if (config.clef !== undefined) session.clef = config.clef
      if (config.notePool !== undefined) session.notePool = config.notePool
      if (config.extendedRange !== undefined && config.extendedRange !== null) session.extendedRange = config.extendedRange
    }
    const displayMode = result.displayMode ?? config?.displayMode
    if (displayMode !== undefined) session.displayMode = displayMode

    history.value = withSession(history.value, session)
    sessions.value = [session, ...sessions.value].slice(0, SESSION_CACHE_LIMIT)
    if (loadsRunning > 0) recordedDuringLoad.add(session.id)
    touchNow()
    recorded.value++

    // The run waits in memory and in the local copy until the database holds it: a save that
    // fails is tried again while the page lives, and one still queued behind a slow statement
    // when the program ends is brought in from the copy at the next start. The warning says
    // where it waits: a copy that local storage refused is no copy.
    const cached = holdSavingRun(session, attempts)
    let saved = false
    try {
      await saveRun(session, attempts)
      saved = true
    } catch {
      reportStorageFailure('progress', cached)
    }
    settleSavingRun(session.id, saved)
    // The database takes writes again: runs that waited in the copy go in now.
    if (saved && readPendingRuns().length > 0) void migrateLegacySessions().catch(() => {})
    markDirty('progress')
    markActiveToday()
    return session.id
  }

  /**
   * Brings the row `id` up to a run that went on after it was recorded (a score run left
   * and taken up again): its counts, accuracy and time become the whole run's, so the run
   * stays one session. Call it once `record` has resolved.
   */
  async function amend(id: string, result: SessionResult): Promise<void> {
    const at = sessions.value.findIndex((s) => s.id === id)
    const before = at >= 0 ? sessions.value[at] : null
    const fields = {
      score: result.score,
      accuracy: result.accuracy,
      notesAnswered: result.notesAnswered,
      durationSecs: result.durationSecs,
    }
    if (before) {
      const after = { ...before, ...fields }
      sessions.value = sessions.value.map((s, i) => (i === at ? after : s))
      const h = history.value
      history.value = {
        ...h,
        totalNotes: h.totalNotes + finiteOrZero(after.notesAnswered) - finiteOrZero(before.notesAnswered),
        totalPracticeSecs: h.totalPracticeSecs + finiteOrZero(after.durationSecs) - finiteOrZero(before.durationSecs),
      }
      touchNow()
      // The run ends here: what it earns with its new notes and time is earned now.
      recorded.value++
    }
    let changed = 0
    try {
      changed = await updateSessionCounts(id, fields)
    } catch {
      reportStorageFailure('progress')
    }
    // A row whose first write failed waits in the local copy: the copy takes the new counts.
    if (changed === 0 && before) queuePendingRun({ ...before, ...fields }, [])
    markDirty('progress')
    markActiveToday()
  }

  /**
   * Erases the whole history: sessions, their answers and the cards, in one transaction, so
   * that a refused erase (a locked or read-only database, a statement over its time limit)
   * leaves every table as it was. Only once the erase has held are the cache, the local
   * copies and the synced totals cleared and the change marked for sync. Answers whether it
   * held; when it did not, nothing has changed and the player can try again.
   */
  async function reset(): Promise<boolean> {
    touchNow()
    try {
      const db = await getDb()
      await db.transaction(async (tx) => {
        await tx.execute('DELETE FROM note_attempts')
        await tx.execute('DELETE FROM card_states')
        await tx.execute('DELETE FROM sessions')
      })
    } catch {
      return false
    }
    // A load still running read the rows before they went: it must not bring them back.
    generation++
    recordedDuringLoad.clear()
    sessions.value = []
    history.value = emptyHistory()
    clearPendingRuns()
    syncedAgg.value = null
    removeStored(AGGREGATES_KEY)
    markDirty('progress')
    return true
  }

  /**
   * A reset made on another device: the sessions dated before `at`, their answers and the
   * synced totals go here too, so that neither this device's history nor its totals bring
   * them back in a later merge. Cards carry no date and stay. Answers whether the database
   * erase held; when it did not, nothing has changed (the rows, the totals, the runs waiting
   * in the local copy) and the caller says so and tries again later (the same cut-off then
   * erases the same rows, and nothing recorded since).
   */
  async function eraseBefore(at: number): Promise<boolean> {
    const cutoff = new Date(at).toISOString()
    try {
      const db = await getDb()
      await db.transaction(async (tx) => {
        await tx.execute(
          'DELETE FROM note_attempts WHERE julianday(date) < julianday(?) OR session_id IN ' +
            '(SELECT id FROM sessions WHERE julianday(date) < julianday(?))',
          [cutoff, cutoff],
        )
        await tx.execute('DELETE FROM sessions WHERE julianday(date) < julianday(?)', [cutoff])
      })
    } catch {
      return false
    }
    syncedAgg.value = null
    removeStored(AGGREGATES_KEY)
    dropPendingRunsBefore(at)
    // A run of this page that the erase took must not be kept beside the reload.
    for (const s of sessions.value) if (Date.parse(s.date) < at) recordedDuringLoad.delete(s.id)
    await load()
    return true
  }

  function applySyncedAggregates(aggregates: ProgressAggregates): void {
    syncedAgg.value = aggregates
    writeStoredJson(AGGREGATES_KEY, aggregates)
  }

  function loadCards(mode: string): Promise<CardMap> {
    return cardRepository.load(mode)
  }

  function saveCards(mode: string, cards: CardMap): Promise<void> {
    return cardRepository.save(mode, cards)
  }

  return {
    sessions,
    syncedAgg,
    recorded,
    personalBests,
    skillBests,
    overallBest,
    currentRank,
    nextRank,
    rankProgress,
    totalSessions,
    totalNotes,
    recentSessions,
    totalPracticeSecs,
    currentStreak,
    longestStreak,
    restDayActive,
    bestFor,
    skillsForMode,
    init,
    record,
    amend,
    reset,
    eraseBefore,
    applySyncedAggregates,
    loadCards,
    saveCards,
  }
})
