// Assembling the synced sections from their stores and applying a (merged) snapshot back.
import { nextTick } from 'vue'
import { useAudioStore } from '@/audio/audio-store'
import { isSoundbankId } from '@/audio/soundbanks'
import { loadActiveDays, setActiveDays } from '@/data/active-days'
import { useProgressStore } from '@/data/progress-store'
import { normalizeGoal, normalizeRatings, useReflectionStore } from '@/data/reflection-store'
import { CALIBRATION_RANGE, SCORE_BPM_RANGE, useSettingsStore } from '@/data/settings-store'
import { ACHIEVEMENTS, TRAVEL_LAPS_KEY, readLapCount, useAchievementsStore } from '@/records/achievements-store'
import { useGameScoresStore, type GameRunsMap } from '@/records/game-scores-store'
import { getStamp, setStamp, withStampsSuppressed } from '@/data/change-stamps'
import { finiteNumberMap, finiteOrZero, isObject, readStoredJson, removeStored } from '@/data/stored-json'
import { randomUuid } from '@/base/uuid'
import { clock } from '@/base/clock'
import {
  NO_ERASED,
  NO_RESET,
  joinErased,
  laterReset,
  resetFields,
  resetOf,
  runKey,
  type ErasedRecords,
  type ResetMark,
  type SyncSnapshot,
} from './merge'
import { lastRead, seenUpTo } from './revisions'

export * from './merge'

export { TRAVEL_LAPS_KEY }
export const RESET_AT_KEY = 'notewarden:sync:resetAt'
export const RESET_ID_KEY = 'notewarden:sync:resetId'
export const RESET_REVISION_KEY = 'notewarden:sync:resetRevisionRead'
export const RESET_ERASED_KEY = 'notewarden:sync:resetErased:v1'

interface SyncSection {
  name: string
  assemble(): unknown
  apply(data: Record<string, unknown>): void
}

const isInt = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v)
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))
const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T

const KNOWN_ACHIEVEMENTS = new Set(ACHIEVEMENTS.map((a) => a.id))

/** The unlocks of achievements this version has: others ride along in the synced copy only. */
function knownUnlocks(unlocked: Record<string, number>): Record<string, number> {
  return Object.fromEntries(Object.entries(unlocked).filter(([id]) => KNOWN_ACHIEVEMENTS.has(id)))
}

export const syncRegistry: readonly SyncSection[] = [
  {
    name: 'achievements',
    assemble: () => ({ unlocked: { ...useAchievementsStore().unlocked }, travelLaps: readLapCount() }),
    apply(d) {
      useAchievementsStore().applySynced(knownUnlocks(finiteNumberMap(d.unlocked)))
      localStorage.setItem(TRAVEL_LAPS_KEY, String(finiteOrZero(d.travelLaps)))
    },
  },
  {
    name: 'game-scores',
    assemble: () => ({ runs: copy(useGameScoresStore().runs) }),
    apply: (d) => useGameScoresStore().applySynced((isObject(d.runs) ? d.runs : {}) as GameRunsMap),
  },
  {
    name: 'progress',
    assemble() {
      const p = useProgressStore()
      return {
        personalBests: { ...p.personalBests },
        skillBests: { ...p.skillBests },
        longestStreak: p.longestStreak,
        totalSessions: p.totalSessions,
        totalNotes: p.totalNotes,
        totalPracticeSecs: p.totalPracticeSecs,
      }
    },
    apply(d) {
      useProgressStore().applySyncedAggregates({
        personalBests: finiteNumberMap(d.personalBests),
        skillBests: finiteNumberMap(d.skillBests),
        longestStreak: finiteOrZero(d.longestStreak),
        totalSessions: finiteOrZero(d.totalSessions),
        totalNotes: finiteOrZero(d.totalNotes),
        totalPracticeSecs: finiteOrZero(d.totalPracticeSecs),
      })
    },
  },
  {
    name: 'settings',
    assemble() {
      const s = useSettingsStore()
      return {
        keyboardStart: s.keyboardStart,
        keyboardEnd: s.keyboardEnd,
        scoreTheme: s.scoreTheme,
        scoreMode: s.scoreMode,
        scoreBpm: s.scoreBpm,
        calibrationMs: s.calibrationMs,
        practiceCombo: s.practiceCombo,
        practiceKeyboardCollapsed: s.practiceKeyboardCollapsed,
      }
    },
    apply(d) {
      const s = useSettingsStore()
      if (isInt(d.keyboardStart) && isInt(d.keyboardEnd) && d.keyboardStart < d.keyboardEnd) {
        s.keyboardStart = d.keyboardStart
        s.keyboardEnd = d.keyboardEnd
      }
      if (d.scoreTheme === 'dark' || d.scoreTheme === 'light') s.scoreTheme = d.scoreTheme
      if (d.scoreMode === 'wait' || d.scoreMode === 'tempo') s.scoreMode = d.scoreMode
      if (isInt(d.scoreBpm)) s.scoreBpm = clamp(d.scoreBpm, SCORE_BPM_RANGE.MIN, SCORE_BPM_RANGE.MAX)
      if (isInt(d.calibrationMs)) s.calibrationMs = clamp(d.calibrationMs, CALIBRATION_RANGE.MIN, CALIBRATION_RANGE.MAX)
      if (typeof d.practiceCombo === 'boolean') s.practiceCombo = d.practiceCombo
      if (typeof d.practiceKeyboardCollapsed === 'boolean') s.practiceKeyboardCollapsed = d.practiceKeyboardCollapsed
    },
  },
  {
    name: 'audio',
    assemble() {
      const a = useAudioStore()
      return { volume: a.volume, soundbankId: a.soundbankId }
    },
    apply(d) {
      const a = useAudioStore()
      if (typeof d.volume === 'number' && Number.isFinite(d.volume)) a.volume = clamp(d.volume, 0, 1)
      if (isSoundbankId(d.soundbankId)) a.soundbankId = d.soundbankId
    },
  },
  {
    name: 'activity',
    assemble: () => ({ activeDays: loadActiveDays() }),
    apply: (d) => setActiveDays(d.activeDays),
  },
  {
    name: 'reflection',
    assemble() {
      const r = useReflectionStore()
      return { goal: r.goal ? { ...r.goal } : null, ratings: { ...r.ratings } }
    },
    apply: (d) => useReflectionStore().applySynced(normalizeGoal(d.goal), normalizeRatings(d.ratings)),
  },
]

