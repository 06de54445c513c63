import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { getDb, setSqlDriverForTesting } from '@/data/db'
import type { SqlValue } from '@/data/db'
import { brokenDriver, openTestDb } from '@/data/testing/sqlite-test-driver'
import type { TestDb } from '@/data/testing/sqlite-test-driver'
import { resetClock, seededRandom, setClockForTesting } from '@/base/clock'
import { DAY_MS, WEEK_MS, computeRetention, emptyRetention, useAnalyticsStore } from './analytics-store'
import type { RetentionAttempt } from './analytics-store'

const HOUR = 3_600_000
const NOW = Date.UTC(2026, 11, 15, 12, 0)
let t: TestDb
/** The values sent with each statement, in order. */
let sent: { query: string; values: SqlValue[] }[]

beforeEach(() => {
  setActivePinia(createPinia())
  setClockForTesting({ now: () => NOW })
  t = openTestDb()
  sent = []
  const inner = t.driver
  setSqlDriverForTesting({
    execute: (q, v) => inner.execute(q, v),
    select: (q, v) => {
      sent.push({ query: q, values: v })
      return inner.select(q, v)
    },
  })
})

afterEach(() => {
  setSqlDriverForTesting(null)
  resetClock()
  t.close()
})

const iso = (ms: number) => new Date(ms).toISOString()

function addSession(id: string, over: { mode?: string; type?: string; score?: number; date: string }): void {
  t.raw
    .prepare('INSERT INTO sessions (id, mode, type, score, accuracy, date) VALUES (?,?,?,?,?,?)')
    .run([id, over.mode ?? 'notes', over.type ?? 'train', over.score ?? 0, 0.8, over.date])
}

interface Row {
  session: string
  note: number
  clef?: string
  correct?: boolean
  firstTry?: boolean
  ms?: number
  display?: string | null
  date: string
}
let rowSeq = 0
function addAttempts(rows: Row[]): void {
  const stmt = t.raw.prepare(
    'INSERT INTO note_attempts (id, session_id, note, clef, correct, first_try, response_ms, date, display_mode) VALUES (?,?,?,?,?,?,?,?,?)',
  )
  for (const r of rows)
    stmt.run([
      `a${++rowSeq}`, r.session, r.note, r.clef ?? 'treble', r.correct === false ? 0 : 1, r.firstTry === false ? 0 : 1,
      r.ms ?? 500, r.date, r.display === undefined ? 'notation' : r.display,
    ])
}

describe('getNoteStats', () => {
  beforeEach(async () => {
    await getDb()
    addSession('s1', { mode: 'notes', date: iso(NOW - DAY_MS) })
    addSession('s2', { mode: 'graded-reading', date: iso(NOW) })
    const d1 = iso(NOW - DAY_MS)
    const d2 = iso(NOW)
    addAttempts([
      { session: 's1', note: 64, correct: true, ms: 800, date: d1 },
      { session: 's1', note: 64, correct: false, ms: 825, date: d1 }, // mean 812.5
      { session: 's1', note: 64, correct: false, ms: 812.5, date: d1, display: 'letter' },
      { session: 's1', note: 60, ms: 812, date: d1 },
      { session: 's1', note: 60, ms: 813, date: d1, display: null },
      { session: 's2', note: 60, ms: 812, date: d2, display: 'letter' },
      { session: 's2', note: 72, ms: 400, correct: false, date: d2 },
    ])
    sent.length = 0
  })

  it('groups by note in SQL, ascending, with the unrounded miss rate and the rounded mean time', async () => {
    const stats = await useAnalyticsStore().getNoteStats()
    expect(stats).toEqual([
      { note: 60, attempts: 3, correct: 3, missRate: 0, avgResponseMs: 812 }, // 812.33…
      { note: 64, attempts: 3, correct: 1, missRate: 1 - 1 / 3, avgResponseMs: 813 }, // 812.5 rounds up
      { note: 72, attempts: 1, correct: 0, missRate: 1, avgResponseMs: 400 },
    ])
    expect(sent).toEqual([
      {
        query:
          'SELECT na.note, COUNT(*) AS attempts, SUM(na.correct) AS correct, AVG(na.response_ms) AS avg_response_ms FROM note_attempts na GROUP BY na.note ORDER BY na.note',
        values: [],
      },
    ])
  })

  it.each([
    ['notes', undefined, [60, 64], ['notes']],
    [undefined, 'letter', [60, 64], ['letter']],
    ['notes', 'notation', [60, 64], ['notes', 'notation']],
    ['graded-reading', 'notation', [72], ['graded-reading', 'notation']],
    ['', '', [60, 64, 72], []],
  ])('mode %j and display %j bind their values in that order', async (mode, display, notes, values) => {
    const stats = await useAnalyticsStore().getNoteStats(mode, display)
    expect(stats.map((s) => s.note)).toEqual(notes)
    expect(sent[0].values).toEqual(values)
  })

  it('leaves rows without a display mode out of a display filter only', async () => {
    const [c4] = await useAnalyticsStore().getNoteStats(undefined, 'notation')
    expect(c4).toMatchObject({ note: 60, attempts: 1 })
  })
})

