// What the analytics screen derives from its reads, as plain functions: the insight
// cards, the slowest notes, the exam chart's mode chips and rank lines, the heat map's
// colours and the activity calendar's grid, and the three charts' settings.
import { RANKS, rankForScore } from '@/data/scoring'
import type { Rank } from '@/data/scoring'
import { ACCENT_COLOR } from '@/base/constants'
import { noteName } from '@/theory/note-names'
import { modeName } from '@/training/catalogue'
import type { DailyActivityEntry, NoteStat, RetentionWeek, ScoreHistoryEntry } from './analytics-store'

export type DisplayFilter = 'all' | 'notation' | 'letter'
export const DISPLAY_FILTERS: readonly { id: DisplayFilter; label: string }[] = [
  { id: 'all', label: 'All' },
  { id: 'notation', label: 'Staff' },
  { id: 'letter', label: 'Letter' },
]

/** Attempts a note needs before it can be the focus or among the slowest. */
export const MIN_ATTEMPTS = 3
export const SLOWEST_COUNT = 8

export interface Strongest {
  mode: string
  name: string
  score: number
  rank: Rank
}

/** The mode with the best exam score; the first one listed wins a tie. */
export function strongest(personalBests: Readonly<Record<string, number>>): Strongest | null {
  let best: [string, number] | null = null
  for (const [mode, score] of Object.entries(personalBests)) if (!best || score > best[1]) best = [mode, score]
  if (!best) return null
  return { mode: best[0], name: modeName(best[0]), score: best[1], rank: rankForScore(best[1]) }
}

/** The most-missed note of at least three attempts; none below a 5 % miss rate. */
export function focusNote(stats: readonly NoteStat[]): { name: string; missPct: number; stat: NoteStat } | null {
  let worst: NoteStat | null = null
  for (const s of stats) {
    if (s.attempts < MIN_ATTEMPTS) continue
    if (!worst || s.missRate > worst.missRate || (s.missRate === worst.missRate && s.note < worst.note)) worst = s
  }
  if (!worst || worst.missRate < 0.05) return null
  return { name: noteName(worst.note), missPct: Math.round(worst.missRate * 100), stat: worst }
}

export function slowestNotes(stats: readonly NoteStat[]): { notes: NoteStat[]; scale: number } {
  const notes = stats
    .filter((s) => s.attempts >= MIN_ATTEMPTS)
    .sort((a, b) => b.avgResponseMs - a.avgResponseMs || a.note - b.note)
    .slice(0, SLOWEST_COUNT)
  return { notes, scale: Math.max(1, ...notes.map((s) => s.avgResponseMs)) }
}

export const activeDayCount = (activity: readonly DailyActivityEntry[]) => activity.filter((d) => d.count > 0).length

/** "all", then each mode of the history where it first occurs (newest exam first). */
export function modeChips(history: readonly ScoreHistoryEntry[]): string[] {
  return ['all', ...new Set(history.map((e) => e.mode))]
}

export function filterHistory(history: readonly ScoreHistoryEntry[], mode: string): ScoreHistoryEntry[] {
  return mode === 'all' ? [...history] : history.filter((e) => e.mode === mode)
}

/** Ranks drawn as lines over an exam history whose best score is `top`. */
export function rankLines(top: number): Rank[] {
  const limit = Math.max(1.3 * top, 600)
  return RANKS.filter((r) => r.minScore > 0 && r.minScore <= limit)
}

// ---- heat map ----

export const HEAT = { none: '#2d2d35', noneBlack: '#191920', strong: '#4ade80', work: '#facc15', weak: '#f87171' }
const BLACK_PCS = new Set([1, 3, 6, 8, 10])
export const isBlackKey = (note: number) => BLACK_PCS.has(((note % 12) + 12) % 12)

export function heatColor(stat: NoteStat | undefined, black: boolean): string {
  if (!stat || stat.attempts === 0) return black ? HEAT.noneBlack : HEAT.none
  if (stat.missRate < 0.15) return HEAT.strong
  if (stat.missRate < 0.4) return HEAT.work
  return HEAT.weak
}

