// What the synced store sections may hold. A backup file and a cloud copy both come from
// outside this device, so both are read through these checks: the same types, ranges and
// limits, and only the object's own keys. Each check gives the section with its valid
// entries only, the faults it found, and whether a size limit was passed.
import type { ProgressAggregates } from '@/data/progress-store'
import { COMBO_RANKS } from '@/base/constants'
import { MAX_ERASED, type SyncSnapshot, type SyncStoreEntry } from './merge'
import { MAX_KEY_LENGTH, isMapKey, isObject } from '@/data/stored-json'

export const MAX_TEXT = MAX_KEY_LENGTH
export const MAX_MAGNITUDE = 1e9
export const MAX_COUNT = 1e12
export const MAX_EPOCH_MS = 8.64e15
export const MAX_MAP_KEYS = 10_000
export const MAX_RUNS_PER_GAME = 100
/** How far ahead of the answer's arrival a remote stamp may be (clocks of devices differ a little). */
export const STAMP_ALLOWANCE_MS = 60_000
/** The longest name of a run of revisions (the program writes uuids). */
export const MAX_HISTORY_ID = 64

const COMBO_LETTERS: readonly string[] = COMBO_RANKS.map((r) => r.rank)

export type Obj = Record<string, unknown>

export interface Checked<T> {
  value: T
  faults: string[]
  /** A list or map longer than its limit: the whole document is refused, nothing is kept. */
  overLimit: boolean
}

export interface AchievementsData {
  unlocked: Record<string, number>
  travelLaps: number
}

export interface GameRunData {
  score: number
  peakCombo: string
  durationSecs: number
  date: string
}

/** The progress section holds the store's synced totals. */
export type ProgressData = ProgressAggregates

export function isText(v: unknown, max = MAX_TEXT): v is string {
  return typeof v === 'string' && v.length > 0 && v.length <= max
}

export function isNumberIn(v: unknown, min: number, max: number): v is number {
  return typeof v === 'number' && Number.isFinite(v) && v >= min && v <= max
}

/** The value of an own key only: "toString" of a plain object is not an entry. */
export function own(o: Obj, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(o, key) ? o[key] : undefined
}

// A plain day, or a day with its time (seconds and fraction optional) and a zone.
const DAY_OR_DATE_TIME =
  /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d{1,9})?)?(?:Z|[+-](\d{2}):(\d{2})))?$/

function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate()
}

/** ISO-8601 text naming a real day (and, when given, a real time of day). */
export function isDate(v: unknown): v is string {
  if (!isText(v, 64)) return false
  const m = DAY_OR_DATE_TIME.exec(v)
  if (!m) return false
  const [, y, mo, d, h, mi, s, zh, zm] = m.map((x) => (x === undefined ? undefined : Number(x)))
  if (mo! < 1 || mo! > 12 || d! < 1 || d! > daysInMonth(y!, mo!)) return false
  if (h !== undefined && (h > 23 || mi! > 59 || (s !== undefined && s > 59))) return false
  if (zh !== undefined && (zh > 23 || zm! > 59)) return false
  return Number.isFinite(Date.parse(v))
}

type Faults = Pick<Checked<unknown>, 'faults' | 'overLimit'>

function checked<T>(value: T, f: Faults): Checked<T> {
  return { value, faults: f.faults, overLimit: f.overLimit }
}

const noFaults = (): Faults => ({ faults: [], overLimit: false })

/** The map's entries within [min, max] under safe keys; anything else is a fault. */
function numberMap(v: unknown, min: number, max: number, what: string, c: Faults): Record<string, number> {
  const out: Record<string, number> = {}
  if (!isObject(v)) {
    c.faults.push(`${what} is not an object`)
    return out
  }
  const keys = Object.keys(v)
  if (keys.length > MAX_MAP_KEYS) {
    c.overLimit = true
    c.faults.push(`${what} has more than ${MAX_MAP_KEYS} entries`)
    return out
  }
  for (const k of keys) {
    const n = v[k]
    if (isMapKey(k) && isNumberIn(n, min, max)) out[k] = n
    else c.faults.push(`${what} has an invalid entry`)
  }
  return out
}

