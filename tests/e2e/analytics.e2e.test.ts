// The analytics screen on the real program: first with an empty history, then over a small
// seeded one written into the program's database, whose insight cards, heat map, calendar,
// exam chart, first-try chart and retention figures are checked against what was seeded;
// the display filter and the mode chips change what is shown.
import path from 'node:path'
import BetterSqlite from 'better-sqlite3'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { skipOnboarding } from './page-actions'

const DAY = 86_400_000
const HOUR = 3_600_000
let run: AppRun

const bodyHas = (text: string) => run.page.evaluate((t) => document.body.innerText.includes(t), text)
const text = (sel: string) => run.page.$eval(sel, (e) => (e as HTMLElement).innerText.trim())

async function openAnalytics(): Promise<void> {
  await run.page.evaluate(() => {
    const a = [...document.querySelectorAll<HTMLAnchorElement>('nav a')].find((x) => x.textContent!.trim() === 'Home')
    a!.click()
  })
  await run.page.waitForFunction(() => location.pathname === '/')
  await run.page.click('nav a[href="/analytics"]')
  await run.page.waitForSelector('[data-screen="Analytics"]:not([data-loading])', { timeout: 10_000 })
}

interface Seeded {
  id: string
  mode: string
  type: string
  score: number
  accuracy: number
  daysAgo: number
  display?: string
  /** note, correct, firstTry, responseMs */
  attempts?: [number, boolean, boolean, number][]
}

// Keys met again after at least a day: four in s2 (7 days after s1, two right first time)
// and three in s5 (8 and 15 days later, two right first time): 7 samples, 4 first-try.
const HISTORY: Seeded[] = [
  { id: 's1', mode: 'notes', type: 'train', score: 0, accuracy: 0.7, daysAgo: 16, display: 'notation', attempts: [
    [60, true, true, 700], [60, true, true, 700],
    [62, true, true, 1500], [62, false, false, 1500], [62, false, false, 1500],
    [64, true, true, 900], [64, true, true, 900], [64, true, true, 900], [64, true, true, 900], [64, false, false, 900],
    [65, true, true, 600], [69, true, true, 600],
  ] },
  { id: 'e1', mode: 'notes', type: 'exam', score: 900, accuracy: 0.75, daysAgo: 12 },
  { id: 's2', mode: 'notes', type: 'train', score: 0, accuracy: 0.8, daysAgo: 9, display: 'notation', attempts: [
    [60, true, true, 700], [62, false, false, 1500], [65, true, true, 600], [69, false, false, 600],
  ] },
  { id: 'e2', mode: 'notes', type: 'exam', score: 1200, accuracy: 0.85, daysAgo: 3 },
  { id: 's3', mode: 'notes', type: 'train', score: 0, accuracy: 0.9, daysAgo: 2, display: 'letter', attempts: [
    [67, true, true, 2000], [67, true, true, 2000], [67, true, true, 2000],
  ] },
  { id: 's5', mode: 'notes', type: 'train', score: 0, accuracy: 0.6, daysAgo: 1, display: 'notation', attempts: [
    [60, true, true, 700], [62, true, true, 1500], [64, false, false, 900],
  ] },
  { id: 'e3', mode: 'intervals', type: 'exam', score: 6000, accuracy: 0.95, daysAgo: 1 },
  { id: 'e4', mode: 'intervals', type: 'exam', score: 0, accuracy: 0.1, daysAgo: 0 },
]

function seed(dbFile: string, now: number): void {
  const db = new BetterSqlite(dbFile)
  const session = db.prepare('INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,date,display_mode) VALUES (?,?,?,?,?,?,?,?)')
  const attempt = db.prepare(
    'INSERT INTO note_attempts (id,session_id,note,clef,correct,first_try,response_ms,date,display_mode) VALUES (?,?,?,?,?,?,?,?,?)',
  )
  let n = 0
  db.exec('BEGIN')
  {
    for (const [i, s] of HISTORY.entries()) {
      // An hour apart within a day, all in the past.
      const date = new Date(now - s.daysAgo * DAY - (HISTORY.length - i) * 60_000 - HOUR).toISOString()
      session.run([s.id, s.mode, s.type, s.score, s.accuracy, s.attempts?.length ?? 10, date, s.display ?? null])
      for (const [note, correct, firstTry, ms] of s.attempts ?? [])
        attempt.run([`a${++n}`, s.id, note, 'treble', correct ? 1 : 0, firstTry ? 1 : 0, ms, date, s.display ?? null])
    }
  }
  db.exec('COMMIT')
  db.close()
}

