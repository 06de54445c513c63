// The `reflection` store: the player's weekly goal and a 1-4 self-rating of each
// day's practice (local dates), kept whole in one local-storage value.

import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { clock } from '@/base/clock'
import { markDirty } from '@/data/change-stamps'
import { localDateKey } from './active-days'

export const REFLECTION_KEY = 'notewarden:reflection:v1'
export const GOAL_MAX_LENGTH = 80
export const MAX_RATED_DAYS = 30
export const RATING_MIN = 1
export const RATING_MAX = 4

export interface WeeklyGoal {
  text: string
  setAt: number
}

export type Ratings = Record<string, number>

const DATE_KEY = /^\d{4}-\d{2}-\d{2}$/

export function normalizeGoal(value: unknown): WeeklyGoal | null {
  if (!value || typeof value !== 'object') return null
  const { text, setAt } = value as Record<string, unknown>
  if (typeof text !== 'string' || typeof setAt !== 'number' || !Number.isFinite(setAt)) return null
  return { text: text.slice(0, GOAL_MAX_LENGTH), setAt }
}

function clampRating(v: number): number {
  return Math.min(RATING_MAX, Math.max(RATING_MIN, Math.floor(v + 0.5)))
}

/** Valid dates only, values rounded into 1-4, the 30 latest dates in date order. */
export function normalizeRatings(value: unknown): Ratings {
  if (!value || typeof value !== 'object') return {}
  const kept = Object.entries(value as Record<string, unknown>)
    .filter((e): e is [string, number] => DATE_KEY.test(e[0]) && typeof e[1] === 'number' && Number.isFinite(e[1]))
    .sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0))
    .slice(-MAX_RATED_DAYS)
  const out: Ratings = {}
  for (const [day, v] of kept) out[day] = clampRating(v)
  return out
}

function loadStored(): { goal: WeeklyGoal | null; ratings: Ratings } {
  try {
    const raw = localStorage.getItem(REFLECTION_KEY)
    const v: unknown = raw === null ? null : JSON.parse(raw)
    const o = v && typeof v === 'object' ? (v as Record<string, unknown>) : {}
    return { goal: normalizeGoal(o.goal), ratings: normalizeRatings(o.ratings) }
  } catch {
    return { goal: null, ratings: {} }
  }
}

export const useReflectionStore = defineStore('reflection', () => {
  const stored = loadStored()
  const goal = ref<WeeklyGoal | null>(stored.goal)
  const ratings = ref<Ratings>(stored.ratings)
  // Today's rating follows the local date: refreshed by actions and by a slow tick.
  const today = ref(localDateKey())
  if (typeof setInterval === 'function') {
    setInterval(() => {
      const t = localDateKey()
      if (t !== today.value) today.value = t
    }, 60_000)
  }

  const todayRating = computed<number | null>(() => ratings.value[today.value] ?? null)
  const hasGoal = computed(() => goal.value !== null && goal.value.text.trim() !== '')

  function persist(): void {
    try {
      localStorage.setItem(REFLECTION_KEY, JSON.stringify({ goal: goal.value, ratings: ratings.value }))
    } catch {
      /* quota: the state in memory stays */
    }
    markDirty('reflection')
  }

  /** An empty text replaces an existing goal with an empty one: that clears it. */
  function setGoal(text: string): void {
    const t = String(text ?? '')
      .trim()
      .slice(0, GOAL_MAX_LENGTH)
    if (t === '' && goal.value === null) return
    goal.value = { text: t, setAt: clock.now() }
    persist()
  }

  function rate(value: number): void {
    if (typeof value !== 'number' || !Number.isFinite(value)) return
    today.value = localDateKey()
    ratings.value = normalizeRatings({ ...ratings.value, [today.value]: clampRating(value) })
    persist()
  }

  function applySynced(nextGoal: WeeklyGoal | null, nextRatings: Ratings): void {
    goal.value = nextGoal
    ratings.value = nextRatings
    persist()
  }

  return { goal, ratings, todayRating, hasGoal, setGoal, rate, applySynced }
})