/**
 * The last reset this device made or took in (its data holds nothing from before it); at 0
 * if progress was never cleared.
 */
export function localReset(): ResetMark {
  try {
    return resetOf({
      reset_at: Number(localStorage.getItem(RESET_AT_KEY)),
      reset_id: localStorage.getItem(RESET_ID_KEY) ?? '',
      reset_revision_read: Number(localStorage.getItem(RESET_REVISION_KEY)),
      reset_erased: readStoredJson(RESET_ERASED_KEY, null),
    })
  } catch {
    return NO_RESET
  }
}

/** Records the reset this device's data now reflects. */
export function recordReset(mark: ResetMark): void {
  try {
    localStorage.setItem(RESET_AT_KEY, String(mark.at))
    if (mark.id) localStorage.setItem(RESET_ID_KEY, mark.id)
    else localStorage.removeItem(RESET_ID_KEY)
    localStorage.setItem(RESET_REVISION_KEY, String(mark.revisionRead))
    localStorage.setItem(RESET_ERASED_KEY, JSON.stringify(mark.erased))
  } catch {
    /* without it the reset stays local */
  }
}

/** The account's resets no longer apply here: this device's data joins another's as it is. */
export function forgetReset(): void {
  removeStored(RESET_AT_KEY, RESET_ID_KEY, RESET_REVISION_KEY, RESET_ERASED_KEY)
}

/**
 * The account's revisions started again: the reset this device's data reflects still
 * stands, before every revision of the new run.
 */
export function rebaseReset(): void {
  const mine = localReset()
  if (mine.at > 0 && mine.revisionRead > 0) recordReset({ ...mine, revisionRead: 0 })
}

// Resets made on this device since the page started: a sync round that sees this change
// while it waits drops what it had assembled or merged before it.
let madeHere = 0

export const resetsMadeHere = (): number => madeHere

/** The runs and unlocks the stores hold now, by the names a reset gives them. */
export function heldHere(): ErasedRecords {
  const runs: string[] = []
  for (const [id, list] of Object.entries(useGameScoresStore().runs)) if (Array.isArray(list)) for (const r of list) runs.push(runKey(id, r))
  return { runs, unlocks: Object.keys(useAchievementsStore().unlocked) }
}

/**
 * Records a progress reset made here, once its erase has held, so that the next merge
 * carries it to every device. It names what this device held (`before`: taken as the
 * reset began, and what is left now) and the revision it had last read, and with them what
 * the last copy it read held, even when that copy was never applied here.
 */