const keyColours = () =>
  run.page.$$eval('.note-heatmap .key', (keys) =>
    Object.fromEntries(
      keys
        .filter((k) => !['rgb(45, 45, 53)', 'rgb(25, 25, 32)'].includes((k as HTMLElement).style.background))
        .map((k) => [k.getAttribute('data-note'), (k as HTMLElement).style.background]),
    ),
  )
const GREEN = 'rgb(74, 222, 128)'
const YELLOW = 'rgb(250, 204, 21)'
const RED = 'rgb(248, 113, 113)'

const chart = (name: string) =>
  run.page.$eval(`[data-chart="${name}"]`, (e) => ({
    drawn: e.getAttribute('data-drawn'),
    points: Number(e.getAttribute('data-points')),
    lines: Number(e.getAttribute('data-lines')),
    canvas: !!e.querySelector('canvas'),
  }))

/**
 * How the chart `name` is drawn: whether its canvas is as wide as its box, and the grid lines
 * on the canvas: columns (rows) of the plot, inset 44 px left, 22 right, 18 top and 30 bottom,
 * that are lighter than the pixels 2 px to either side over most of their length. The series
 * and the area under it cross a grid line only in part, and tint it without hiding it.
 */
const chartGrid = (name: string) =>
  run.page.$eval(`[data-chart="${name}"]`, (e) => {
    const canvas = e.querySelector('canvas')!
    const scale = canvas.width / canvas.clientWidth
    const px = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data
    const light = (x: number, y: number) => {
      const i = (Math.round(y * scale) * canvas.width + Math.round(x * scale)) * 4
      return ((px[i] + px[i + 1] + px[i + 2]) * px[i + 3]) / 255
    }
    const W = canvas.clientWidth
    const H = canvas.clientHeight
    const span = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i)
    const mostly = (hits: boolean[]) => hits.filter(Boolean).length > hits.length / 2
    const ridge = (here: number, a: number, b: number) => here > a + 8 && here > b + 8
    // Runs of such columns (or rows) side by side count as one line.
    const lines = (hits: boolean[]) => hits.filter((hit, i) => hit && !hits[i - 1]).length
    return {
      fits: Math.abs(W - (e as HTMLElement).clientWidth) <= 1,
      vertical: lines(span(42, W - 20).map((x) => mostly(span(22, H - 32).map((y) => ridge(light(x, y), light(x - 2, y), light(x + 2, y)))))),
      horizontal: lines(span(16, H - 28).map((y) => mostly(span(48, W - 26).map((x) => ridge(light(x, y), light(x, y - 2), light(x, y + 2)))))),
    }
  })

