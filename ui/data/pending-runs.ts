// The local copy of runs that have not reached the database yet. Every run (with the run's
// answers) waits here from the moment it is recorded until its save has worked, so a save that
// fails, or one still queued when the program ends, leaves it here; at every start, and after
// every save that worked, each run whose id is not in `sessions` yet is written, one
// transaction per run, and only the runs now in the database leave the copy. The same key held
// the history of releases without a database, which is merged the same way.

import { getDb } from './db'
import { insertSessionRow, saveRun } from './repositories'
import type { NoteAttempt, SessionRecord } from './repositories'

export const LEGACY_PROGRESS_KEY = 'notewarden:progress:v1'

/** A run waiting in the copy; `attempts` is absent for entries of old releases. */
export interface PendingRun extends SessionRecord {
  attempts?: NoteAttempt[]
}

function isAttempt(a: unknown): a is NoteAttempt {
  if (!a || typeof a !== 'object') return false
  const o = a as Record<string, unknown>
  return typeof o.note === 'number' && typeof o.clef === 'string'
}

/** The runs in the copy that a screen can show; unreadable storage gives none. */
export function readPendingRuns(): PendingRun[] {
  let v: unknown
  try {
    const raw = localStorage.getItem(LEGACY_PROGRESS_KEY)
    v = raw === null ? null : JSON.parse(raw)
  } catch {
    return []
  }
  if (!Array.isArray(v)) return []
  return v.filter(
    (s): s is PendingRun =>
      !!s && typeof s === 'object' && typeof s.id === 'string' && typeof s.mode === 'string' && typeof s.date === 'string',
  )
}

/** The whole stored list, as it is (entries a screen cannot show stay untouched). */
function readRaw(): unknown[] {
  try {
    const v = JSON.parse(localStorage.getItem(LEGACY_PROGRESS_KEY) ?? '[]')
    return Array.isArray(v) ? v : []
  } catch {
    return []
  }
}

function idOf(entry: unknown): string | null {
  return entry && typeof entry === 'object' && typeof (entry as { id?: unknown }).id === 'string' ? (entry as { id: string }).id : null
}

function write(list: unknown[]): boolean {
  try {
    if (list.length === 0) localStorage.removeItem(LEGACY_PROGRESS_KEY)
    else localStorage.setItem(LEGACY_PROGRESS_KEY, JSON.stringify(list))
    return true
  } catch {
    return false
  }
}

/**
 * Adds a run to the copy, or replaces the entry with its id. Answers whether it was kept
 * (local storage can be full or unavailable).
 */
export function queuePendingRun(session: SessionRecord, attempts: readonly NoteAttempt[]): boolean {
  const entry: PendingRun = attempts.length > 0 ? { ...session, attempts: [...attempts] } : { ...session }
  const list = readRaw()
  const at = list.findIndex((e) => idOf(e) === session.id)
  if (at >= 0) list[at] = entry
  else list.unshift(entry)
  return write(list)
}

// Runs whose own save is under way: a merge leaves them to it.
const saving = new Set<string>()

/**
 * Keeps a run in the copy while its own save is under way; `settleSavingRun` ends that. Answers
 * whether it was kept.
 */
export function holdSavingRun(session: SessionRecord, attempts: readonly NoteAttempt[]): boolean {
  saving.add(session.id)
  return queuePendingRun(session, attempts)
}

/** A new page: no save of the page before it is under way any more. */
export function forgetSavingRunsForTesting(): void {
  saving.clear()
}

/** The run's own save has ended: once it held, the run leaves the copy; else it waits there. */
export function settleSavingRun(id: string, saved: boolean): void {
  saving.delete(id)
  if (saved) dropPending(new Set([id]))
}

/** Drops the entries with these ids, leaving everything else in the copy as it is now. */
function dropPending(ids: ReadonlySet<string>): void {
  if (ids.size === 0) return
  const list = readRaw()
  const kept = list.filter((e) => {
    const id = idOf(e)
    return id === null || !ids.has(id)
  })
  if (kept.length !== list.length) write(kept)
}

/** Drops the runs dated before `at`: a reset made on another device erases them here too. */
export function dropPendingRunsBefore(at: number): void {
  const list = readRaw()
  const kept = list.filter((e) => {
    const date = e && typeof e === 'object' ? (e as { date?: unknown }).date : undefined
    return !(typeof date === 'string' && Date.parse(date) < at)
  })
  if (kept.length !== list.length) write(kept)
}

let merging: Promise<number> | null = null

/**
 * Writes every run of the copy that the database does not hold yet. Answers how many runs
 * were written; rejects only when the database cannot be used at all. One merge runs at a
 * time; a call during a merge waits for it and then merges again, so a run queued in the
 * meantime is not missed.
 */
export function mergePendingRuns(): Promise<number> {
  const previous = merging
  const next = (async () => {
    if (previous) await previous.catch(() => 0)
    return mergeOnce()
  })()
  merging = next
  void next.finally(() => {
    if (merging === next) merging = null
  }).catch(() => {})
  return next
}

async function mergeOnce(): Promise<number> {
  const runs = readPendingRuns()
  if (runs.length === 0) return 0
  const db = await getDb()
  const inDatabase = new Set<string>()
  let written = 0
  // Oldest first, so that history goes in in the order it was played.
  for (const run of [...runs].reverse()) {
    if (inDatabase.has(run.id) || saving.has(run.id)) continue
    try {
      const found = await db.select('SELECT 1 AS found FROM sessions WHERE id = ?', [run.id])
      if (found.length === 0) {
        const { attempts, ...session } = run
        if (Array.isArray(attempts) && attempts.length > 0) await saveRun(session, attempts.filter(isAttempt))
        else await insertSessionRow(db, session)
        written++
      }
      inDatabase.add(run.id)
    } catch (e) {
      // Stays in the copy for the next try. A database locked by another program refuses
      // every run alike (each after the host's wait): the rest waits for the next try too.
      if (/locked|busy/i.test(String(e))) break
    }
  }
  dropPending(inDatabase)
  return written
}
