// Read-only questions about the player's history: how each note fares, how exam scores
// developed, on which days the player trained, and how well notes are remembered after a
// break. Every answer is aggregated by SQLite and read afresh on each call; only what a
// chart draws crosses the bridge. A failed read answers with the empty result.
import { defineStore } from 'pinia'
import { getDb } from '@/data/db'
import { clock } from '@/base/clock'

export interface NoteStat {
  note: number
  attempts: number
  correct: number
  /** 1 − correct / attempts, unrounded. */
  missRate: number
  avgResponseMs: number
}

export interface ScoreHistoryEntry {
  date: string
  score: number
  mode: string
}

export interface DailyActivityEntry {
  /** UTC calendar day, YYYY-MM-DD. */
  day: string
  count: number
}

export interface RetentionWeek {
  /** UTC date of the bucket's first instant, YYYY-MM-DD. */
  week: string
  pct: number
  n: number
}

export interface RetentionSummary {
  pct24h: number | null
  n24h: number
  pct7d: number | null
  n7d: number
  weekly24h: RetentionWeek[]
}

export interface RetentionAttempt {
  note: number
  clef: string | null
  displayMode: string | null
  firstTry: boolean
  date: string
  sessionId: string
}

export const DAY_MS = 86_400_000
export const WEEK_MS = 604_800_000
export const RETENTION_WINDOW_MS = 7_776_000_000
export const MIN_WEEKLY_SAMPLES = 3

export const emptyRetention = (): RetentionSummary => ({ pct24h: null, n24h: 0, pct7d: null, n7d: 0, weekly24h: [] })

/** Share of first-try samples as a whole percentage, halves upward; none for no samples. */
function percent(firstTries: number, n: number): number | null {
  return n > 0 ? Math.round((firstTries * 100) / n) : null
}

/**
 * Samples of the retention window counted per seven-day bucket from the window start
 * (bucket 0 starts at the window start). `n1`/`f1` count the one-day samples and their
 * first tries, `n7`/`f7` the one-week ones.
 */
export interface RetentionBucket {
  bucket: number
  n1: number
  f1: number
  n7: number
  f7: number
}

/** The summary from the per-bucket counts of the window that starts 90 days before `now`. */
export function summarizeRetention(buckets: readonly RetentionBucket[], now: number): RetentionSummary {
  const windowStart = now - RETENTION_WINDOW_MS
  let n1 = 0
  let f1 = 0
  let n7 = 0
  let f7 = 0
  const weekly24h: RetentionWeek[] = []
  for (const b of [...buckets].sort((x, y) => x.bucket - y.bucket)) {
    n1 += b.n1
    f1 += b.f1
    n7 += b.n7
    f7 += b.f7
    const start = windowStart + b.bucket * WEEK_MS
    if (start < now && b.n1 >= MIN_WEEKLY_SAMPLES)
      weekly24h.push({ week: new Date(start).toISOString().slice(0, 10), pct: percent(b.f1, b.n1)!, n: b.n1 })
  }
  return { pct24h: percent(f1, n1), n24h: n1, pct7d: percent(f7, n7), n7d: n7, weekly24h }
}

const keyOf = (a: RetentionAttempt) => `${a.note}|${a.clef ?? ''}|${a.displayMode ?? ''}`

/**
 * Retention from the whole attempt history, walked in date order. A key (note, clef,
 * display) met again in another session at least a day after its previous sighting gives
 * a one-day sample, at least a week after also a one-week sample; the sample is whether
 * that attempt was right first time. Only samples of the last 90 days count.
 */
export function computeRetention(attempts: readonly RetentionAttempt[], now: number = clock.now()): RetentionSummary {
  const sorted = attempts
    .map((a, i) => ({ a, i }))
    .sort((x, y) => (x.a.date < y.a.date ? -1 : x.a.date > y.a.date ? 1 : x.i - y.i))
  const lastAt = new Map<string, number>()
  const lastSession = new Map<string, string>()
  const windowStart = now - RETENTION_WINDOW_MS
  const buckets = new Map<number, RetentionBucket>()
  for (const { a } of sorted) {
    const key = keyOf(a)
    const t = Date.parse(a.date)
    const prevAt = lastAt.get(key)
    if (prevAt !== undefined && lastSession.get(key) !== a.sessionId) {
      const gap = t - prevAt
      if (gap >= DAY_MS && t >= windowStart) {
        const k = Math.floor((t - windowStart) / WEEK_MS)
        const b = buckets.get(k) ?? { bucket: k, n1: 0, f1: 0, n7: 0, f7: 0 }
        b.n1++
        if (a.firstTry) b.f1++
        if (gap >= WEEK_MS) {
          b.n7++
          if (a.firstTry) b.f7++
        }
        buckets.set(k, b)
      }
    }
    lastAt.set(key, t)
    lastSession.set(key, a.sessionId)
  }
  return summarizeRetention([...buckets.values()], now)
}

// ---- statements ----

const NOTE_STATS_SELECT =
  'SELECT na.note, COUNT(*) AS attempts, SUM(na.correct) AS correct, AVG(na.response_ms) AS avg_response_ms FROM note_attempts na'

