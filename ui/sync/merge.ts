// The sync document and its merge rules: pure functions, no stores and no network.
import { normalizeActiveDays } from '@/data/active-days'
import { normalizeGoal, normalizeRatings } from '@/data/reflection-store'
import { maxMerge } from '@/data/scoring'
import { finiteNumberMap, finiteOrZero, isMapKey, isObject } from '@/data/stored-json'

export interface SyncStoreEntry {
  data: unknown
  updated_at: number
}

export interface SyncSnapshot {
  stores: Record<string, SyncStoreEntry>
  /**
   * The last progress reset this copy's data already reflects. `reset_id` tells one reset
   * from another whatever the clocks say. `reset_revision_read` is the account revision its
   * device had last read when its player reset: every copy up to that revision existed
   * before the reset, so whatever a device had in one of them goes, with no clock asked.
   * `reset_erased` names the game runs and unlocks that device held then, wherever they
   * came from, so no device keeps one of them. `reset_at` (the resetting device's clock)
   * judges only what neither side had seen of the other. Added fields: readers that do not
   * know them carry them along unused.
   */
  reset_at?: number
  reset_id?: string
  reset_revision_read?: number
  reset_erased?: ErasedRecords
  /**
   * Names the run of revisions this copy was stored in: the account service starts its
   * revisions again after its copy is deleted, and a revision of one run says nothing of
   * another's. Set by the uploading device, not merged.
   */
  history_id?: string
}

/** What a reset took away from the device that made it, by key (`runKey`) and by id. */
export interface ErasedRecords {
  runs: string[]
  unlocks: string[]
}

/** A progress reset as a copy carries it; `at` 0 is none, `id` empty is unknown. */
export interface ResetMark {
  at: number
  id: string
  /** The account revision its device had last read when it was made (0: none, or an older copy). */
  revisionRead: number
  erased: ErasedRecords
}

export const NO_ERASED: ErasedRecords = { runs: [], unlocks: [] }
export const NO_RESET: ResetMark = { at: 0, id: '', revisionRead: 0, erased: NO_ERASED }

/** How many erased runs and unlocks a reset carries at most (the latest runs are kept). */
export const MAX_ERASED = 2000

/** A game run's name in a reset's list: its game, the moment it ended and its score. */
export function runKey(scoreId: string, run: unknown): string {
  const r = isObject(run) ? run : {}
  const t = Date.parse(String(r.date))
  return `${scoreId}|${Number.isFinite(t) ? t.toString(36) : String(r.date)}|${String(r.score)}`
}

function textList(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []
}

export function erasedOf(v: unknown): ErasedRecords {
  if (!isObject(v)) return NO_ERASED
  return { runs: textList(v.runs), unlocks: textList(v.unlocks) }
}

/** Both lists, without repeats, at most `MAX_ERASED` runs (the latest ones, by the key's time). */
export function joinErased(...lists: ErasedRecords[]): ErasedRecords {
  const runs = [...new Set(lists.flatMap((l) => l.runs))]
  const time = (k: string) => parseInt(k.split('|')[1] ?? '', 36) || 0
  if (runs.length > MAX_ERASED) runs.sort((a, b) => time(b) - time(a)).length = MAX_ERASED
  const unlocks = [...new Set(lists.flatMap((l) => l.unlocks))].slice(0, MAX_ERASED)
  return { runs, unlocks }
}

export function resetOf(s: unknown): ResetMark {
  if (!isObject(s)) return NO_RESET
  const at = finiteOrZero(s.reset_at)
  if (at <= 0) return NO_RESET
  const rev = finiteOrZero(s.reset_revision_read)
  return {
    at,
    id: typeof s.reset_id === 'string' ? s.reset_id : '',
    revisionRead: rev > 0 ? rev : 0,
    erased: erasedOf(s.reset_erased),
  }
}

/** Copies written before resets had ids tell them apart by time alone. */
export function sameReset(a: ResetMark, b: ResetMark): boolean {
  if (a.id !== '' && b.id !== '') return a.id === b.id
  return a.at === b.at
}

/**
 * Whether `a` comes after `b`. A reset made on a device that had taken the other one in was
 * made after reading a later revision, so the revision read decides, whatever the clocks;
 * two resets made without either device having seen the other are ordered by time, then id,
 * the same way on every device.
 */
export function isLaterReset(a: ResetMark, b: ResetMark): boolean {
  if (sameReset(a, b)) return false
  if (a.revisionRead !== b.revisionRead) return a.revisionRead > b.revisionRead
  if (a.at !== b.at) return a.at > b.at
  return a.id > b.id
}

