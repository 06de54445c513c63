// Active days: the local calendar dates on which the player recorded anything, the
// last 30 of them, kept in local storage and synced as the "activity" section.

import { clock } from '@/base/clock'
import { markDirty } from '@/data/change-stamps'
import { getDb } from './db'
import { DAY_MS, utcDateKey } from './scoring'

export const ACTIVE_DAYS_KEY = 'notewarden:activeDays:v1'
export const ACTIVE_DAYS_BACKFILLED_KEY = 'notewarden:activeDays:backfilled:v1'
const MAX_ACTIVE_DAYS = 30
const DATE_KEY = /^\d{4}-\d{2}-\d{2}$/

function pad(n: number, width = 2): string {
  return String(n).padStart(width, '0')
}

/** The local calendar date as YYYY-MM-DD. */
export function localDateKey(date: Date | number = clock.now()): string {
  const d = typeof date === 'number' ? new Date(date) : date
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

export function normalizeActiveDays(list: unknown): string[] {
  if (!Array.isArray(list)) return []
  const days = new Set<string>()
  for (const v of list) if (typeof v === 'string' && DATE_KEY.test(v)) days.add(v)
  return Array.from(days).sort().slice(-MAX_ACTIVE_DAYS)
}

export function loadActiveDays(): string[] {
  try {
    const raw = localStorage.getItem(ACTIVE_DAYS_KEY)
    return raw === null ? [] : normalizeActiveDays(JSON.parse(raw))
  } catch {
    return []
  }
}

export function saveActiveDays(list: string[]): void {
  try {
    localStorage.setItem(ACTIVE_DAYS_KEY, JSON.stringify(list))
  } catch {
    /* quota or unavailable storage: the list is a convenience, not history */
  }
}

/** Replaces the list without marking it dirty (sync applies merged lists this way). */
export function setActiveDays(list: unknown): void {
  saveActiveDays(normalizeActiveDays(list))
}

export function markActiveToday(date: Date | number = clock.now()): void {
  const today = localDateKey(date)
  const days = loadActiveDays()
  if (days.includes(today)) return
  saveActiveDays(normalizeActiveDays([...days, today]))
  markDirty('activity')
}

/**
 * Fills the list once from the sessions of the last 30 days (UTC dates of the rows).
 * Any failure leaves the flag unset, so the next start tries again.
 */
export async function backfillActiveDays(): Promise<void> {
  try {
    if (localStorage.getItem(ACTIVE_DAYS_BACKFILLED_KEY) === '1') return
    const db = await getDb()
    const since = utcDateKey(clock.now() - 30 * DAY_MS)
    const rows = await db.select<{ day: string }>(
      'SELECT DISTINCT substr(date,1,10) AS day FROM sessions WHERE substr(date,1,10) >= ?',
      [since],
    )
    const stored = loadActiveDays()
    const merged = normalizeActiveDays([...stored, ...rows.map((r) => r.day)])
    if (merged.length !== stored.length) {
      saveActiveDays(merged)
      markDirty('activity')
    }
    localStorage.setItem(ACTIVE_DAYS_BACKFILLED_KEY, '1')
  } catch {
    /* silently: retried at the next start */
  }
}