describe('getScoreHistory', () => {
  beforeEach(async () => {
    await getDb()
    addSession('e1', { type: 'exam', score: 900, mode: 'notes', date: iso(NOW - 3 * DAY_MS) })
    addSession('e2', { type: 'exam', score: 1200, mode: 'intervals', date: iso(NOW - 2 * DAY_MS) })
    addSession('e3', { type: 'exam', score: 0, mode: 'notes', date: iso(NOW - DAY_MS) })
    addSession('t1', { type: 'train', score: 500, mode: 'notes', date: iso(NOW) })
    addSession('p1', { type: 'score-practice', score: 700, mode: 'notes', date: iso(NOW) })
    addSession('e4', { type: 'exam', score: 1500, mode: 'notes', date: iso(NOW - HOUR) })
    sent.length = 0
  })

  it('lists exams that scored, newest first, as the rows come', async () => {
    const a = useAnalyticsStore()
    expect(await a.getScoreHistory()).toEqual([
      { date: iso(NOW - HOUR), score: 1500, mode: 'notes' },
      { date: iso(NOW - 2 * DAY_MS), score: 1200, mode: 'intervals' },
      { date: iso(NOW - 3 * DAY_MS), score: 900, mode: 'notes' },
    ])
    expect(sent[0].values).toEqual([30])
    expect((await a.getScoreHistory('notes', 1)).map((e) => e.score)).toEqual([1500])
    expect(sent[1].values).toEqual(['notes', 1])
  })
})

describe('getDailyActivity', () => {
  // SQLite's own 'now' decides the range, so the days are laid out around the real date.
  const dayKey = (daysAgo: number) => iso(Date.now() - daysAgo * DAY_MS).slice(0, 10)

  it('counts sessions per UTC day, today and the given number of days before it', async () => {
    await getDb()
    addSession('x1', { date: `${dayKey(99)}T23:59:59.999Z` })
    addSession('x2', { date: `${dayKey(98)}T00:00:00.000Z` })
    addSession('x3', { date: `${dayKey(98)}T12:00:00.000Z` })
    addSession('x4', { date: `${dayKey(31)}T12:00:00.000Z` })
    addSession('x5', { date: `${dayKey(0)}T00:00:00.000Z` })
    const a = useAnalyticsStore()
    expect(await a.getDailyActivity(98)).toEqual([
      { day: dayKey(98), count: 2 },
      { day: dayKey(31), count: 1 },
      { day: dayKey(0), count: 1 },
    ])
    expect(sent[sent.length - 1].values).toEqual([98])
    expect(await a.getDailyActivity()).toEqual([{ day: dayKey(0), count: 1 }])
    expect(sent[sent.length - 1].values).toEqual([30])
  })

  it('answers no days for a number of days that is not a whole non-negative number', async () => {
    const a = useAnalyticsStore()
    for (const bad of [-1, 2.5, Number.NaN, '7 days\') --' as unknown as number]) expect(await a.getDailyActivity(bad)).toEqual([])
  })
})

