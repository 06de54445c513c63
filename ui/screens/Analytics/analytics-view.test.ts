import { describe, expect, it } from 'vitest'
import type { NoteStat } from './analytics-store'
import {
  HEAT,
  activityLevel,
  calendarGrid,
  examChartOption,
  focusNote,
  heatColor,
  heatKeys,
  modeChips,
  rankLines,
  slowestNotes,
  strongest,
} from './analytics-view'

const stat = (note: number, attempts: number, correct: number, avgResponseMs = 500): NoteStat => ({
  note, attempts, correct, missRate: 1 - correct / attempts, avgResponseMs,
})

describe('insights', () => {
  it('picks the best mode, the first one on a tie, with its rank', () => {
    expect(strongest({})).toBeNull()
    expect(strongest({ notes: 1600, intervals: 1600, chords: 900 })).toMatchObject({
      mode: 'notes', name: 'Note Flashcards', score: 1600, rank: { label: 'Apprentice' },
    })
  })

  it('chooses the focus among notes of three attempts or more, from a 5 % miss rate, lower note on a tie', () => {
    expect(focusNote([stat(60, 2, 0)])).toBeNull()
    expect(focusNote([stat(60, 100, 96)])).toBeNull() // 4 %
    expect(focusNote([stat(60, 100, 95), stat(61, 2, 0)])).toMatchObject({ name: 'C4', missPct: 5 })
    expect(focusNote([stat(66, 3, 1), stat(64, 3, 1), stat(70, 10, 9)])).toMatchObject({ name: 'E4', missPct: 67 })
  })

  it('lists the eight slowest notes of three attempts or more, lower note first on a tie', () => {
    const stats = [stat(50, 2, 2, 9000), ...Array.from({ length: 10 }, (_, i) => stat(60 + i, 3, 3, 1000 + (i % 5) * 100))]
    const { notes, scale } = slowestNotes(stats)
    expect(notes.map((s) => s.note)).toEqual([64, 69, 63, 68, 62, 67, 61, 66])
    expect(scale).toBe(1400)
    expect(slowestNotes([]).scale).toBe(1)
  })

  it('offers a chip per mode in order of first appearance, after "all"', () => {
    expect(modeChips([])).toEqual(['all'])
    expect(modeChips([{ mode: 'intervals' }, { mode: 'notes' }, { mode: 'intervals' }].map((e) => ({ ...e, date: '', score: 1 })))).toEqual([
      'all', 'intervals', 'notes',
    ])
  })
})

describe('exam chart', () => {
  it.each([
    [1200, [1500]],
    [400, []],
    [6000, [1500, 7000]],
  ])('a top score of %i draws rank lines at %j', (top, lines) => {
    expect(rankLines(top).map((r) => r.minScore)).toEqual(lines)
  })

  it('plots the history oldest first and lifts the axis above the highest rank line', () => {
    const option = examChartOption([
      { date: '2026-12-10T10:00:00.000Z', score: 1200, mode: 'notes' },
      { date: '2026-12-03T10:00:00.000Z', score: 800, mode: 'notes' },
    ])
    expect(option.xAxis.data).toEqual(['12-03', '12-10'])
    expect(option.series[0].data).toEqual([800, 1200])
    expect((option.series[0].markLine as { data: { yAxis: number }[] }).data.map((d) => d.yAxis)).toEqual([1500])
    expect(option.yAxis.max as number).toBeGreaterThanOrEqual(1500)
    expect(examChartOption([{ date: '2026-12-10', score: 300, mode: 'notes' }]).yAxis.max).toBeUndefined()
  })
})

describe('heat map', () => {
  it.each([
    [0.149, HEAT.strong],
    [0.15, HEAT.work],
    [0.399, HEAT.work],
    [0.4, HEAT.weak],
  ])('a miss rate of %f colours a key %s', (missRate, colour) => {
    expect(heatColor({ ...stat(60, 10, 5), missRate }, false)).toBe(colour)
  })

  it('greys keys without attempts and lays out C3 to C6 as 22 white and 15 black keys', () => {
    expect([heatColor(undefined, false), heatColor(undefined, true), heatColor(stat(61, 0, 0), true)]).toEqual([
      HEAT.none, HEAT.noneBlack, HEAT.noneBlack,
    ])
    const { keys, width } = heatKeys(48, 84)
    expect(width).toBe(528)
    expect(keys.filter((k) => k.black)).toHaveLength(15)
    expect(keys.slice(0, 3).map((k) => k.x)).toEqual([0, 16.5, 24])
  })
})

describe('activity calendar', () => {
  it.each([
    [0, 0], [1, 1], [2, 2], [3, 3], [4, 3], [5, 4], [40, 4], [-1, 0],
  ])('%i sessions give level %i', (count, level) => {
    expect(activityLevel(count)).toBe(level)
  })

  it('ends with the current week: on a Wednesday three future cells, on a Saturday none', () => {
    const wednesday = new Date(2026, 11, 16, 15, 0).getTime()
    const { columns } = calendarGrid([{ day: '2026-12-16', count: 3 }, { day: '2026-12-17', count: 9 }], 14, wednesday)
    expect(columns).toHaveLength(14)
    const last = columns[13]
    expect(last.map((c) => c.key)).toEqual(['2026-12-13', '2026-12-14', '2026-12-15', '2026-12-16', '2026-12-17', '2026-12-18', '2026-12-19'])
    expect(last.map((c) => c.future)).toEqual([false, false, false, false, true, true, true])
    expect(last[3]).toMatchObject({ count: 3, level: 3 })
    expect(last[4].count).toBe(0)
    expect(columns[0][0].key).toBe('2026-09-13')
    const saturday = calendarGrid([], 14, new Date(2026, 11, 19, 9, 0).getTime())
    expect(saturday.columns[13].some((c) => c.future)).toBe(false)
  })

  it('names each month above the column of its first Sunday, the leftmost only on its own first week', () => {
    // The grid of Wednesday 16 December 2026 starts on Sunday 13 September.
    const { months, columns } = calendarGrid([], 14, new Date(2026, 11, 16).getTime())
    const named = months.map((m, i) => (m ? `${m}:${columns[i][0].key}` : null)).filter(Boolean)
    expect(named).toEqual(['Oct:2026-10-04', 'Nov:2026-11-01', 'Dec:2026-12-06'])
    const fromFirstWeek = calendarGrid([], 14, new Date(2026, 11, 23).getTime()) // starts Sunday 20 Sep
    expect(fromFirstWeek.months[0]).toBeNull()
    const onFirst = calendarGrid([], 14, new Date(2026, 10, 25).getTime()) // starts Sunday 23 Aug
    expect(onFirst.columns[0][0].key).toBe('2026-08-23')
    expect(calendarGrid([], 14, new Date(2027, 0, 6).getTime()).months[0]).toBe('Oct') // starts Sunday 4 Oct
  })
})