export function recordNewReset(at: number, before: ErasedRecords = NO_ERASED): void {
  const read = lastRead()
  const last = localReset()
  madeHere++
  // It comes after the reset this device made or took in last, whatever was read since
  // and whatever the clock says.
  const revisionRead = Math.max(read.revision, last.revisionRead)
  const tied = last.at > 0 && revisionRead === last.revisionRead
  recordReset({
    at: tied ? Math.max(at, last.at + 1) : at,
    id: randomUuid(),
    revisionRead,
    erased: joinErased(before, heldHere(), read.held, last.erased),
  })
}

let pendingReset: Promise<boolean> | null = null

/**
 * Runs a progress reset made here: `erase` clears every store and answers whether it held;
 * only then is the reset recorded. While it runs, sync rounds wait for it (`resetSettled`)
 * before they assemble, apply or upload anything.
 */
export function makeReset(erase: () => Promise<boolean>): Promise<boolean> {
  const at = clock.now()
  const before = heldHere()
  const run = (async () => {
    const held = await erase()
    if (held) recordNewReset(at, before)
    return held
  })()
  pendingReset = run
  const settle = () => {
    if (pendingReset === run) pendingReset = null
  }
  run.then(settle, settle)
  return run
}

/** Resolves once no reset made here is running. */
export async function resetSettled(): Promise<void> {
  while (pendingReset) await pendingReset.catch(() => false)
}

/**
 * Takes in a reset made on another device, once. Gone are: every run and unlock that
 * device held; every session recorded here before the last upload that device had read
 * (`seenUpTo`); and, of what neither had seen of the other, what the records' dates put
 * before the reset's time (and before `seenAt`, when this device first read the reset).
 * The synced totals go whole (the device that made them brings back its own). What is
 * recorded here after this reset is taken in is never judged by it.
 * The answer is 'held', 'refused' when the database refused the erase (then nothing has
 * changed here, and the next round tries again), or 'superseded' when a reset was made here
 * meanwhile: then it stands, and this one is not recorded as taken.
 */
export async function eraseBeforeReset(reset: ResetMark, seenAt = clock.now()): Promise<'held' | 'refused' | 'superseded'> {
  const made = madeHere
  // What the dates put before the reset, but never what came after this device saw it.
  const judged = Math.min(reset.at, seenAt)
  const sessionsBefore = Math.max(judged, seenUpTo(reset.revisionRead) + 1)
  const runs = new Set(reset.erased.runs)
  const unlocks = new Set(reset.erased.unlocks)
  const held = await withStampsSuppressed(async () => {
    // The database first: when it refuses, nothing else has changed either.
    if (!(await useProgressStore().eraseBefore(sessionsBefore))) return false
    const achievements = useAchievementsStore()
    achievements.applySynced(Object.fromEntries(Object.entries(achievements.unlocked).filter(([id, t]) => !unlocks.has(id) && t >= judged)))
    const games = useGameScoresStore()
    const kept: GameRunsMap = {}
    for (const [id, list] of Object.entries(games.runs))
      if (Array.isArray(list))
        kept[id] = list.filter((r) => isObject(r) && !runs.has(runKey(id, r)) && !(Date.parse(String(r.date)) < judged))
    games.applySynced(kept)
    // What is left earns its achievements again.
    achievements.refresh({ silent: true })
    await nextTick()
    return true
  })
  if (madeHere !== made) return 'superseded'
  if (!held) return 'refused'
  recordReset(reset)
  return 'held'
}

export function assembleSnapshot(): SyncSnapshot {
  const stores: SyncSnapshot['stores'] = {}
  for (const s of syncRegistry) stores[s.name] = { data: s.assemble(), updated_at: getStamp(s.name) }
  return { stores, ...resetFields(localReset()) }
}

export async function applySnapshot(snapshot: SyncSnapshot): Promise<void> {
  const stores = isObject(snapshot) && isObject(snapshot.stores) ? snapshot.stores : {}
  await withStampsSuppressed(async () => {
    for (const s of syncRegistry) {
      if (!(s.name in stores)) continue
      try {
        const data = stores[s.name]?.data
        s.apply(isObject(data) ? data : {})
      } catch {
        /* one bad section does not stop the others */
      }
    }
    // The stores' own watchers save and mark on the next tick: still suppressed then.
    await nextTick()
  })
  for (const s of syncRegistry) if (s.name in stores) setStamp(s.name, finiteOrZero(stores[s.name]?.updated_at))
  // The program applies only merges whose reset this device has taken in; a reset made here
  // while the round ran stays the newer one.
  const mine = localReset()
  const next = laterReset(mine, resetOf(snapshot))
  if (next.at !== mine.at || next.id !== mine.id || next.revisionRead !== mine.revisionRead) recordReset(next)
}