describe('failures', () => {
  it('answers empty results from an empty database and from one that cannot be opened', async () => {
    const a = useAnalyticsStore()
    const empty = async () => [await a.getNoteStats(), await a.getScoreHistory(), await a.getDailyActivity(), await a.getRetention()]
    expect(await empty()).toEqual([[], [], [], emptyRetention()])
    setSqlDriverForTesting(brokenDriver())
    expect(await empty()).toEqual([[], [], [], emptyRetention()])
  })
})

// ---- retention ----

const at = (ms: number, key: Partial<RetentionAttempt> & { sessionId: string }): RetentionAttempt => ({
  note: 64,
  clef: 'treble',
  displayMode: 'notation',
  firstTry: true,
  date: iso(ms),
  ...key,
})

describe('computeRetention', () => {
  const T0 = NOW - 10 * DAY_MS

  it.each([
    ['23 hours', 0, 0, 23 * HOUR],
    ['24 hours', 1, 0, DAY_MS],
    ['7 days', 1, 1, WEEK_MS],
  ])('a key met again after %s gives %i one-day and %i one-week samples', (_l: string, n24h: number, n7d: number, gap: number) => {
    const r = computeRetention([at(T0 - WEEK_MS, { sessionId: 'a' }), at(T0 - WEEK_MS + gap, { sessionId: 'b' })], NOW)
    expect({ n24h: r.n24h, n7d: r.n7d }).toEqual({ n24h, n7d })
  })

  it('measures the gap from the latest sighting, gives one sample per key and session, and keeps keys apart', () => {
    expect(
      computeRetention(
        [at(T0, { sessionId: 'A' }), at(T0 + 2 * HOUR, { sessionId: 'B' }), at(T0 + 25 * HOUR, { sessionId: 'C' })],
        NOW,
      ).n24h,
    ).toBe(0)
    const r = computeRetention(
      [
        at(T0, { sessionId: 'A' }),
        at(T0, { sessionId: 'A', clef: 'bass' }),
        at(T0 + 2 * DAY_MS, { sessionId: 'B', firstTry: false }),
        at(T0 + 2 * DAY_MS, { sessionId: 'B' }),
        at(T0 + 2 * DAY_MS, { sessionId: 'B', displayMode: 'letter' }),
        at(T0 + 2 * DAY_MS, { sessionId: 'B', clef: 'bass' }),
      ],
      NOW,
    )
    // Treble/notation and bass/notation each give one sample; letter is new.
    expect(r).toMatchObject({ n24h: 2, pct24h: 50 })
  })

  it('rounds percentages half up and keeps only weeks of at least three samples', () => {
    const series = (firsts: boolean[], start: number, base: number) =>
      firsts.flatMap((f, i) => [
        at(start - 2 * DAY_MS, { sessionId: `p${start}-${i}`, note: base + i }),
        at(start, { sessionId: `q${start}`, note: base + i, firstTry: f }),
      ])
    const ws = NOW - 90 * DAY_MS
    const r = computeRetention(
      [
        ...series([true, true, false], ws + HOUR, 30), // week 0: 67
        ...series([true, false], ws + WEEK_MS + HOUR, 40), // week 1: two samples, not drawn
        ...series([true, false, false, false, false, false, false, false], ws + 12 * WEEK_MS, 50), // week 12: 13
      ],
      NOW,
    )
    expect(r.weekly24h).toEqual([
      { week: iso(ws).slice(0, 10), pct: 67, n: 3 },
      { week: iso(ws + 12 * WEEK_MS).slice(0, 10), pct: 13, n: 8 },
    ])
    expect(r).toMatchObject({ n24h: 13, pct24h: 31 }) // 4 of 13, the small week included
  })

  it('counts a sample of 91 days ago nowhere, yet uses it as the previous sighting', () => {
    const r = computeRetention(
      [
        at(NOW - 100 * DAY_MS, { sessionId: 'a' }),
        at(NOW - 90 * DAY_MS - HOUR, { sessionId: 'b' }),
        at(NOW - 90 * DAY_MS + 22 * HOUR, { sessionId: 'c' }),
      ],
      NOW,
    )
    expect(r).toEqual(emptyRetention())
  })
})