describe('the analytics screen', () => {
  beforeAll(async () => {
    run = await launchApp({ width: 1400, height: 900 })
    await skipOnboarding(run.page)
    await run.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 20_000 })
  })
  afterAll(async () => {
    await run?.stop()
  })

  it('shows every empty text for a player without history', async () => {
    await openAnalytics()
    for (const t of [
      'Take an exam to earn a rank.',
      'No weak spots yet — keep playing.',
      '0 active days',
      'play today to start a streak',
      '0 active days · last 14 weeks',
      'No note data for this view yet — complete a Note Flashcards session.',
      'Not enough note data yet — needs a few attempts per note.',
      'No exam sessions yet.',
      'No sessions yet.',
      'Come back tomorrow — retention needs at least a day between sessions.',
    ])
      expect(await bodyHas(t), t).toBe(true)
    expect(await run.page.$$eval('.calendar .cell:not(.sample)', (c) => c.filter((x) => !x.classList.contains('level-0')).length)).toBe(0)
    expect(await run.page.$$('.chip')).toHaveLength(0)
  })

  it('measures a seeded history: cards, heat map, calendar, charts and retention', async () => {
    seed(path.join(run.configDir, 'notewarden.db'), Date.now())
    await run.page.reload()
    await run.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 20_000 })
    await openAnalytics()

    expect(await text('[data-card="strongest"] .main')).toBe('Interval Training')
    expect(await text('[data-card="strongest"] .meta')).toBe('Apprentice · 6,000 pts')
    expect(await text('[data-card="focus"] .main')).toBe('D4') // 3 of 5 missed
    expect(await text('[data-card="focus"] .meta')).toBe('60% miss rate')
    const streak = await run.page.evaluate(
      () => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('progress').currentStreak,
    )
    expect(streak).toBeGreaterThan(0)
    expect(await text('[data-card="momentum"] .main')).toBe(`${streak}-day streak`)

    expect(await keyColours()).toEqual({ 60: GREEN, 62: RED, 64: YELLOW, 65: GREEN, 67: GREEN, 69: RED })
    expect(await run.page.$$eval('.slow-row .name', (r) => r.map((e) => e.textContent))).toEqual(['G4', 'D4', 'E4', 'C4'])

    // The calendar shows the sessions of each seeded day.
    const perDay = new Map<string, number>()
    for (const s of HISTORY) {
      const day = new Date(Date.now() - s.daysAgo * DAY - HOUR).toISOString().slice(0, 10)
      perDay.set(day, (perDay.get(day) ?? 0) + 1)
    }
    const cells = await run.page.$$eval('.calendar .cell[data-day]', (c) =>
      c.filter((x) => Number(x.getAttribute('data-count')) > 0).map((x) => [x.getAttribute('data-day'), Number(x.getAttribute('data-count'))]),
    )
    expect(new Map(cells as [string, number][])).toEqual(perDay)
    expect(await text('[data-section="consistency"] .aside')).toBe(`${perDay.size} active days · last 14 weeks`)

    expect(await run.page.$$eval('.chip', (c) => c.map((e) => e.textContent!.trim()))).toEqual(['All', 'Interval Training', 'Note Flashcards'])
    await run.page.waitForSelector('[data-chart][data-drawn]')
    await run.page.waitForFunction(() => document.querySelectorAll('[data-chart]:not([data-drawn])').length === 0)
    expect(await chart('exam')).toEqual({ drawn: '1', points: 3, lines: 2, canvas: true })
    expect(await chart('first-try')).toMatchObject({ points: HISTORY.length, canvas: true })
    expect(await chart('retention')).toMatchObject({ points: 2, canvas: true })
    // Grid lines on both axes: one up from every point, and across at the value steps.
    for (const [name, points] of [['exam', 3], ['first-try', HISTORY.length], ['retention', 2]] as const)
      expect(await chartGrid(name), name).toEqual({ fits: true, vertical: points, horizontal: expect.any(Number) })
    for (const name of ['exam', 'first-try', 'retention']) expect((await chartGrid(name)).horizontal, name).toBeGreaterThanOrEqual(3)
    expect(await text('[data-tile="day"] .big')).toBe('57%') // 4 of 7
    expect(await text('[data-tile="day"] .small')).toBe('7 checks · 90d')
    expect(await text('[data-tile="week"] .big')).toBe('57%')
    await run.page.evaluate(() => document.fonts.ready.then(() => undefined))
    await new Promise((r) => setTimeout(r, 700)) // the sections' entrance
    await screenshot(run, 'analytics-1400x900')
    await run.page.$eval('.analytics', (e) => e.scrollTo(0, e.scrollHeight))
    await new Promise((r) => setTimeout(r, 200))
    await screenshot(run, 'analytics-charts-1400x900')
  })

  it('follows the display filter and the mode chips', async () => {
    await run.page.click('[data-filter="letter"]')
    await run.page.waitForFunction(() => document.querySelectorAll('.note-heatmap .key[style*="74, 222, 128"]').length === 1)
    expect(await keyColours()).toEqual({ 67: GREEN })
    expect(await run.page.$$eval('.slow-row .name', (r) => r.map((e) => e.textContent))).toEqual(['G4'])
    expect(await text('[data-card="focus"] .main')).toBe('D4') // the focus reads every display

    await run.page.click('[data-filter="notation"]')
    await run.page.waitForFunction(() => !document.querySelector('.note-heatmap .key[data-note="67"][style*="74, 222, 128"]'))
    expect(await keyColours()).toEqual({ 60: GREEN, 62: RED, 64: YELLOW, 65: GREEN, 69: RED })

    await run.page.click('.chip[data-mode="notes"]')
    await run.page.waitForFunction(() => document.querySelector('[data-chart="exam"]')?.getAttribute('data-points') === '2')
    expect(await chart('exam')).toMatchObject({ points: 2, lines: 1 })
    await run.page.click('.chip[data-mode="all"]')
    await run.page.waitForFunction(() => document.querySelector('[data-chart="exam"]')?.getAttribute('data-points') === '3')
  })

  it('fits the minimum window size: charts as wide as their boxes, grid lines and all, nothing scrolling sideways', async () => {
    await run.invoke('test:resize_window', { width: 900, height: 600 })
    await run.page.waitForFunction(() => innerWidth === 900)
    await new Promise((r) => setTimeout(r, 300))
    await screenshot(run, 'analytics-900x600')
    expect(await run.page.evaluate(() => document.scrollingElement!.scrollWidth <= innerWidth)).toBe(true)
    expect(await run.page.$eval('.analytics', (e) => e.scrollWidth <= e.clientWidth)).toBe(true)
    for (const [name, points] of [['exam', 3], ['first-try', HISTORY.length], ['retention', 2]] as const)
      expect(await chartGrid(name), name).toEqual({ fits: true, vertical: points, horizontal: expect.any(Number) })
    await run.invoke('test:resize_window', { width: 1400, height: 900 })
  })
})
