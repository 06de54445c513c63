// What this device knows of the account's revisions: the last copy it read, and the
// revision each of its successful uploads was written over. A progress reset carries the
// revision its device had read; with these two, every device tells what that device had
// seen of it without asking a clock. The records name the account they belong to and the
// run of revisions they count in: another account's, or a run the service started again
// after its copy was deleted, order and erase nothing.
import { isObject, readStoredJson, removeStored, writeStoredJson } from '@/data/stored-json'
import { accountKey } from './account'
import { NO_ERASED, joinErased, resetOf, runKey, type ErasedRecords, type ResetMark, type SyncSnapshot } from './merge'

export const LAST_READ_KEY = 'notewarden:sync:lastRead:v1'
export const UPLOADS_KEY = 'notewarden:sync:uploads:v1'
/** Uploads remembered: a reset made after reading an older revision than these is rare. */
export const UPLOADS_KEPT = 64

export interface LastRead {
  revision: number
  /** The runs and unlocks that copy held, and those its own reset named. */
  held: ErasedRecords
}

/** The runs and unlocks a snapshot holds, by the names a reset gives them. */
export function heldIn(s: SyncSnapshot): ErasedRecords {
  const stores = isObject(s) && isObject(s.stores) ? s.stores : {}
  const runs: string[] = []
  const games = stores['game-scores']?.data
  const map = isObject(games) && isObject(games.runs) ? games.runs : {}
  for (const [id, list] of Object.entries(map)) if (Array.isArray(list)) for (const r of list) runs.push(runKey(id, r))
  const ach = stores.achievements?.data
  const unlocks = isObject(ach) && isObject(ach.unlocked) ? Object.keys(ach.unlocked) : []
  return joinErased({ runs, unlocks }, resetOf(s).erased)
}

export function lastRead(): LastRead {
  const v = readStoredJson(LAST_READ_KEY, null)
  if (!isObject(v) || typeof v.revision !== 'number' || !Number.isFinite(v.revision) || v.revision <= 0) return { revision: 0, held: NO_ERASED }
  const held = isObject(v.held) ? v.held : {}
  const list = (x: unknown) => (Array.isArray(x) ? x.filter((k): k is string => typeof k === 'string') : [])
  return { revision: v.revision, held: { runs: list(held.runs), unlocks: list(held.unlocks) } }
}

/**
 * A copy of the account arrived: from now on a reset made here comes after it. The revision
 * read never goes down: an older copy served late tells nothing a later one had not.
 */
export function noteRead(revision: number, copy: SyncSnapshot): void {
  if (revision > lastRead().revision) writeStoredJson(LAST_READ_KEY, { revision, held: heldIn(copy) })
  if (copy.history_id) noteHistory(copy.history_id)
}

type Upload = [read: number, assembledAt: number]

function uploads(): Upload[] {
  const v = readStoredJson(UPLOADS_KEY, [])
  return Array.isArray(v)
    ? v.filter((u): u is Upload => Array.isArray(u) && u.length === 2 && u.every((n) => typeof n === 'number' && Number.isFinite(n)))
    : []
}

/** An upload written over revision `read` held everything recorded here up to `assembledAt`. */
export function noteUpload(read: number, assembledAt: number, history: string): void {
  writeStoredJson(UPLOADS_KEY, [...uploads(), [read, assembledAt]].slice(-UPLOADS_KEPT))
  noteHistory(history)
  const o = owner()
  if (o && !o.synced) writeOwner({ ...o, synced: true })
}

/**
 * The latest moment (this device's clock) up to which what was recorded here had reached a
 * copy of revision `revisionRead` or earlier, so a device that read that revision had it;
 * -Infinity when no upload is known to have.
 */
export function seenUpTo(revisionRead: number): number {
  let at = -Infinity
  // An upload written over revision r made revision r + 1 or later: the next to be stored.
  for (const [read, assembledAt] of uploads()) if (read < revisionRead) at = Math.max(at, assembledAt)
  return at
}

export const RESET_SEEN_KEY = 'notewarden:sync:resetSeen:v1'

