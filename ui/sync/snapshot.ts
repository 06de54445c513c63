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
import { finiteNumberMap, finiteOrZero, isObject } from '@/data/stored-json'
import { randomUuid } from '@/base/uuid'
import { NO_RESET, laterReset, resetFields, resetOf, type ResetMark, type SyncSnapshot } from './merge'

export * from './merge'

export { TRAVEL_LAPS_KEY }
export const RESET_AT_KEY = 'notewarden:sync:resetAt'
export const RESET_ID_KEY = 'notewarden:sync:resetId'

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
    return resetOf({ reset_at: Number(localStorage.getItem(RESET_AT_KEY)), reset_id: localStorage.getItem(RESET_ID_KEY) ?? '' })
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
  } catch {
    /* without it the reset stays local */
  }
}

/** Called by a progress reset made here, so that the next merge carries it to every device. */
export function recordNewReset(at: number): void {
  recordReset({ at, id: randomUuid() })
}

/**
 * Takes in a reset made on another device: what this device recorded before it is erased
 * (sessions, unlocks, game runs, synced totals), so that no later merge brings it back,
 * while what was played here since stays. The reset counts as taken only once the erase
 * has held: the answer is false when the database refused it, and then the next round
 * tries again.
 */
export async function eraseBeforeReset(reset: ResetMark): Promise<boolean> {
  const at = reset.at
  const held = await withStampsSuppressed(async () => {
    const erased = await useProgressStore().eraseBefore(at)
    const achievements = useAchievementsStore()
    achievements.applySynced(Object.fromEntries(Object.entries(achievements.unlocked).filter(([, t]) => t >= at)))
    const games = useGameScoresStore()
    const runs: GameRunsMap = {}
    for (const [id, list] of Object.entries(games.runs))
      if (Array.isArray(list)) runs[id] = list.filter((r) => isObject(r) && !(Date.parse(String(r.date)) < at))
    games.applySynced(runs)
    achievements.refresh({ silent: true })
    await nextTick()
    return erased
  })
  if (held) recordReset(reset)
  return held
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
  // The program applies only merges whose reset this device has taken in, perhaps at an
  // earlier time; a reset made here while the round ran stays the newer one.
  const mine = localReset()
  const next = laterReset(mine, resetOf(snapshot))
  if (next.at !== mine.at || next.id !== mine.id) recordReset(next)
}
