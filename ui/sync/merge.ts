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
   * When the player last cleared their progress on any device (epoch ms). Sections that keep
   * a union of both sides drop a side whose last change is older, so a reset stays a reset.
   * An added field: readers that do not know it carry it along unused.
   */
  reset_at?: number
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

/** The sections a progress reset clears; their side changed before a reset counts as empty. */
const CLEARED_BY_RESET = new Set<MergeSemantics>(['achievements', 'game-runs', 'aggregate-max'])

/** Merges one section; `resetAt` empties a side of a section a reset clears, changed before it. */
export function mergeStoreEntry(name: string, local: SyncStoreEntry, remote: SyncStoreEntry, resetAt = 0): SyncStoreEntry {
  const lu = finiteOrZero(local?.updated_at)
  const ru = finiteOrZero(remote?.updated_at)
  const updated_at = Math.max(lu, ru)
  const semantics = SECTION_SEMANTICS[name] ?? 'newer-wins'
  if (semantics === 'newer-wins') return ru > lu ? remote : local
  const cleared = (u: number) => CLEARED_BY_RESET.has(semantics) && resetAt > 0 && u < resetAt
  const L = cleared(lu) ? {} : dataOf(local)
  const R = cleared(ru) ? {} : dataOf(remote)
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

export function mergeSnapshots(local: SyncSnapshot, remote: SyncSnapshot): SyncSnapshot {
  const resetAt = Math.max(finiteOrZero(local?.reset_at), finiteOrZero(remote?.reset_at))
  const ls = storesOf(local)
  const rs = storesOf(remote)
  const stores: Record<string, SyncStoreEntry> = {}
  for (const [name, entry] of Object.entries(ls))
    stores[name] = name in rs ? mergeStoreEntry(name, entry, rs[name], resetAt) : entry
  for (const [name, entry] of Object.entries(rs)) if (!(name in stores)) stores[name] = entry
  const out: SyncSnapshot = { stores }
  if (resetAt > 0) out.reset_at = resetAt
  return out
}

export function snapshotBytes(snapshot: unknown): number {
  return new TextEncoder().encode(JSON.stringify(snapshot)).length
}