export function heatTitle(note: number, stat: NoteStat | undefined): string {
  const name = noteName(note)
  if (!stat) return `${name} — No attempts`
  return `${name} — ${stat.attempts} attempts · ${Math.round((1 - stat.missRate) * 100)}% accuracy · avg ${stat.avgResponseMs}ms`
}

export interface HeatKey {
  note: number
  black: boolean
  /** Left edge in px. */
  x: number
}

export const WHITE_KEY_STEP = 24

export function heatKeys(startNote: number, endNote: number): { keys: HeatKey[]; width: number } {
  const keys: HeatKey[] = []
  let whites = 0
  for (let n = startNote; n <= endNote; n++) {
    const black = isBlackKey(n)
    keys.push({ note: n, black, x: black ? WHITE_KEY_STEP * whites - 7.5 : WHITE_KEY_STEP * whites })
    if (!black) whites++
  }
  return { keys, width: WHITE_KEY_STEP * whites }
}

// ---- activity calendar ----

export interface CalendarCell {
  key: string
  count: number
  level: number
  future: boolean
  date: Date
  label: string
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']

export function activityLevel(count: number): number {
  if (count <= 0) return 0
  if (count === 1) return 1
  if (count === 2) return 2
  if (count <= 4) return 3
  return 4
}

const pad = (n: number) => String(n).padStart(2, '0')
export const localDateKey = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`

/**
 * Columns of weeks, Sunday to Saturday, ending with the week of `now` (local dates). The
 * counts are those of the UTC days that bear each cell's date.
 */
export function calendarGrid(
  data: readonly DailyActivityEntry[],
  weeks: number,
  now: number,
): { columns: CalendarCell[][]; months: (string | null)[] } {
  const counts = new Map(data.map((d) => [d.day, d.count]))
  const today = new Date(now)
  today.setHours(0, 0, 0, 0)
  const first = new Date(today)
  first.setDate(today.getDate() + (6 - today.getDay()) - (7 * weeks - 1))
  const columns: CalendarCell[][] = []
  const months: (string | null)[] = []
  let lastMonth = -1
  for (let w = 0; w < weeks; w++) {
    const column: CalendarCell[] = []
    for (let d = 0; d < 7; d++) {
      // Calendar arithmetic on the local date, so a change of clocks moves no cell.
      const date = new Date(first.getFullYear(), first.getMonth(), first.getDate() + w * 7 + d)
      const key = localDateKey(date)
      const future = date.getTime() > today.getTime()
      const count = future ? 0 : (counts.get(key) ?? 0)
      column.push({
        key,
        count,
        level: activityLevel(count),
        future,
        date,
        label: date.toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' }),
      })
    }
    const sunday = column[0].date
    if (sunday.getDate() <= 7 && sunday.getMonth() !== lastMonth) {
      months.push(MONTHS[sunday.getMonth()])
      lastMonth = sunday.getMonth()
    } else months.push(null)
    columns.push(column)
  }
  return { columns, months }
}

export const cellTitle = (c: CalendarCell) => `${c.count} session${c.count === 1 ? '' : 's'} · ${c.label}`

// ---- charts ----

export interface ChartSeriesStyle {
  color: string
  symbolSize: number
  glow: string
  glowBlur: number
  area: string
}

export const EXAM_STYLE: ChartSeriesStyle = { color: ACCENT_COLOR, symbolSize: 6, glow: 'rgba(139,92,246,0.55)', glowBlur: 14, area: 'rgba(139,92,246,0.34)' }
export const FIRST_TRY_STYLE: ChartSeriesStyle = { color: '#34d399', symbolSize: 5, glow: 'rgba(52,211,153,0.5)', glowBlur: 12, area: 'rgba(52,211,153,0.22)' }
export const RETENTION_STYLE: ChartSeriesStyle = { color: '#a78bfa', symbolSize: 5, glow: 'rgba(167,139,250,0.5)', glowBlur: 12, area: 'rgba(167,139,250,0.2)' }

const monthDay = (date: string) => date.slice(5, 10)
const grouped = (n: number) => n.toLocaleString()

interface TooltipParam {
  name: string
  value: number
  dataIndex: number
}

function baseOption(labels: string[], values: number[], style: ChartSeriesStyle, tooltip: (p: TooltipParam) => string) {
  const axisCommon = {
    axisLine: { show: false },
    axisTick: { show: false },
    // Shown on both axes: the category axis hides its grid lines unless told.
    splitLine: { show: true, lineStyle: { color: '#202024' } },
    axisLabel: { color: '#71717a', fontSize: 11 },
  }
  return {
    backgroundColor: 'transparent',
    animation: false,
    grid: { left: 44, right: 22, top: 18, bottom: 30 },
    xAxis: { type: 'category', boundaryGap: false, data: labels, ...axisCommon },
    yAxis: { type: 'value', ...axisCommon } as Record<string, unknown>,
    tooltip: {
      trigger: 'axis',
      backgroundColor: '#15151a',
      borderColor: '#3f3f46',
      textStyle: { color: '#e4e4e7', fontSize: 12 },
      padding: [8, 12],
      formatter: (params: TooltipParam | TooltipParam[]) => tooltip(Array.isArray(params) ? params[0] : params),
    },
    series: [
      {
        type: 'line',
        data: values,
        smooth: 0.35,
        smoothMonotone: 'x',
        symbol: 'circle',
        symbolSize: style.symbolSize,
        lineStyle: { width: 2.5, color: style.color, shadowColor: style.glow, shadowBlur: style.glowBlur },
        itemStyle: { color: style.color, borderColor: '#0c0c0f', borderWidth: 1.5 },
        areaStyle: {
          color: {
            type: 'linear', x: 0, y: 0, x2: 0, y2: 1,
            colorStops: [{ offset: 0, color: style.area }, { offset: 1, color: 'rgba(0,0,0,0)' }],
          },
        },
      } as Record<string, unknown>,
    ],
  }
}

const valueLine = (color: string, label: string, value: string, rest = '') =>
  `${label}<br/><b style="color:${color}">${value}</b>${rest}`

/** Rounds an axis top up to a readable step. */
export function niceCeil(x: number): number {
  if (!(x > 0)) return 1
  const half = 10 ** Math.floor(Math.log10(x)) / 2
  return Math.ceil(x / half) * half
}

export function examChartOption(history: readonly ScoreHistoryEntry[]) {
  const points = [...history].reverse()
  const top = Math.max(0, ...history.map((e) => e.score))
  const lines = rankLines(top)
  const option = baseOption(
    points.map((e) => monthDay(e.date)),
    points.map((e) => e.score),
    EXAM_STYLE,
    (p) => valueLine(EXAM_STYLE.color, p.name, `${grouped(p.value)} pts`),
  )
  if (lines.length) {
    // The automatic range follows the data only, so a threshold above it would be cut off.
    option.yAxis.max = niceCeil(Math.max(top, lines[lines.length - 1].minScore) * 1.08)
    option.series[0].markLine = {
      silent: true,
      symbol: ['none', 'none'],
      data: lines.map((r) => ({
        yAxis: r.minScore,
        name: r.label,
        lineStyle: { type: 'dashed', width: 1, color: r.color },
        label: { formatter: r.label, position: 'insideEndTop', color: r.color, fontSize: 10 },
      })),
    }
  }
  return option
}

export function firstTryChartOption(sessions: readonly { accuracy: number; date: string }[]) {
  const points = [...sessions].reverse()
  const option = baseOption(
    points.map((s) => monthDay(s.date)),
    points.map((s) => s.accuracy),
    FIRST_TRY_STYLE,
    (p) => valueLine(FIRST_TRY_STYLE.color, p.name, `${Math.round(p.value * 100)}% first-try`),
  )
  Object.assign(option.yAxis, { min: 0, max: 1, axisLabel: { ...(option.yAxis.axisLabel as object), formatter: (v: number) => `${Math.round(v * 100)}%` } })
  return option
}

export function retentionChartOption(weeks: readonly RetentionWeek[]) {
  const option = baseOption(
    weeks.map((w) => monthDay(w.week)),
    weeks.map((w) => w.pct),
    RETENTION_STYLE,
    (p) => valueLine(RETENTION_STYLE.color, `week of ${p.name}`, `${p.value}% kept`, ` · ${weeks[p.dataIndex]?.n ?? 0} checks`),
  )
  Object.assign(option.yAxis, { min: 0, max: 100, axisLabel: { ...(option.yAxis.axisLabel as object), formatter: (v: number) => `${v}%` } })
  return option
}
