// The score as the player sees it, at 50, 90, 110 and 200 % and at the largest and the
// smallest window: every line of the drawing laid out for the zoom shown (the title and the
// first line included), no line running past the sheet's edge, the cursor on its beat and the
// loop bands on their bars; after a zoom click, a resize, a staff hidden, a theme switch, a
// return to the screen and a fresh opening, on a short score and on a large one whose lines
// are still being drawn. Every score's title and composer within the sheet, none of its texts
// above the music under 11 px, and a file's far too long title, subtitle, composer and
// lyricist, and a real one's long lyricist, set in lines of readable type at every zoom. The
// sheet as wide as the window, and the combo meter covering no note, no status line and no
// drawing progress. A wrong note on a chord of six: every note expected read in the bottom
// row, the score not moved.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, rendererMb, screenshot, type AppRun } from './harness'
import { clickText, connectMidiPort, installInkBoxes, skipOnboarding, tapNote } from './page-actions'
import { figures, watched } from './score-watch'
import { NOTE, head } from '../../ui/screens/Practice/score-display/fixtures/hostile-scores'
import { boundedLabel } from '../../ui/screens/Practice/score-display/sheet-labels'

const PINIA = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s"
const ZOOMS = [0.5, 0.9, 1.1, 2] as const
const pct = (zoom: number) => Math.round(zoom * 100)
const PORT = 'nw-score-layout'
const LONG_TITLE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures/scores/long-title.musicxml')
const LONG_LABELS = [
  'Grande Polonaise brillante précédée d’un Andante spianato, pour le piano avec accompagnement d’orchestre, Op. 22, here for the right hand alone',
  'Polonaise, in a movement named by a subtitle far longer than any line of any page it is drawn on',
  'Frédéric Chopin, in an arrangement written out by a committee of very patient editors',
  'No words at all, though a lyricist is named here at very great length all the same, for the sake of the line it shares',
]
const WIEGENLIED_LABELS = ['Fünf Lieder, Op.49', 'Wiegenlied, Op.49', 'Johannes Brahms', 'Traditional, from Des Knaben Wunderhorn, and Georg Scherer']

interface Box {
  left: number
  top: number
  right: number
  bottom: number
}

/**
 * What is wrong with the drawing as it stands, read off the page (empty when nothing is).
 * `lines`: "first" looks at the first line only (the rest may still be drawing), "all" at
 * every line. `bars`: bar indices whose loop band is shown and must lie on the bar.
 */
