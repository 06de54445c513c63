import { describe, expect, it } from 'vitest'
import type { NoteStat } from '@/screens/Analytics/analytics-store'
import { DASHBOARD_TIPS, dashboardFocusNote, dayOfYear, formatTimeAgo, streakDots, tipIndex } from './dashboard-logic'

const stat = (note: number, attempts: number, correct: number): NoteStat => ({
  note, attempts, correct, missRate: 1 - correct / attempts, avgResponseMs: 900,
})

describe('focus note', () => {
  it('needs three attempts, takes the lower note on a tie and names a pool by key colour', () => {
    expect(dashboardFocusNote([stat(60, 2, 0)])).toBeNull()
    expect(dashboardFocusNote([stat(64, 3, 2)])).toMatchObject({ name: 'E4', pool: 'Natural notes' })
    expect(Math.round(dashboardFocusNote([stat(64, 3, 2)])!.missRate * 100)).toBe(33)
    expect(dashboardFocusNote([stat(61, 4, 2), stat(66, 4, 2), stat(59, 2, 0)])).toMatchObject({
      note: 61, name: 'C#4', pool: 'G Major or Chromatic',
    })
  })

  it('shows none below a 10 % miss rate as computed: 9 of 10 right is just under it', () => {
    expect(dashboardFocusNote([stat(60, 10, 9)])).toBeNull()
    expect(dashboardFocusNote([stat(60, 10, 8)])).toMatchObject({ name: 'C4' })
  })
})

describe('tip of the day', () => {
  it.each([
    [new Date(2026, 0, 1, 9, 0), 1, 'Middle C is your anchor'],
    [new Date(2026, 0, 10, 23, 0), 0, 'Treble = right hand'],
    [new Date(2026, 11, 31, 12, 0), 5, 'Train before you Exam'],
  ])('%s shows the tip at index %i', (date, index, title) => {
    expect(tipIndex(dayOfYear(date.getTime()))).toBe(index)
    expect(DASHBOARD_TIPS[index].title).toBe(title)
  })

  it('counts 1 on 1 January and 365 on 31 December of a common year', () => {
    expect(dayOfYear(new Date(2026, 0, 1, 0, 0).getTime())).toBe(1)
    expect(dayOfYear(new Date(2026, 11, 31, 0, 1).getTime())).toBe(365)
    expect(dayOfYear(new Date(2028, 11, 31, 0, 1).getTime())).toBe(366)
  })
})

describe('time ago', () => {
  const now = Date.UTC(2026, 11, 14, 12)
  it.each([
    [59_000, 'just now'],
    [5 * 60_000, '5m ago'],
    [60 * 60_000, '1h ago'],
    [24 * 3_600_000, '1d ago'],
    [-60_000, 'just now'],
  ])('%i ms ago reads %s', (ago, text) => {
    expect(formatTimeAgo(new Date(now - ago).toISOString(), now)).toBe(text)
  })
  it('gives empty text for an empty date', () => expect(formatTimeAgo('', now)).toBe(''))
})

describe('streak dots', () => {
  it('lights the UTC days of the last seven local days that have a session, oldest first', () => {
    // 21:00 on 14 December in New York is already the 15th in UTC: each dot's key is a UTC date.
    const now = new Date(2026, 11, 14, 21, 0).getTime()
    const dots = streakDots([{ date: '2026-12-15T01:00:00.000Z' }, { date: '2026-12-12T10:00:00.000Z' }, { date: '2026-12-01T10:00:00.000Z' }], now)
    expect(dots).toEqual([false, false, false, true, false, false, true]) // 9 … 15 December (UTC)
  })
})