describe('getRetention', () => {
  async function seedAttempts(list: RetentionAttempt[]): Promise<void> {
    await getDb()
    addAttempts(list.map((a) => ({ session: a.sessionId, note: a.note, clef: a.clef ?? undefined, display: a.displayMode, firstTry: a.firstTry, date: a.date })))
  }
  // What the store must agree with: every attempt, in the database's order, walked in the page.
  const reference = () =>
    computeRetention(
      (t.raw.prepare('SELECT note, clef, display_mode, first_try, date, session_id FROM note_attempts ORDER BY date, session_id, rowid').all() as {
        note: number; clef: string; display_mode: string | null; first_try: number; date: string; session_id: string
      }[]).map((r) => ({ note: r.note, clef: r.clef, displayMode: r.display_mode, firstTry: r.first_try !== 0, date: r.date, sessionId: r.session_id })),
      NOW,
    )

  it('aggregates in one statement with bound values and sends back only the weekly counts', async () => {
    await seedAttempts([
      at(NOW - 3 * DAY_MS, { sessionId: 'a' }),
      at(NOW - 2 * DAY_MS, { sessionId: 'b' }),
      at(NOW - 2 * DAY_MS, { sessionId: 'b', firstTry: false }),
      at(NOW - DAY_MS + 1, { sessionId: 'c' }),
      at(NOW - 9 * DAY_MS, { sessionId: 'd', note: 70, displayMode: null }),
      at(NOW - HOUR, { sessionId: 'e', note: 70, displayMode: null, firstTry: false }),
    ])
    sent.length = 0
    const r = await useAnalyticsStore().getRetention()
    expect(r).toEqual({ pct24h: 67, n24h: 3, pct7d: 0, n7d: 1, weekly24h: [{ week: iso(NOW - 6 * DAY_MS).slice(0, 10), pct: 67, n: 3 }] })
    expect(r).toEqual(reference())
    expect(sent).toHaveLength(1)
    expect(sent[0].query).not.toMatch(/\d{4}-\d{2}|604800000|\d{12}/)
  })

  it.each([1, 2, 3, 4, 5])('agrees with the walk over every attempt on a random history (seed %i)', async (s) => {
    const random = seededRandom(s)
    const list: RetentionAttempt[] = []
    // Sessions at whole hours and whole days apart, so gaps land on the one-day and
    // one-week boundaries; a few notes, clefs and displays so keys recur.
    for (let i = 0; i < 160; i++) {
      const when = NOW - Math.floor(random() * 120) * DAY_MS - Math.floor(random() * 3) * 12 * HOUR
      for (let k = 0; k < 1 + Math.floor(random() * 6); k++)
        list.push({
          note: 60 + Math.floor(random() * 4),
          clef: random() < 0.5 ? 'treble' : 'bass',
          displayMode: [null, 'notation', 'letter'][Math.floor(random() * 3)],
          firstTry: random() < 0.7,
          date: iso(when),
          sessionId: `r${i}`,
        })
    }
    await seedAttempts(list)
    const r = await useAnalyticsStore().getRetention()
    expect(r.n24h).toBeGreaterThan(20)
    expect(r).toEqual(reference())
  })
})