function optionalNumber(o: Obj, key: string, min: number, max: number, c: Faults, integer = false): number {
  const v = own(o, key)
  if (v === undefined) return 0
  if (isNumberIn(v, min, max) && (!integer || Number.isInteger(v))) return v
  c.faults.push(`${key} is out of range`)
  return 0
}

export function checkAchievements(v: unknown): Checked<AchievementsData> {
  const c = noFaults()
  if (!isObject(v)) {
    c.faults.push('achievements is not an object')
    return checked({ unlocked: {}, travelLaps: 0 }, c)
  }
  const unlocked = numberMap(own(v, 'unlocked'), 0, MAX_EPOCH_MS, 'unlocked', c)
  return checked({ unlocked, travelLaps: optionalNumber(v, 'travelLaps', 0, MAX_MAGNITUDE, c, true) }, c)
}

function isGameRun(v: unknown): v is GameRunData {
  if (!isObject(v)) return false
  const combo = own(v, 'peakCombo')
  return (
    isNumberIn(own(v, 'score'), 0, MAX_MAGNITUDE) &&
    typeof combo === 'string' &&
    COMBO_LETTERS.includes(combo) &&
    isNumberIn(own(v, 'durationSecs'), 0, MAX_MAGNITUDE) &&
    isDate(own(v, 'date'))
  )
}

export function checkGameScores(v: unknown): Checked<{ runs: Record<string, GameRunData[]> }> {
  const c = noFaults()
  const runs: Record<string, GameRunData[]> = {}
  const map = isObject(v) ? own(v, 'runs') : undefined
  if (!isObject(map)) {
    c.faults.push('runs is not an object')
    return checked({ runs }, c)
  }
  const keys = Object.keys(map)
  if (keys.length > MAX_MAP_KEYS) {
    c.overLimit = true
    c.faults.push(`runs has more than ${MAX_MAP_KEYS} games`)
    return checked({ runs }, c)
  }
  for (const k of keys) {
    const list = map[k]
    if (!isMapKey(k) || !Array.isArray(list)) {
      c.faults.push('runs has an invalid entry')
      continue
    }
    if (list.length > MAX_RUNS_PER_GAME) {
      c.overLimit = true
      c.faults.push(`a game has more than ${MAX_RUNS_PER_GAME} runs`)
      continue
    }
    const kept: GameRunData[] = []
    for (const r of list) {
      if (isGameRun(r)) kept.push({ score: r.score, peakCombo: r.peakCombo, durationSecs: r.durationSecs, date: r.date })
      else c.faults.push('a game run is invalid')
    }
    runs[k] = kept
  }
  return checked({ runs }, c)
}

/** Every field may be left out (it counts as none); a field that is there must be in range. */
export function checkProgress(v: unknown): Checked<ProgressData> {
  const c = noFaults()
  const o = isObject(v) ? v : {}
  if (!isObject(v)) c.faults.push('progress is not an object')
  const map = (key: string) =>
    own(o, key) === undefined ? {} : numberMap(own(o, key), -MAX_MAGNITUDE, MAX_MAGNITUDE, key, c)
  const value: ProgressData = {
    personalBests: map('personalBests'),
    skillBests: map('skillBests'),
    longestStreak: optionalNumber(o, 'longestStreak', 0, MAX_COUNT, c),
    totalSessions: optionalNumber(o, 'totalSessions', 0, MAX_COUNT, c),
    totalNotes: optionalNumber(o, 'totalNotes', 0, MAX_COUNT, c),
    totalPracticeSecs: optionalNumber(o, 'totalPracticeSecs', 0, MAX_COUNT, c),
  }
  return checked(value, c)
}

/** The checks of the sections whose values go into stores as they are, by sync section name. */
export const SECTION_CHECKS: Readonly<Record<string, (data: unknown) => Checked<unknown>>> = {
  achievements: checkAchievements,
  'game-scores': checkGameScores,
  progress: checkProgress,
}