export function noteStatsStatement(mode?: string, displayMode?: string): { query: string; values: string[] } {
  const conditions: string[] = []
  const values: string[] = []
  if (mode) {
    conditions.push('na.session_id IN (SELECT id FROM sessions WHERE mode = ?)')
    values.push(mode)
  }
  if (displayMode) {
    conditions.push('na.display_mode = ?')
    values.push(displayMode)
  }
  const where = conditions.length ? ` WHERE ${conditions.join(' AND ')}` : ''
  return { query: `${NOTE_STATS_SELECT}${where} GROUP BY na.note ORDER BY na.note`, values }
}

export function scoreHistoryStatement(mode: string | undefined, limit: number): { query: string; values: (string | number)[] } {
  const byMode = mode ? ' AND mode = ?' : ''
  return {
    query: `SELECT date, score, mode FROM sessions WHERE type = 'exam' AND score > 0${byMode} ORDER BY date DESC LIMIT ?`,
    values: mode ? [mode, limit] : [limit],
  }
}

// The number of days travels as a bound value inside the date modifier ('-30 days').
export const DAILY_ACTIVITY_QUERY =
  "SELECT substr(date,1,10) AS day, COUNT(*) AS count FROM sessions WHERE date >= date('now', '-' || ? || ' days') GROUP BY day ORDER BY day"

// Retention aggregated in SQLite, so the attempt history never crosses the bridge. Only
// attempts of the window can be samples, and of a session only the first attempt of each
// (note, clef, display) key: those are grouped first; each then looks up its key's
// previous sighting, the latest attempt before it (ties of equal dates ordered by
// session), through the recall index. Instants are epoch milliseconds. The window's upper
// bound lies after every date (a later one counts too); being two-sided, the range leads
// SQLite to read the window by the date index rather than every attempt.
export const RETENTION_QUERY = `WITH firsts AS (
  SELECT note, clef, display_mode, session_id, date, first_try, MIN(rowid)
  FROM note_attempts WHERE date >= ? AND date <= ?
  GROUP BY note, clef, display_mode, session_id
), seen AS MATERIALIZED (
  SELECT f.first_try, f.date, (
    SELECT p.date FROM note_attempts p
    WHERE p.note = f.note AND p.clef IS f.clef AND p.display_mode IS f.display_mode
      AND (p.date, p.session_id) < (f.date, f.session_id)
    ORDER BY p.date DESC, p.session_id DESC LIMIT 1
  ) AS prev
  FROM firsts f
), samples AS (
  SELECT first_try,
    ROUND((julianday(date) - 2440587.5) * 86400000.0) AS t,
    ROUND((julianday(date) - julianday(prev)) * 86400000.0) AS gap
  FROM seen WHERE prev IS NOT NULL
)
SELECT CAST((t - ?) / ? AS INTEGER) AS bucket,
  COUNT(*) AS n1, SUM(first_try <> 0) AS f1,
  SUM(gap >= ?) AS n7, SUM(gap >= ? AND first_try <> 0) AS f7
FROM samples WHERE gap >= ? AND t >= ?
GROUP BY bucket ORDER BY bucket`

const LAST_DATE = '9999-12-31T23:59:59.999Z'

export function retentionValues(now: number): (string | number)[] {
  const windowStart = now - RETENTION_WINDOW_MS
  return [new Date(windowStart).toISOString(), LAST_DATE, windowStart, WEEK_MS, WEEK_MS, WEEK_MS, DAY_MS, windowStart]
}

interface NoteStatRow {
  note: number
  attempts: number
  correct: number
  avg_response_ms: number
}

const num = (v: unknown) => {
  const n = Number(v)
  if (!Number.isFinite(n)) throw new TypeError('not a number')
  return n
}

export const useAnalyticsStore = defineStore('analytics', () => {
  async function getNoteStats(mode?: string, displayMode?: string): Promise<NoteStat[]> {
    try {
      const { query, values } = noteStatsStatement(mode, displayMode)
      const rows = await (await getDb()).select<NoteStatRow>(query, values)
      return rows.map((r) => {
        const attempts = num(r.attempts)
        const correct = num(r.correct)
        return {
          note: num(r.note),
          attempts,
          correct,
          missRate: 1 - correct / attempts,
          avgResponseMs: Math.round(num(r.avg_response_ms)),
        }
      })
    } catch {
      return []
    }
  }

  async function getScoreHistory(mode?: string, limit = 30): Promise<ScoreHistoryEntry[]> {
    try {
      const { query, values } = scoreHistoryStatement(mode, limit)
      return await (await getDb()).select<ScoreHistoryEntry>(query, values)
    } catch {
      return []
    }
  }

  async function getDailyActivity(days = 30): Promise<DailyActivityEntry[]> {
    // Only a whole number of days makes a date modifier SQLite understands.
    if (!Number.isInteger(days) || days < 0) return []
    try {
      return await (await getDb()).select<DailyActivityEntry>(DAILY_ACTIVITY_QUERY, [days])
    } catch {
      return []
    }
  }

  async function getRetention(): Promise<RetentionSummary> {
    try {
      const now = clock.now()
      const rows = await (await getDb()).select<RetentionBucket>(RETENTION_QUERY, retentionValues(now))
      return summarizeRetention(
        rows.map((r) => ({ bucket: num(r.bucket), n1: num(r.n1), f1: num(r.f1), n7: num(r.n7), f7: num(r.f7) })),
        now,
      )
    } catch {
      return emptyRetention()
    }
  }

  return { getNoteStats, getScoreHistory, getDailyActivity, getRetention }
})