/**
 * When this device first read a copy carrying `reset` (its own clock): what it records from
 * then on has seen that reset, also while an erase the database refused waits for a retry.
 */
export function firstSeen(reset: ResetMark, now: number): number {
  const name = reset.id || `at:${reset.at}`
  const v = readStoredJson(RESET_SEEN_KEY, null)
  if (isObject(v) && v.reset === name && typeof v.at === 'number' && Number.isFinite(v.at)) return Math.min(v.at, now)
  writeStoredJson(RESET_SEEN_KEY, { reset: name, at: now })
  return now
}

export const OWNER_KEY = 'notewarden:sync:owner:v1'

/**
 * Whose records these are: the account (`accountKey` of its e-mail; empty when unknown or
 * signed out), the run of its revisions they count in (`history_id` of the copies; null until
 * one is known), and whether an upload of this device has held since they were started afresh.
 */
interface Owner {
  account: string
  history: string | null
  synced: boolean
}

/**
 * The owner this page set when local storage refused to keep it (full or switched off), and
 * what storage held instead (as JSON text). While storage still holds that, this one counts:
 * what is stored may name another account, or records started afresh since.
 */
let unstored: { over: string; owner: Owner } | null = null

function owner(): Owner | null {
  const v = readStoredJson(OWNER_KEY, null)
  if (unstored && unstored.over === JSON.stringify(v)) return unstored.owner
  unstored = null
  if (!isObject(v) || typeof v.account !== 'string') return null
  return { account: v.account, history: typeof v.history === 'string' && v.history !== '' ? v.history : null, synced: v.synced === true }
}

function writeOwner(o: Owner): void {
  const over = JSON.stringify(readStoredJson(OWNER_KEY, null))
  // Records whose owner could not be kept count as never synced: no record of this device
  // then says which account an upload of it held in.
  unstored = writeStoredJson(OWNER_KEY, o) ? null : { over, owner: { ...o, synced: false } }
}

/** Records kept before they named an account are `account`'s from now on, as synced as they were. */
export function claimUnnamedRecords(account: string): void {
  if (!owner()) writeOwner({ account: accountKey(account), history: null, synced: true })
}

/**
 * Whether the records are `account`'s, whatever the letters of its e-mail. Records kept before
 * they named an account become `account`'s when `unnamedAreIts` (they were kept under its session).
 */
export function recordsBelongTo(account: string, unnamedAreIts = true): boolean {
  const o = owner()
  if (o) return accountKey(o.account) === accountKey(account)
  if (unnamedAreIts) claimUnnamedRecords(account)
  return unnamedAreIts
}

/** Nothing read, uploaded or taken in so far counts: the records are `account`'s from now on. */
export function startRecords(account: string): void {
  forgetRevisions()
  removeStored(RESET_SEEN_KEY)
  writeOwner({ account: accountKey(account), history: null, synced: false })
}

/**
 * Whether an upload of this device has held in `account` since its records started: never
 * while they name another account or their owner could not be stored.
 */
export function syncedWith(account: string): boolean {
  const o = owner()
  return !o || (o.synced && accountKey(o.account) === accountKey(account))
}

/** The run of revisions the records count in, when one is known. */
export function currentHistory(): string | null {
  return owner()?.history ?? null
}

/** Whether a copy of run `history` belongs to another run than the records. */
export function isOtherHistory(history: string | undefined): boolean {
  const mine = currentHistory()
  return !!history && !!mine && history !== mine
}

/** Whether the records hold anything read or uploaded. */
export function hasRead(): boolean {
  return lastRead().revision > 0 || uploads().length > 0 || currentHistory() !== null
}

function noteHistory(history: string): void {
  const o = owner()
  if (o && o.history === null) writeOwner({ ...o, history })
}

/** The account's copy is gone, or its revisions started again: nothing read of it counts. */
export function forgetRevisions(): void {
  removeStored(LAST_READ_KEY, UPLOADS_KEY)
  const o = owner()
  if (o?.history) writeOwner({ ...o, history: null })
}