/**
 * The reset of a merge: the later one of two. Two copies of one reset are one: the copy with
 * the id and the lists (older copies lack them), and the earlier time when they differ.
 */
export function laterReset(a: ResetMark, b: ResetMark): ResetMark {
  if (!sameReset(a, b)) return isLaterReset(b, a) ? b : a
  return {
    at: Math.min(a.at, b.at),
    id: a.id || b.id,
    revisionRead: Math.max(a.revisionRead, b.revisionRead),
    erased: a.erased.runs.length + a.erased.unlocks.length > 0 ? a.erased : b.erased,
  }
}

export function resetFields(r: ResetMark): Pick<SyncSnapshot, 'reset_at' | 'reset_id' | 'reset_revision_read' | 'reset_erased'> {
  if (r.at <= 0) return {}
  const out: Pick<SyncSnapshot, 'reset_at' | 'reset_id' | 'reset_revision_read' | 'reset_erased'> = { reset_at: r.at }
  if (r.id) out.reset_id = r.id
  if (r.revisionRead > 0) out.reset_revision_read = r.revisionRead
  if (r.erased.runs.length + r.erased.unlocks.length > 0) out.reset_erased = { runs: [...r.erased.runs], unlocks: [...r.erased.unlocks] }
  return out
}

export type MergeSemantics = 'achievements' | 'game-runs' | 'aggregate-max' | 'newer-wins' | 'active-days' | 'reflection'

export const SECTION_SEMANTICS: Readonly<Record<string, MergeSemantics>> = {
  achievements: 'achievements',
  'game-scores': 'game-runs',
  progress: 'aggregate-max',
  settings: 'newer-wins',
  audio: 'newer-wins',
  activity: 'active-days',
  reflection: 'reflection',
}

export const RUNS_PER_SCORE_ID = 20
/** Daily-challenge lists kept in a merge (the latest days); one is added per day played. */
export const MAX_DAILY_SCORE_IDS = 120

const hasOwn = (o: object, key: string) => Object.prototype.hasOwnProperty.call(o, key)

type Run = Record<string, unknown>

export function mergeGameRuns(local: unknown, remote: unknown): Run[] {
  const byKey = new Map<string, Run>()
  for (const list of [local, remote]) {
    if (!Array.isArray(list)) continue
    for (const r of list) {
      if (!isObject(r) || typeof r.score !== 'number') continue
      const key = [r.date, r.score, r.peakCombo, r.durationSecs].map(String).join('|')
      byKey.set(key, r) // a Map keeps the key's first position
    }
  }
  const text = (v: unknown) => String(v ?? '')
  return Array.from(byKey.values())
    .sort(
      (a, b) =>
        (b.score as number) - (a.score as number) ||
        (text(a.date) < text(b.date) ? -1 : text(a.date) > text(b.date) ? 1 : 0) ||
        finiteOrZero(a.durationSecs) - finiteOrZero(b.durationSecs),
    )
    .slice(0, RUNS_PER_SCORE_ID)
}

function boundDailyIds(runs: Record<string, Run[]>): Record<string, Run[]> {
  const daily = Object.keys(runs)
    .filter((k) => k.startsWith('daily-'))
    .sort()
  for (const k of daily.slice(0, Math.max(0, daily.length - MAX_DAILY_SCORE_IDS))) delete runs[k]
  return runs
}

function dataOf(entry: SyncStoreEntry | undefined): Record<string, unknown> {
  return isObject(entry?.data) ? entry!.data : {}
}

/** The sections a progress reset clears: on a side behind the merge's reset they count as empty. */
const CLEARED_BY_RESET = new Set<MergeSemantics>(['achievements', 'game-runs', 'aggregate-max'])

export const clearedByReset = (name: string): boolean => CLEARED_BY_RESET.has(SECTION_SEMANTICS[name] ?? 'newer-wins')

/** Which sides of a merge hold data from before its reset. */
export interface Behind {
  local: boolean
  remote: boolean
}

const NOT_BEHIND: Behind = { local: false, remote: false }

/**
 * Merges one section. A side that is `behind` the merge's reset counts as empty in the
 * sections a reset clears: its stamp cannot tell, as a section changed after the reset
 * may still carry totals from before it.
 */