function layoutFaults(zoom: number, lines: 'first' | 'all', bars: number[]): string[] {
  const out: string[] = []
  const display = document.querySelector('.notation-display')!
  const sheet = display.querySelector('.canvas')!.getBoundingClientRect()
  const box = (el: Element) => el.getBoundingClientRect()
  const near = (a: number, b: number, tol: number) => Math.abs(a - b) <= tol
  const px = (n: number) => Math.round(n * 10) / 10
  // A bar's stave: its five lines, the first horizontal paths of its group.
  const staveOf = (bar: Element) => {
    const lines = [...bar.querySelectorAll(':scope > path')].map(box).filter((r) => r.width > 0 && r.height < 2).slice(0, 5)
    if (lines.length < 5) return null
    return { left: Math.min(...lines.map((r) => r.left)), right: Math.max(...lines.map((r) => r.right)), top: lines[0].top, bottom: lines[4].bottom, height: lines[4].bottom - lines[0].top }
  }
  const groups = [...display.querySelectorAll('g.staffline')]
  const staffLines = groups.map(box).filter((r) => r.width > 0)
  // Where each line's staves start and end (what reaches past them, a tie from the line
  // before for one, is cut off at the sheet's edge).
  const lineStaves = groups.map((g) => [...g.querySelectorAll('g.vf-measure')].map(staveOf).filter((r) => r !== null))
  const starts = lineStaves.map((l) => Math.min(...l.map((r) => r.left)))
  const ends = lineStaves.map((l) => Math.max(...l.map((r) => r.right)))
  if (staffLines.length === 0) return ['nothing drawn']
  const topOf = Math.min(...staffLines.map((r) => r.top))
  // The first line's staves: those level with the first one, and those joined to it below (the left hand).
  const firstTop = staffLines.find((r) => r.top === topOf)!
  const first = staffLines.filter((r) => near(r.left, firstTop.left, 1) && r.top < firstTop.bottom + 140 * zoom)
  // Laid out for the zoom: a five-line stave is 4 spaces of 10 px at 100 %.
  const staves = [...display.querySelectorAll('g.vf-measure')].map(staveOf).filter((r) => r !== null)
  const firstStave = staves.reduce((a, b) => (b.top < a.top || (b.top === a.top && b.left < a.left) ? b : a))
  for (const [name, r] of [['first', firstStave], ['last', staves[staves.length - 1]]] as const) {
    if (lines === 'first' && name === 'last') continue
    if (!near(r.height, 40 * zoom, 1.5)) out.push(`the ${name} stave is ${px(r.height)} px high, not ${40 * zoom}`)
  }
  // Within the sheet, and every line but the last as wide as the widest.
  const widest = Math.max(...ends)
  const lastTop = Math.max(...staffLines.map((r) => r.top))
  for (const [i, g] of groups.entries()) {
    const r = box(g)
    if (r.width === 0 || (lines === 'first' && !first.some((f) => f.top === r.top && f.left === r.left))) continue
    if (starts[i] < sheet.left - 1 || ends[i] > sheet.right + 1) out.push(`a line at y ${px(r.top - sheet.top)} runs ${px(starts[i] - sheet.left)}…${px(ends[i] - sheet.left)} on a sheet ${px(sheet.width)} wide`)
    if (r.top < lastTop - 200 * zoom && !near(ends[i], widest, 1.5)) out.push(`a line at y ${px(r.top - sheet.top)} ends at ${px(ends[i] - sheet.left)}, the others at ${px(widest - sheet.left)}`)
  }
  // The title, the composer and whatever else is written above the first line: within the
  // drawing, however long, and the texts sharing a line (the lyricist and the composer) clear
  // of each other.
  const heads = [...display.querySelectorAll('svg text')].map((t) => ({ text: t.textContent, r: box(t) })).filter(({ r }) => r.width > 0 && r.bottom <= firstTop.top)
  for (const [i, { text, r }] of heads.entries()) {
    if (r.left < sheet.left - 0.5 || r.right > sheet.right + 0.5 || r.top < sheet.top - 0.5)
      out.push(`"${text}" runs ${px(r.left - sheet.left)}…${px(r.right - sheet.left)}, from y ${px(r.top - sheet.top)}, on a sheet ${px(sheet.width)} wide`)
    for (const other of heads.slice(i + 1)) {
      const o = other.r
      const level = Math.abs(r.top + r.height / 2 - (o.top + o.height / 2)) < 0.3 * Math.min(r.height, o.height)
      if (level && Math.min(r.right, o.right) - Math.max(r.left, o.left) > 1) out.push(`"${text}" and "${other.text}" overlap`)
    }
  }
  // The cursor on its beat: over a notehead of its position, within the staves of its line.
  const cursor = display.querySelector('img')
  const cr = cursor && getComputedStyle(cursor).display !== 'none' ? box(cursor) : null
  if (!cr) out.push('no cursor')
  else {
    const heads = [...display.querySelectorAll('.vf-notehead')].map(box)
    const under = heads.filter((h) => h.left + h.width / 2 >= cr.left - 2 && h.left + h.width / 2 <= cr.right + 2 && h.bottom >= cr.top && h.top <= cr.bottom)
    if (under.length === 0) out.push(`no note under the cursor at x ${px(cr.left - sheet.left)}`)
    const own = staffLines.filter((r) => r.bottom >= cr.top && r.top <= cr.bottom)
    const staffTop = Math.min(...own.map((r) => r.top))
    const staffBottom = Math.max(...own.map((r) => r.bottom))
    if (own.length === 0 || cr.top > staffTop + 60 * zoom || cr.bottom < staffBottom - 60 * zoom)
      out.push(`the cursor spans ${px(cr.top - sheet.top)}…${px(cr.bottom - sheet.top)}, its line ${px(staffTop - sheet.top)}…${px(staffBottom - sheet.top)}`)
  }
  // Each loop band over its bar's staves.
  const score = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('score')
  for (const bar of bars) {
    const band = display.querySelector(`.band.loop[data-bar="${bar}"]`)
    if (!band) {
      out.push(`no loop band on bar index ${bar}`)
      continue
    }
    const b = box(band)
    const parts = [...display.querySelectorAll(`g.vf-measure[id="${score.measureNumbers[bar]}"]`)].map(staveOf).filter((r) => r !== null)
    const onIt = parts.filter((p) => p.bottom > b.top && p.top < b.bottom)
    if (onIt.length === 0) out.push(`the band of bar index ${bar} lies on none of its staves`)
    else {
      const left = Math.min(...onIt.map((p) => p.left))
      const right = Math.max(...onIt.map((p) => p.right))
      const top = Math.min(...onIt.map((p) => p.top))
      const bottom = Math.max(...onIt.map((p) => p.bottom))
      if (!near(b.left, left, 2) || !near(b.right, right, 2) || !near(b.top, top, 3) || !near(b.bottom, bottom, 3))
        out.push(`the band of bar index ${bar} is ${px(b.left)},${px(b.top)}–${px(b.right)},${px(b.bottom)}; its staves ${px(left)},${px(top)}–${px(right)},${px(bottom)}`)
    }
  }
  return out
}