export interface CheckedSnapshot {
  snapshot: SyncSnapshot
  faults: string[]
  overLimit: boolean
}

/**
 * A downloaded snapshot reduced to what may be merged: the checked sections keep their valid
 * values only, a known section that is not an object is left out (the local one stays), and
 * stamps later than `answeredAt` plus the allowance are taken as `answeredAt`, so a fast clock
 * or a hostile copy cannot win every later merge. `revision` is the copy's own: its reset was
 * made having read no later one.
 */
export function checkRemoteSnapshot(value: unknown, answeredAt: number, known: readonly string[], revision: number): CheckedSnapshot {
  const f = noFaults()
  const stamp = (v: unknown): number => {
    const n = typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0
    if (n <= answeredAt + STAMP_ALLOWANCE_MS) return n
    f.faults.push('a stamp is in the future')
    return answeredAt
  }
  const stores: Record<string, SyncStoreEntry> = {}
  const snapshot: SyncSnapshot = { stores }
  const given = isObject(value) ? own(value, 'stores') : undefined
  if (!isObject(value) || !isObject(given)) {
    f.faults.push('the copy has no sections')
    return { snapshot, ...f }
  }
  for (const name of Object.keys(given)) {
    const entry = given[name]
    if (!known.includes(name)) {
      if (isMapKey(name)) stores[name] = entry as SyncStoreEntry
      continue
    }
    const data = isObject(entry) ? own(entry, 'data') : undefined
    if (!isObject(entry) || !isObject(data)) {
      f.faults.push(`${name} is not an object`)
      continue
    }
    const check = SECTION_CHECKS[name]
    let checkedData: unknown = data
    if (check) {
      const c = check(data)
      f.faults.push(...c.faults)
      f.overLimit ||= c.overLimit
      checkedData = c.value
    }
    stores[name] = { data: checkedData, updated_at: stamp(own(entry, 'updated_at')) }
  }
  // A reset's time is kept as its device gave it: it is asked only about what neither side
  // had seen of the other, and a reset is taken in once, whatever time it carries.
  const resetAt = own(value, 'reset_at')
  if (isNumberIn(resetAt, 1, MAX_EPOCH_MS)) {
    snapshot.reset_at = resetAt
    const id = own(value, 'reset_id')
    if (isText(id)) snapshot.reset_id = id
    else if (id !== undefined) f.faults.push('the reset id is invalid')
    const read = own(value, 'reset_revision_read')
    if (!isNumberIn(read, 0, MAX_COUNT) || !Number.isInteger(read)) {
      if (read !== undefined) f.faults.push('the reset revision is invalid')
    } else if (read > revision) {
      // Else no reset made after reading this copy could ever order after it.
      f.faults.push('the reset revision is later than the copy')
      snapshot.reset_revision_read = Math.max(0, Math.floor(revision))
    } else {
      snapshot.reset_revision_read = read
    }
    const erased = own(value, 'reset_erased')
    if (erased !== undefined) {
      const lists = isObject(erased) ? [own(erased, 'runs'), own(erased, 'unlocks')] : []
      if (lists.some((l) => Array.isArray(l) && l.length > MAX_ERASED)) {
        f.overLimit = true
        f.faults.push(`a reset names more than ${MAX_ERASED} records`)
      } else if (lists.length === 2 && lists.every((l) => l === undefined || (Array.isArray(l) && l.every((k) => isText(k))))) {
        snapshot.reset_erased = { runs: (lists[0] as string[] | undefined) ?? [], unlocks: (lists[1] as string[] | undefined) ?? [] }
      } else {
        f.faults.push('the reset lists are invalid')
      }
    }
  } else if (resetAt !== undefined) {
    f.faults.push('the reset time is invalid')
  }
  const history = own(value, 'history_id')
  if (isText(history, MAX_HISTORY_ID)) snapshot.history_id = history
  else if (history !== undefined) f.faults.push('the history id is invalid')
  return { snapshot, ...f }
}