export function mergeStoreEntry(name: string, local: SyncStoreEntry, remote: SyncStoreEntry, behind: Behind = NOT_BEHIND): SyncStoreEntry {
  const lu = finiteOrZero(local?.updated_at)
  const ru = finiteOrZero(remote?.updated_at)
  const updated_at = Math.max(lu, ru)
  const semantics = SECTION_SEMANTICS[name] ?? 'newer-wins'
  if (semantics === 'newer-wins') return ru > lu ? remote : local
  const cleared = CLEARED_BY_RESET.has(semantics)
  const L = cleared && behind.local ? {} : dataOf(local)
  const R = cleared && behind.remote ? {} : dataOf(remote)
  switch (semantics) {
    case 'achievements': {
      const a = finiteNumberMap(L.unlocked)
      const b = finiteNumberMap(R.unlocked)
      const unlocked: Record<string, number> = { ...a }
      for (const [id, t] of Object.entries(b)) unlocked[id] = hasOwn(unlocked, id) ? Math.min(unlocked[id], t) : t
      return { data: { unlocked, travelLaps: Math.max(finiteOrZero(L.travelLaps), finiteOrZero(R.travelLaps)) }, updated_at }
    }
    case 'game-runs': {
      const a = isObject(L.runs) ? L.runs : {}
      const b = isObject(R.runs) ? R.runs : {}
      const runs: Record<string, Run[]> = {}
      for (const id of new Set([...Object.keys(a), ...Object.keys(b)]))
        if (isMapKey(id)) runs[id] = mergeGameRuns(hasOwn(a, id) ? a[id] : [], hasOwn(b, id) ? b[id] : [])
      return { data: { runs: boundDailyIds(runs) }, updated_at }
    }
    case 'aggregate-max': {
      const big = (k: string) => Math.max(finiteOrZero(L[k]), finiteOrZero(R[k]))
      return {
        data: {
          personalBests: maxMerge(finiteNumberMap(L.personalBests), finiteNumberMap(R.personalBests)),
          skillBests: maxMerge(finiteNumberMap(L.skillBests), finiteNumberMap(R.skillBests)),
          longestStreak: big('longestStreak'),
          totalSessions: big('totalSessions'),
          totalNotes: big('totalNotes'),
          totalPracticeSecs: big('totalPracticeSecs'),
        },
        updated_at,
      }
    }
    case 'active-days': {
      const list = (v: unknown) => (Array.isArray(v) ? v : [])
      return { data: { activeDays: normalizeActiveDays([...list(L.activeDays), ...list(R.activeDays)]) }, updated_at }
    }
    case 'reflection': {
      const lg = normalizeGoal(L.goal)
      const rg = normalizeGoal(R.goal)
      const goal = lg && rg ? (rg.setAt > lg.setAt ? rg : lg) : (lg ?? rg)
      const ratings = normalizeRatings(maxMerge(normalizeRatings(L.ratings), normalizeRatings(R.ratings)))
      return { data: { goal, ratings }, updated_at }
    }
  }
}

function storesOf(s: unknown): Record<string, SyncStoreEntry> {
  return isObject(s) && isObject(s.stores) ? (s.stores as Record<string, SyncStoreEntry>) : {}
}

const EMPTY_ENTRY: SyncStoreEntry = { data: {}, updated_at: 0 }

export function mergeSnapshots(local: SyncSnapshot, remote: SyncSnapshot): SyncSnapshot {
  const lr = resetOf(local)
  const rr = resetOf(remote)
  const reset = laterReset(lr, rr)
  const behind: Behind = { local: !sameReset(lr, reset), remote: !sameReset(rr, reset) }
  // A section on one side only is kept as it is, unless that side is behind the reset.
  const alone = (name: string, entry: SyncStoreEntry, isBehind: boolean) =>
    isBehind && clearedByReset(name) ? mergeStoreEntry(name, entry, EMPTY_ENTRY, { local: true, remote: false }) : entry
  const ls = storesOf(local)
  const rs = storesOf(remote)
  const stores: Record<string, SyncStoreEntry> = {}
  for (const [name, entry] of Object.entries(ls))
    stores[name] = name in rs ? mergeStoreEntry(name, entry, rs[name], behind) : alone(name, entry, behind.local)
  for (const [name, entry] of Object.entries(rs)) if (!(name in stores)) stores[name] = alone(name, entry, behind.remote)
  return { stores, ...resetFields(reset) }
}

export function snapshotBytes(snapshot: unknown): number {
  return new TextEncoder().encode(JSON.stringify(snapshot)).length
}