/** The texts above the first line of music set in type under 11 px. */
function smallHeads(): string[] {
  const display = document.querySelector('.notation-display')!
  const top = Math.min(...[...display.querySelectorAll('g.staffline')].map((g) => g.getBoundingClientRect()).filter((r) => r.width > 0).map((r) => r.top))
  const px = (t: SVGTextElement) => parseFloat(getComputedStyle(t).fontSize) * (t.getScreenCTM()?.a ?? 1)
  return [...display.querySelectorAll<SVGTextElement>('svg text')]
    .filter((t) => t.getBoundingClientRect().bottom <= top && (t.textContent ?? '').trim() !== '' && px(t) < 10.95)
    .map((t) => `"${t.textContent}" in ${Math.round(px(t) * 10) / 10} px type`)
}

/**
 * What is wrong with the score's own texts (title, subtitle, composer, lyricist), `labels`,
 * as drawn: one missing or cut (its lines put together are not the whole), a line in type under
 * 11 px or past the sheet's sides, two lines' ink overlapping, or a line's ink reaching the music.
 */
function labelFaults(labels: string[]): string[] {
  const out: string[] = []
  const squash = (t: string) => t.replace(/\s+/g, '')
  const display = document.querySelector('.notation-display')!
  const sheet = display.querySelector('.canvas')!.getBoundingClientRect()
  const music = Math.min(...[...display.querySelectorAll('g.staffline')].map((g) => g.getBoundingClientRect()).filter((r) => r.width > 0).map((r) => r.top))
  const px = (t: SVGTextElement) => parseFloat(getComputedStyle(t).fontSize) * (t.getScreenCTM()?.a ?? 1)
  const round = (n: number) => Math.round(n * 10) / 10
  const texts = [...display.querySelectorAll<SVGTextElement>('svg text')].filter((t) => !t.closest('g.staffline') && (t.textContent ?? '').trim().length > 1)
  const inks: { text: string; r: DOMRect }[] = []
  for (const label of labels) {
    const own = texts.filter((t) => squash(label).includes(squash(t.textContent ?? '')))
    const drawn = own.map((t) => t.textContent ?? '')
    if (squash(drawn.join('')) !== squash(label)) out.push(`"${label}" drawn as ${JSON.stringify(drawn)}`)
    for (const t of own) {
      const r = (window as any).__inkBox(t) as DOMRect
      inks.push({ text: t.textContent ?? '', r })
      if (px(t) < 10.95) out.push(`"${t.textContent}" in ${round(px(t))} px type`)
      if (r.left < sheet.left - 0.5 || r.right > sheet.right + 0.5) out.push(`"${t.textContent}" runs ${round(r.left - sheet.left)}…${round(r.right - sheet.left)} on a sheet ${round(sheet.width)} wide`)
      if (r.bottom > music + 0.5) out.push(`"${t.textContent}" reaches ${round(r.bottom - music)} px into the music`)
    }
  }
  for (const [i, a] of inks.entries())
    for (const b of inks.slice(i + 1))
      if (Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left) > 0.5 && Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top) > 0.5) out.push(`"${a.text}" and "${b.text}" overlap`)
  return out
}

/** What of the status line in the bottom row is not read whole: a note expected cut or out of sight, type under 11 px. */
function statusFaults(names: string[]): string[] {
  const out: string[] = []
  const el = document.querySelector<HTMLElement>('[data-test="status"]')
  if (!el) return ['no status line']
  const box = el.getBoundingClientRect()
  const size = parseFloat(getComputedStyle(el).fontSize)
  if (size < 11) out.push(`set in ${size} px type`)
  const node = el.firstChild
  const text = node?.textContent ?? ''
  let from = text.indexOf('expected')
  if (!node || from < 0) return [`reads "${text}"`]
  for (const name of names) {
    const at = text.indexOf(name, from)
    if (at < 0) {
      out.push(`${name} is not in "${text}"`)
      continue
    }
    from = at + name.length
    const range = document.createRange()
    range.setStart(node, at)
    range.setEnd(node, at + name.length)
    const rects = [...range.getClientRects()]
    // A name's box is its type's, a little taller than the line it stands on: its middle is on a line shown.
    const seen = rects.length > 0 && rects.every((r) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && (r.top + r.bottom) / 2 > box.top && (r.top + r.bottom) / 2 < box.bottom && r.right <= innerWidth && r.bottom <= innerHeight)
    if (!seen) out.push(`${name} at ${rects.map((r) => [r.left, r.top, r.right, r.bottom].map(Math.round).join(',')).join(' ')}, the line showing ${[box.left, box.top, box.right, box.bottom].map(Math.round).join(',')}`)
  }
  return out
}

