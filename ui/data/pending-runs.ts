// The local copy of runs that have not reached the database yet. Every run (with the run's
// answers) waits here from the moment it is recorded until its save has worked, so a save that
// fails, or one still queued when the program ends, leaves it here; at every start, and after
// every save that worked, each run whose id is not in `sessions` yet is written, one
// transaction per run, and only the runs now in the database leave the copy. The same key held
// the history of releases without a database, which is merged the same way.
//
// Local storage can refuse the copy (full, or switched off), so the page also keeps in memory
// every run it recorded until the database has it. While any such run waits it is tried again
// every little while, and a close of the window first tries once more to write the runs that
// memory alone holds.

import { close, destroy, finishBeforeDestroy, onCloseRequested } from '@/host/window'
import type { Unlisten } from '@/host'
import { getDb } from './db'
import { removeStored } from './stored-json'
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

/** How often runs that wait in memory are tried again while the database refuses them. */
export const RETRY_MS = 10_000
/** How long a close waits for the last try of the runs memory alone holds. */
const CLOSE_FLUSH_MS = 6_000

// The runs this page recorded that the database does not have yet, by id.
const held = new Map<string, PendingRun>()

function entryOf(session: SessionRecord, attempts: readonly NoteAttempt[]): PendingRun {
  return attempts.length > 0 ? { ...session, attempts: [...attempts] } : { ...session }
}

/**
 * The runs waiting for the database, newest first: the copy's, and those only this page's
 * memory holds. Unreadable storage gives only the latter.
 */
export function readPendingRuns(): PendingRun[] {
  const stored = readStoredRuns()
  if (held.size === 0) return stored
  const byId = new Map(stored.map((r) => [r.id, r]))
  for (const [id, run] of held) byId.set(id, run)
  return [...byId.values()].sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0))
}

/** The runs in the copy that a screen can show; unreadable storage gives none. */
function readStoredRuns(): PendingRun[] {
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
  const entry = entryOf(session, attempts)
  if (held.has(session.id)) held.set(session.id, entry)
  return store(entry)
}

function store(entry: PendingRun): boolean {
  const list = readRaw()
  const at = list.findIndex((e) => idOf(e) === entry.id)
  if (at >= 0) list[at] = entry
  else list.unshift(entry)
  return write(list)
}

// Runs whose own save is under way: a merge leaves them to it.
const saving = new Set<string>()
// Called once no save is under way.
const savesEnded: (() => void)[] = []
let retry: ReturnType<typeof setTimeout> | null = null

/**
 * Keeps a run in memory and in the copy while its own save is under way; `settleSavingRun`
 * ends that. Answers whether the copy took it (memory always does).
 */
export function holdSavingRun(session: SessionRecord, attempts: readonly NoteAttempt[]): boolean {
  saving.add(session.id)
  const entry = entryOf(session, attempts)
  held.set(session.id, entry)
  const kept = store(entry)
  if (!kept) holdClose(true)
  return kept
}

/**
 * The run's own save has ended: once it held, the run leaves memory and the copy; else it waits
 * there and is tried again.
 */
export function settleSavingRun(id: string, saved: boolean): void {
  saving.delete(id)
  if (saved) dropPending(new Set([id]))
  else retryLater()
  if (saving.size === 0) for (const done of savesEnded.splice(0)) done()
}

/**
 * A new page holds nothing of the page before it: no save under way, no run in memory, no
 * retry or close waiting for one.
 */
export function beginPage(): void {
  saving.clear()
  held.clear()
  for (const done of savesEnded.splice(0)) done()
  if (retry !== null) clearTimeout(retry)
  retry = null
  holdClose(false)
}

/** Whether a run this page recorded waits for the database with no save of it under way. */
function waiting(): boolean {
  for (const id of held.keys()) if (!saving.has(id)) return true
  return false
}

/** Whether this page's memory holds a run that the copy `list` does not. */
function memoryAloneHoldsRuns(list: readonly unknown[]): boolean {
  if (held.size === 0) return false
  const stored = new Set(list.map(idOf))
  for (const id of held.keys()) if (!stored.has(id)) return true
  return false
}

function retryLater(): void {
  if (retry !== null || !waiting()) return
  retry = setTimeout(() => {
    void mergePendingRuns()
      .catch(() => 0)
      .finally(() => {
        retry = null
        retryLater()
      })
  }, RETRY_MS)
}

// While memory alone holds a run, a close of the window first tries to write it.
let closeListener: Promise<Unlisten | null> | null = null
let removeCloseWork: (() => void) | null = null

function holdClose(hold: boolean): void {
  if (hold && !closeListener) {
    removeCloseWork = finishBeforeDestroy(flushBeforeClose)
    closeListener = onCloseRequested(() => void closeWindow()).catch(() => null)
  } else if (!hold && closeListener) {
    const listening = closeListener
    closeListener = null
    removeCloseWork?.()
    removeCloseWork = null
    void listening.then((unlisten) => unlisten?.())
  }
}

async function closeWindow(): Promise<void> {
  try {
    await destroy()
  } catch {
    await close().catch(() => {})
  }
}

/**
 * The last try before the window goes: the saves under way end, then every waiting run is
 * written; after `CLOSE_FLUSH_MS` the window goes anyway (a database that still refuses keeps
 * refusing, and the runs memory alone holds are then lost).
 */
function flushBeforeClose(): Promise<unknown> {
  const flushed = (async () => {
    if (saving.size > 0) await new Promise<void>((r) => savesEnded.push(r))
    await mergePendingRuns()
  })().catch(() => 0)
  return Promise.race([flushed, new Promise((r) => setTimeout(r, CLOSE_FLUSH_MS))])
}

/** Drops the entries with these ids, from memory and from the copy; everything else stays. */
function dropPending(ids: ReadonlySet<string>): void {
  if (ids.size === 0) return
  for (const id of ids) held.delete(id)
  const list = readRaw()
  const kept = list.filter((e) => {
    const id = idOf(e)
    return id === null || !ids.has(id)
  })
  if (!memoryAloneHoldsRuns(kept)) holdClose(false)
  if (kept.length !== list.length) write(kept)
}

/** Drops every waiting run, from memory and from the copy: the whole history was erased. */
export function clearPendingRuns(): void {
  held.clear()
  holdClose(false)
  removeStored(LEGACY_PROGRESS_KEY)
}

/** Drops the runs dated before `at`: a reset made on another device erases them here too. */
export function dropPendingRunsBefore(at: number): void {
  for (const [id, run] of held) if (Date.parse(run.date) < at) held.delete(id)
  const list = readRaw()
  const kept = list.filter((e) => {
    const date = e && typeof e === 'object' ? (e as { date?: unknown }).date : undefined
    return !(typeof date === 'string' && Date.parse(date) < at)
  })
  if (!memoryAloneHoldsRuns(kept)) holdClose(false)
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