function session(run: AppRun) {
  const page = run.page
  const store = <T>(id: string, expr: string): Promise<T> =>
    page.evaluate(`(() => { const s = ${PINIA}.get('${id}'); const v = (${expr}); return v === undefined ? v : JSON.parse(JSON.stringify(v)) })()`) as Promise<T>
  // Toolbar buttons are pressed through the page: an achievement toast may stand over the toolbar's end.
  const tap = (selector: string) => page.$eval(selector, (el) => (el as HTMLElement).click())
  const s = {
    tap,
    score: <T>(expr: string) => store<T>('score', expr),
    settings: <T>(expr: string) => store<T>('settings', expr),
    /** Marks the drawing shown now, so that `redrawn` can wait for the next one. */
    mark: () => page.evaluate(() => document.querySelectorAll('.notation-display .canvas svg').forEach((el) => el.setAttribute('data-old', ''))),
    /** Waits for a drawing newer than the marked one: its first line, or the whole of it. */
    async redrawn(whole: boolean) {
      await page.waitForFunction(
        (whole: boolean) => {
          const d = document.querySelector('.notation-display')
          const svg = d?.querySelector('.canvas svg')
          return !!svg && !svg.hasAttribute('data-old') && d!.getAttribute(whole ? 'data-complete' : 'data-drawn') === 'yes'
        },
        { timeout: 60_000, polling: 50 },
        whole,
      )
    },
    async faults(zoom: number, lines: 'first' | 'all' = 'all', bars: number[] = []) {
      // The smooth scroll to the cursor settles first: boxes are read in one frame either way.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
      return page.evaluate(layoutFaults, zoom, lines, bars)
    },
    /** Clicks "Zoom in" or "Zoom out" until the zoom is `zoom`, each click drawing the score anew. */
    async zoomTo(zoom: number) {
      for (;;) {
        const now = await s.settings<number>('s.scoreZoom')
        if (Math.abs(now - zoom) < 0.01) return
        await s.mark()
        await tap(`button[title="${now < zoom ? 'Zoom in' : 'Zoom out'}"]`)
        await s.redrawn(false)
      }
    },
    async toLibrary() {
      await tap('[data-test="library"]')
      await page.waitForSelector('[data-screen="Practice"][data-view="library"] .cover:not([disabled])')
    },
    async open(id: string, whole: boolean) {
      await tap(`.cover[data-id="${id}"]`)
      await s.redrawn(whole)
    },
    async loop(from: number, to: number) {
      await store('score', `(s.setLoopBounds(${from}, ${to}), s.setLoopEnabled(true), 0)`)
      await page.waitForSelector(`.band.loop[data-bar="${from}"] ~ .band.loop[data-bar="${to}"]`)
    },
  }
  return s
}

describe.each([
  [1400, 900],
  [900, 600],
])('the score at every zoom, at %i × %i', (width, height) => {
  let run: AppRun
  let s: ReturnType<typeof session>
  const tag = `${width}x${height}`

  beforeAll(async () => {
    run = await launchApp({ width, height })
    await skipOnboarding(run.page)
    s = session(run)
    expect(await connectMidiPort(run, PORT)).toBeNull()
    await clickText(run.page, 'nav a', 'Practice')
    await run.page.waitForSelector('[data-screen="Practice"][data-view="library"] .cover:not([disabled])')
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('a short score: after a zoom click, a resize, a staff hidden, a theme switch, a return to the screen and a fresh opening', async () => {
    const MINUET = 'bach-minuet-a-minor-anh120'
    await s.open(MINUET, true)
    expect(await s.faults(1)).toEqual([])
    const bars = await s.score<number>('s.measureNumbers.length')
    const steps: [string, (zoom: number) => Promise<void>][] = [
      ['zoom click', (zoom) => s.zoomTo(zoom)],
      ['resize', async () => {
        // The window is at least 900 wide: the small one grows, the large one shrinks.
        await run.invoke('test:resize_window', { width: width > 900 ? width - 130 : width + 130, height })
        await s.redrawn(true)
        expect(await s.faults(await s.settings<number>('s.scoreZoom')), 'narrower').toEqual([])
        await s.mark()
        await run.invoke('test:resize_window', { width, height })
      }],
      ['staff hidden', () => s.score('(s.setStaffDisplay(s.staves[1].id, "hide"), 0)')],
      ['staff shown', () => s.score('(s.setStaffDisplay(s.staves[1].id, "show"), 0)')],
      ['theme switch', () => run.page.$eval('button[title="Light sheet"], button[title="Dark sheet"]', (b) => (b as HTMLElement).click())],
      ['return to the screen', async () => {
        await clickText(run.page, 'nav a', 'Train')
        await run.page.waitForSelector('[data-screen="Train"]')
        await clickText(run.page, 'nav a', 'Practice')
      }],
      ['fresh opening', async () => {
        await s.toLibrary()
        await s.open(MINUET, true)
      }],
    ]
    for (const zoom of ZOOMS) {
      for (const [step, act] of steps) {
        await s.mark()
        await act(zoom)
        await s.redrawn(true)
        // Looped from the first line's second bar to the last bar: the cursor goes to the loop's start.
        await s.loop(1, bars - 1)
        const faults = await s.faults(zoom, 'all', [1, bars - 1])
        if (faults.length > 0) await screenshot(run, `score-layout-${tag}-${pct(zoom)}-${step}`)
        expect(faults, `${pct(zoom)} % after the ${step}`).toEqual([])
        await s.score('(s.setLoopEnabled(false), 0)')
      }
      // While playing: the cursor moves on with the beats played and stays on its beat.
      for (let i = 0; i < 3; i++) {
        const at = await s.score<{ i: number; notes: number[] }>('({ i: s.cursorIndex, notes: s.currentBeat.notes })')
        for (const n of at.notes) tapNote(run, PORT, n)
        await run.page.waitForFunction(`${PINIA}.get('score').cursorIndex !== ${at.i}`, { timeout: 3000 })
      }
      await new Promise((r) => setTimeout(r, 600))
      expect(await s.faults(zoom), `${pct(zoom)} % while playing`).toEqual([])
      await s.tap('[data-test="restart"]')
      await screenshot(run, `score-layout-${tag}-minuet-${pct(zoom)}`)
    }
    await s.toLibrary()
  }, 240_000)

  it('the sheet is as wide as the window, and the combo meter covers no note, status line, figure, control or drawing progress, at 100 and 200 %', async () => {
    const covered = (drawing = false) =>
      run.page.evaluate((drawing: boolean) => {
        const meter = document.querySelector('.combo-meter')?.getBoundingClientRect()
        if (!meter) return ['no combo meter']
        if (drawing && !document.querySelector('[data-test="score-drawing"]')) return ['the drawing is over: no progress bar to look at']
        const view = document.querySelector('.sheet')!.getBoundingClientRect()
        const hit = (r: DOMRect) => Math.min(r.right, meter.right) - Math.max(r.left, meter.left) > 0.5 && Math.min(r.bottom, meter.bottom) - Math.max(r.top, meter.top) > 0.5
        const seen = (r: DOMRect) => r.bottom > view.top && r.top < view.bottom && r.right > view.left && r.left < view.right
        const out: string[] = []
        for (const el of document.querySelectorAll('.notation-display .vf-notehead')) {
          const r = el.getBoundingClientRect()
          if (r.width > 0 && seen(r) && hit(r)) out.push(`a note at ${Math.round(r.left)},${Math.round(r.top)}`)
        }
        if (hit(view)) out.push('the sheet')
        for (const sel of ['[data-test="status"]', '.toolbar', '[data-test="score-drawing"]']) {
          const el = document.querySelector(sel)
          if (el && hit(el.getBoundingClientRect())) out.push(sel)
        }
        // Nothing else of the bottom row under it: the run's figures, its buttons and fields.
        for (const el of document.querySelectorAll('.strip > *, .strip button, .strip input, button, input')) {
          const r = el.getBoundingClientRect()
          if (!el.closest('.combo-meter') && !el.contains(document.querySelector('.combo-meter')) && !el.matches('.flex') && r.width > 0 && hit(r))
            out.push(`${el.tagName.toLowerCase()}.${el.className} "${(el as HTMLElement).innerText?.trim().slice(0, 20)}"`)
        }
        if (meter.left < 0 || meter.right > innerWidth || meter.bottom > innerHeight) out.push('the meter runs off the window')
        return out
      }, drawing)
    // The sheet: the window's width less its own scroll bar, the drawing its width less the margins.
    const narrowed = () =>
      run.page.evaluate(() => {
        const sheet = document.querySelector<HTMLElement>('.sheet')!
        const r = sheet.getBoundingClientRect()
        const canvas = sheet.querySelector('.canvas')!.getBoundingClientRect()
        const pad = parseFloat(getComputedStyle(sheet).paddingLeft) + parseFloat(getComputedStyle(sheet).paddingRight)
        const out: string[] = []
        if (Math.abs(r.left) > 0.5 || Math.abs(r.right - innerWidth) > 0.5) out.push(`the sheet spans ${r.left}…${r.right} in a window ${innerWidth} wide`)
        if (Math.abs(canvas.width - (sheet.clientWidth - pad)) > 0.5) out.push(`the drawing is ${canvas.width} wide on a sheet ${sheet.clientWidth} wide`)
        return out
      })
    const playBeat = async () => {
      const notes = await s.score<number[]>('s.currentBeat.notes')
      for (const n of notes) tapNote(run, PORT, n)
      await run.page.waitForSelector('.combo-meter')
    }
    expect(await s.settings<boolean>('s.practiceCombo'), 'the combo meter is on').toBe(true)
    // A large score still being drawn: its progress bar and the meter side by side.
    await s.settings('(s.scoreZoom = 1, 0)')
    await s.mark()
    await s.tap('.cover[data-id="chopin-ballade-4"]')
    await s.redrawn(false)
    expect(await narrowed(), 'before the run').toEqual([])
    await playBeat()
    expect(await covered(true), 'while drawing').toEqual([])
    expect(await narrowed(), 'during the run, while drawing').toEqual([])
    await screenshot(run, `score-layout-${tag}-combo-drawing`)
    await s.redrawn(true)
    await s.toLibrary()
    for (const zoom of [1, 2]) {
      await s.settings(`(s.scoreZoom = ${zoom}, 0)`)
      await s.mark()
      await s.tap('.cover[data-id="bach-minuet-a-minor-anh120"]')
      await s.redrawn(true)
      await playBeat()
      expect(await narrowed(), `${pct(zoom)} %, during the run`).toEqual([])
      // From the top of the score to its end.
      for (const at of [0, 0.5, 1]) {
        await run.page.$eval('.sheet', (el, at) => el.scrollTo({ top: at * (el.scrollHeight - el.clientHeight), behavior: 'instant' }), at)
        await new Promise((r) => setTimeout(r, 250))
        expect(await covered(), `${pct(zoom)} %, scrolled to ${at * 100} %`).toEqual([])
      }
      await screenshot(run, `score-layout-${tag}-combo-${pct(zoom)}`)
      await s.toLibrary()
    }
  }, 120_000)

  it("every score's title and composer within the sheet at 200 %, and a title and composer far too long for one line, at every zoom", async () => {
    const ids = await run.page.$$eval('.cover[data-id]', (els) => els.map((e) => e.getAttribute('data-id')!))
    expect(ids.length).toBeGreaterThan(50)
    await s.settings('(s.scoreZoom = 2, 0)')
    const faults: string[] = []
    for (const id of ids) {
      await s.mark()
      await s.open(id, false)
      faults.push(...(await s.faults(2, 'first')).filter((f) => f.startsWith('"')).map((f) => `${id}: ${f}`))
      faults.push(...(await run.page.evaluate(smallHeads)).map((f) => `${id}: ${f}`))
      await s.toLibrary()
    }
    expect(faults).toEqual([])
    // A file of its own whose title and composer are each longer than any line.
    for (const zoom of ZOOMS) {
      await s.settings(`(s.scoreZoom = ${zoom}, 0)`)
      await s.mark()
      await (await run.page.waitForSelector('.library-view .score-loader input[type=file]'))!.uploadFile(LONG_TITLE)
      await s.redrawn(true)
      if (zoom === 2) {
        const texts = await run.page.$$eval('.notation-display svg text', (els) => els.map((e) => e.textContent))
        expect(texts.filter((t) => /Grande|Polonaise|spianato|orchestre/.test(t ?? '')).length, 'the title in more than one line').toBeGreaterThan(1)
      }
      // Its texts, that is: its first note lies below the stave, where the cursor does not reach.
      expect((await s.faults(zoom)).filter((f) => f.startsWith('"')), `${pct(zoom)} %`).toEqual([])
      await installInkBoxes(run.page)
      expect(await run.page.evaluate(labelFaults, LONG_LABELS), `${pct(zoom)} %`).toEqual([])
      await screenshot(run, `score-layout-${tag}-long-title-${pct(zoom)}`)
      await s.toLibrary()
    }
    // A real score whose lyricist is too long for its share of the line beside the composer.
    for (const zoom of [0.5, 1.1, 2]) {
      await s.settings(`(s.scoreZoom = ${zoom}, 0)`)
      await s.mark()
      await s.open('brahms-wiegenlied', true)
      await installInkBoxes(run.page)
      const faults = await run.page.evaluate(labelFaults, WIEGENLIED_LABELS)
      await screenshot(run, `score-layout-${tag}-wiegenlied-${pct(zoom)}`)
      expect(faults, `Wiegenlied at ${pct(zoom)} %`).toEqual([])
      await s.toLibrary()
    }
  }, 600_000)

  it('a title, subtitle and credits of one word thousands of characters long: opened, zoomed, resized, turned and returned to within 2.5 s of silence and 1.5 GB, each cut with an ellipsis in readable lines, whole in its tooltip', async () => {
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'nw-long-words-'))
    // One word each, of letters no other text of the file has, so each line drawn is known by its text.
    const word = (letters: string, n: number) => letters.repeat(Math.ceil(n / letters.length)).slice(0, n)
    // The texts above 16 bars of quarter notes.
    const scoreWith = ([work, movement, composer, lyricist]: string[]) =>
      `<?xml version="1.0" encoding="UTF-8"?><score-partwise version="3.1"><work><work-title>${work}</work-title></work>` +
      (movement ? `<movement-title>${movement}</movement-title>` : '') +
      `<identification>${composer ? `<creator type="composer">${composer}</creator>` : ''}${lyricist ? `<creator type="lyricist">${lyricist}</creator>` : ''}</identification>` +
      '<part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list><part id="P1">' +
      Array.from({ length: 16 }, (_, i) => `<measure number="${i + 1}">${i === 0 ? head() : ''}${NOTE.repeat(4)}</measure>`).join('') +
      '</part></score-partwise>'
    const FILES: [string, string[]][] = [
      ['title-2000', [word('Abcd', 2000)]],
      ['title-10000', [word('Abcd', 10_000)]],
      ['four-texts-3000', [word('Abcd', 3000), word('Efgh', 3000), word('Ijkl', 3000), word('Mnop', 3000)]],
      ['japanese-2000', [word('春の海ひねもすのたりのたりかな', 2000)]],
    ]
    const DRAWN = `!!document.querySelector('.notation-display[data-complete="yes"] .canvas svg:not([data-old])')`
    const took: string[] = []
    try {
      await s.settings('(s.scoreZoom = 0.9, 0)')
      for (const [name, labels] of FILES) {
        const file = path.join(tmp, `${name}.musicxml`)
        fs.writeFileSync(file, scoreWith(labels))
        const steps: [string, () => Promise<unknown>][] = [
          ['opened', async () => (await run.page.waitForSelector('.library-view .score-loader input[type=file]'))!.uploadFile(file)],
          ['zoomed to 200 %', () => s.zoomTo(2)],
          ['resized', () => run.invoke('test:resize_window', { width: width > 900 ? width - 130 : width + 130, height })],
          ['sheet turned', () => s.tap('button[title="Light sheet"], button[title="Dark sheet"]')],
          ['returned to', async () => {
            await clickText(run.page, 'nav a', 'Train')
            await run.page.waitForSelector('[data-screen="Train"]')
            await clickText(run.page, 'nav a', 'Practice')
          }],
        ]
        for (const [step, act] of steps) {
          await s.mark()
          const seen = await watched(run, async () => void (await act()), DRAWN, 60_000).catch((e: Error) => {
            throw new Error(`${name} ${step}: ${e.message} (renderer ${Math.round(rendererMb(run))} MB)`)
          })
          took.push(`${name} ${step}: ${figures(seen)}`)
          expect(seen.silence, `${name} ${step}: longest silence (${figures(seen)})`).toBeLessThan(2_500)
          expect(seen.peakMb, `${name} ${step}: renderer memory (${figures(seen)})`).toBeLessThan(1_536)
        }
        // At 200 %, in the window as it was: each text cut, in lines of readable type clear of each other and the music.
        await run.invoke('test:resize_window', { width, height })
        await s.mark()
        await s.redrawn(true)
        await installInkBoxes(run.page)
        const cut = labels.map((l) => boundedLabel(l))
        expect(await run.page.evaluate(labelFaults, cut), name).toEqual([])
        // Pointed at, the first line of each shows the whole text.
        const tips = await run.page.evaluate((cut: string[]) => {
          const lines = [...document.querySelectorAll<SVGTextElement>('.notation-display svg text')]
          return cut.map((text) => {
            const first = lines.find((t) => (t.textContent ?? '').length > 1 && text.startsWith(t.textContent ?? ''))
            if (!first) return `"${text.slice(0, 20)}…" not drawn`
            first.scrollIntoView({ block: 'center' })
            const r = first.getBoundingClientRect()
            return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('[title]')?.getAttribute('title') ?? 'no tooltip'
          })
        }, cut)
        expect(tips.map((t) => t.length), name).toEqual(labels.map((l) => l.length))
        expect(tips, name).toEqual(labels)
        await screenshot(run, `score-layout-${tag}-${name}`)
        await s.toLibrary()
        await s.settings('(s.scoreZoom = 0.9, 0)')
      }
    } finally {
      console.log(`long words above the music at ${tag}:\n  ${took.join('\n  ')}`)
      fs.rmSync(tmp, { recursive: true, force: true })
    }
  }, 600_000)

  it('a wrong note on a chord of six: every note expected read in the bottom row, and nothing above it moves', async () => {
    const CHORD = 446
    if (await run.page.$('[data-test="library"]')) await s.toLibrary()
    await s.settings('(s.scoreZoom = 1, s.scoreMode = "wait", s.practiceKeyboardCollapsed = false, 0)')
    await s.mark()
    await s.tap('.cover[data-id="chopin-ballade-4"]')
    await s.redrawn(true)
    const boxes = () =>
      run.page.evaluate(() => ['.sheet', '.strip', '.keyboard'].map((sel) => {
        const r = document.querySelector(sel)!.getBoundingClientRect()
        return `${sel} ${[r.left, r.top, r.right, r.bottom].map((n) => Math.round(n * 10) / 10).join(',')}`
      }))
    const before = await boxes()
    const expected = ['Ab3', 'C4', 'G4', 'Ab4', 'C5', 'F5']
    expect(await s.score<number[]>(`s.beats[${CHORD}].notes`)).toEqual([56, 60, 67, 68, 72, 77])
    // The cursor on the chord, and the run started by a note not in it.
    await s.score(`(s.cursorIndex = ${CHORD}, 0)`)
    tapNote(run, PORT, 57)
    await run.page.waitForFunction(() => document.querySelector('[data-test="status"]')?.textContent?.startsWith('✗ A3 — expected'), { timeout: 5000 })
    await run.page.waitForSelector('.combo-meter')
    await new Promise((r) => setTimeout(r, 300))
    const faults = await run.page.evaluate(statusFaults, expected)
    await screenshot(run, `score-layout-${tag}-six-note-status`)
    expect(faults, await run.page.$eval('[data-test="status"]', (e) => e.textContent)).toEqual([])
    expect(await boxes(), 'the run started and the long status').toEqual(before)
    await s.tap('[data-test="restart"]')
    await s.toLibrary()
  }, 120_000)

  it('a large score: its first line while the rest is drawn, then every line; opened at each zoom, after zoom clicks, a resize and a staff hidden', async () => {
    const BALLADE = 'chopin-ballade-4'
    let stillDrawing = 0
    /** The first line as soon as it is there, and every line once the whole is drawn, with its last bar's notes. */
    const check = async (zoom: number, what: string) => {
      await s.redrawn(false)
      const early = await s.faults(zoom, 'first')
      if (await run.page.$('.notation-display[data-complete="no"]')) stillDrawing++
      expect(early, `${pct(zoom)} % ${what}, first line`).toEqual([])
      await s.redrawn(true)
      const bars = await s.score<number>('s.measureNumbers.length')
      await s.loop(1, bars - 1)
      const faults = await s.faults(zoom, 'all', [1, bars - 1])
      if (faults.length > 0) await screenshot(run, `score-layout-${tag}-ballade-${pct(zoom)}-${what}`)
      expect(faults, `${pct(zoom)} % ${what}`).toEqual([])
      const last = await s.score<number>(`s.measureNumbers[${bars - 1}]`)
      expect(await run.page.$$eval(`.notation-display g.vf-measure[id="${last}"] .vf-notehead`, (els) => els.length), `${pct(zoom)} % ${what}, last bar`).toBeGreaterThan(0)
      await s.score('(s.setLoopEnabled(false), 0)')
    }
    for (const zoom of ZOOMS) {
      await s.settings(`(s.scoreZoom = ${zoom}, 0)`)
      await s.mark()
      await s.tap(`.cover[data-id="${BALLADE}"]`)
      await check(zoom, 'opened')
      if (zoom === 2) break
      await s.toLibrary()
    }
    await s.zoomTo(1.1)
    await check(1.1, 'after zoom clicks')
    await s.mark()
    await s.score('(s.setStaffDisplay(s.staves[1].id, "hide"), 0)')
    await check(1.1, 'staff hidden')
    await s.zoomTo(0.9)
    await s.mark()
    await run.invoke('test:resize_window', { width: width > 900 ? width - 130 : width + 130, height })
    await check(0.9, 'resized')
    await s.mark()
    await run.invoke('test:resize_window', { width, height })
    await check(0.9, 'resized back')
    await screenshot(run, `score-layout-${tag}-ballade`)
    // The first lines were checked at least once while the rest was still being drawn.
    expect(stillDrawing).toBeGreaterThan(0)
    await s.score('(s.setStaffDisplay(s.staves[1].id, "show"), 0)')
    await s.toLibrary()
  }, 300_000)
})
