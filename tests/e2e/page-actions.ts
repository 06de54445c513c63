// What most end-to-end files do to the running program before and between their checks:
// click by visible text, pass the first-run onboarding, open a virtual MIDI port and hand
// it to the page's midi store, play notes into it, reach a Pinia store, and read the
// database beside the program with the sqlite3 tool, find the page's renderer processes and
// ask a page that is coming back from its renderer's death; and the faults of the held-notes
// panel and the keyboard with given keys held.
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import type { Page } from 'puppeteer-core'
import { expect } from 'vitest'
import { screenshot, type AppRun } from './harness'

/** Clicks the first `selector` whose text is `label` (any `selector` without one); false when none is there. */
export function tryClickText(page: Page, selector: string, label?: string): Promise<boolean> {
  return page.evaluate(
    (sel: string, t: string | null) => {
      const el = [...document.querySelectorAll<HTMLElement>(sel)].find((e) => t === null || e.innerText.trim() === t)
      el?.click()
      return !!el
    },
    selector,
    label ?? null,
  )
}

/** Clicks the first `selector` whose text is `label`; fails the test when there is none. */
export async function clickText(page: Page, selector: string, label: string): Promise<void> {
  expect(await tryClickText(page, selector, label), `${selector} "${label}"`).toBe(true)
}

/** Waits for the first-run screen and skips it. */
export async function skipOnboarding(page: Page): Promise<void> {
  await page.waitForFunction(() => document.body.innerText.includes('Skip setup'))
  await clickText(page, 'button', 'Skip setup')
}

/**
 * Makes the named pipe `port` in the run's virtual MIDI folder and connects the page's midi
 * store to it, so notes reach the page's listeners as a keyboard's would. Resolves to the
 * store's error afterwards (null when connected).
 */
export async function connectMidiPort(run: AppRun, port: string): Promise<string | null> {
  execFileSync('mkfifo', [path.join(run.midiDir, port)])
  await run.page.waitForFunction(() => !!(document.querySelector('#app') as any)?.__vue_app__?.config.globalProperties.$pinia?._s.get('midi'))
  return run.page.evaluate(async (name: string) => {
    const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
    await midi.fetchInputs()
    await midi.connect(name)
    return midi.error as string | null
  }, port)
}

/** Writes raw MIDI bytes into the run's virtual port `port`. */
export function sendMidi(run: AppRun, port: string, bytes: number[]): void {
  const fd = fs.openSync(path.join(run.midiDir, port), fs.constants.O_WRONLY | fs.constants.O_NONBLOCK)
  try {
    fs.writeSync(fd, Buffer.from(bytes))
  } finally {
    fs.closeSync(fd)
  }
}

/** One key struck and let go at once. */
export function tapNote(run: AppRun, port: string, note: number): void {
  sendMidi(run, port, [0x90, note, 0x64, 0x80, note, 0x40])
}

/** Opens the Games screen from the nav bar and waits for its hub to settle. */
export async function openGamesHub(run: AppRun): Promise<void> {
  await clickText(run.page, 'nav a', 'Games')
  await run.page.waitForFunction(
    () => document.querySelector('[data-screen="Games"]')?.getAttribute('data-view') === 'hub' && !document.querySelector('.view-leave-active'),
  )
}

/** The run's database file. */
export const dbPath = (run: AppRun) => path.join(run.configDir, 'notewarden.db')

/** Another program (the sqlite3 tool) holding the write lock of the database `file` until `release`. */
export async function lockDatabaseFile(file: string): Promise<{ release(): Promise<void> }> {
  const p = spawn('sqlite3', [file])
  let out = ''
  p.stdout.on('data', (d) => (out += String(d)))
  p.stdin.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n")
  const deadline = Date.now() + 5000
  while (!out.includes('locked')) {
    if (Date.now() > deadline) throw new Error('the sqlite3 tool did not take the lock')
    await new Promise((r) => setTimeout(r, 20))
  }
  return {
    async release() {
      const exited = new Promise((r) => p.once('exit', r))
      p.stdin.write('COMMIT;\n.quit\n')
      p.stdin.end()
      await exited
    },
  }
}

/** Asks `page` until `check` holds there, through the death of its renderer; false after 30 s. */
export async function pageAnswers(page: Page, check: () => boolean): Promise<boolean> {
  const deadline = Date.now() + 30_000
  while (Date.now() < deadline) {
    const asked = page.evaluate(check).catch(() => false)
    const answer = await Promise.race([asked, new Promise<false>((r) => setTimeout(() => r(false), 1000))])
    if (answer) return true
    await new Promise((r) => setTimeout(r, 200))
  }
  return false
}

/** The page's renderer processes below the program (the zygote starts them). */
export function rendererPids(appPid: number): number[] {
  const parent = new Map<number, number>()
  const renderers: number[] = []
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8')
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]))
      if (fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('--type=renderer')) renderers.push(Number(entry))
    } catch {
      /* gone meanwhile */
    }
  }
  const below = (pid: number) => {
    for (let p = parent.get(pid) ?? 0, i = 0; p > 1 && i < 64; p = parent.get(p) ?? 0, i++) if (p === appPid) return true
    return false
  }
  return renderers.filter(below)
}

/** Rows of `query` read from the database `file` with the sqlite3 command-line tool, beside the program. */
export function sqlRows<T = Record<string, unknown>>(file: string, query: string): T[] {
  const out = execFileSync('sqlite3', ['-json', file, query], { encoding: 'utf8' }).trim()
  return out === '' ? [] : (JSON.parse(out) as T[])
}

/** Runs `body` in the page with the Pinia store `id` as `s`; resolves to what it returns. */
export function inStore<T>(page: Page, id: string, body: string): Promise<T> {
  return page.evaluate(
    (id: string, body: string) => {
      const s = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get(id)
      return new Function('s', body)(s)
    },
    id,
    body,
  ) as Promise<T>
}

/** Answers the training run's current note right, as the on-screen keyboard plays it. */
export async function answerTrainingNote(page: Page): Promise<void> {
  await page.evaluate(() => {
    const stores = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s
    const note = stores.get('training').currentExercise.note
    stores.get('midi').noteOn(note, 100, performance.now())
    stores.get('midi').noteOff(note)
  })
  await page.waitForFunction(() => /✓ 1/.test(document.querySelector('.session-stats')?.textContent ?? ''))
}

/** What a call that must be refused was refused with, as text; fails when it went through. */
export async function rejection(p: Promise<unknown>): Promise<string> {
  try {
    await p
  } catch (e) {
    return String(e)
  }
  throw new Error('the call was not refused')
}

/** Rows of `query` in the run's database once there are `count` (the program saves in the background); what is there after five seconds otherwise. */
export async function waitForRows(run: AppRun, query: string, count: number): Promise<Record<string, unknown>[]> {
  const deadline = Date.now() + 5000
  for (;;) {
    const rows = sqlRows(dbPath(run), query)
    if (rows.length >= count || Date.now() > deadline) return rows
    await new Promise((r) => setTimeout(r, 100))
  }
}

/**
 * Puts `__inkBoxes(svg)` in the page: the box on screen of every mark a stave drawing paints,
 * a line, stem or beam as drawn and a music glyph by its ink; and `__inkBox(text)`, that of
 * one text element's ink (null for a blank one). A glyph's text box is its
 * font's line height, several times the glyph, and its anchor is one point of it: the ink is
 * the font's own outline of the glyph, measured at the size and in the font it is drawn with.
 * A glyph in one of the program's own fonts not yet loaded cannot be measured, and throws.
 */
export function installInkBoxes(page: Page): Promise<void> {
  return page.evaluate(() => {
    const w = window as any
    if (w.__inkBoxes) return
    const ctx = document.createElement('canvas').getContext('2d')!
    w.__inkBox = (t: SVGTextElement): DOMRect | null => {
      const text = t.textContent ?? ''
      if (!text.trim()) return null
      const css = getComputedStyle(t)
      ctx.font = `${css.fontStyle} ${css.fontWeight} ${css.fontSize} ${css.fontFamily}`
      // One of the program's own fonts not loaded yet would be measured in another; a font of
      // the system falls back alike in the drawing and here.
      const own = [...document.fonts].some((f) => css.fontFamily.includes(f.family.replace(/["']/g, '')))
      if (own && !document.fonts.check(ctx.font, text)) throw new Error(`the font of "${text}" (${ctx.font}) is not loaded`)
      const m = ctx.measureText(text)
      const x = Number(t.getAttribute('x') ?? 0) - (css.textAnchor === 'middle' ? m.width / 2 : css.textAnchor === 'end' ? m.width : 0)
      const y = Number(t.getAttribute('y') ?? 0)
      // The ink's corners, in the glyph's own units, carried to the screen.
      const ctm = t.getScreenCTM()!
      const corners = [
        [x - m.actualBoundingBoxLeft, y - m.actualBoundingBoxAscent],
        [x + m.actualBoundingBoxRight, y - m.actualBoundingBoxAscent],
        [x - m.actualBoundingBoxLeft, y + m.actualBoundingBoxDescent],
        [x + m.actualBoundingBoxRight, y + m.actualBoundingBoxDescent],
      ].map(([px, py]) => new DOMPoint(px, py).matrixTransform(ctm))
      const xs = corners.map((p) => p.x)
      const ys = corners.map((p) => p.y)
      return new DOMRect(Math.min(...xs), Math.min(...ys), Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys))
    }
    w.__inkBoxes = (svg: SVGSVGElement): DOMRect[] => {
      const boxes = [...svg.querySelectorAll('path, rect')].map((e) => e.getBoundingClientRect())
      for (const t of svg.querySelectorAll<SVGTextElement>('text')) {
        const ink = w.__inkBox(t)
        if (ink) boxes.push(ink)
      }
      return boxes
    }
  })
}

/**
 * With `notes` held: the faults of the held-notes panel (its drawing past the panel, the
 * panel past its place or the window) and of the keyboard (keys of its range out of its
 * box, a held key out of sight).
 */
export async function heldFaults(app: AppRun, notes: number[], shot?: string): Promise<string[]> {
  const page = app.page
  await page.evaluate((notes: number[]) => {
    const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
    for (const n of notes) midi.noteOn(n, 90, performance.now())
  }, notes)
  await page.waitForFunction((n: number) => document.querySelectorAll('.pressed-panel .pressed-name').length === n && !!document.querySelector('.pressed-staff svg'), {}, notes.length)
  await new Promise((r) => setTimeout(r, 250))
  if (shot) await screenshot(app, shot)
  await installInkBoxes(page)
  const faults = await page.evaluate((notes: number[]) => {
    const out: string[] = []
    const box = (el: Element) => el.getBoundingClientRect()
    const inside = (a: DOMRect, b: DOMRect) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5
    const show = (r: DOMRect) => [r.left, r.top, r.right, r.bottom].map(Math.round).join(',')
    const panel = box(document.querySelector('.pressed-panel')!)
    const staff = document.querySelector('.pressed-staff')!
    // Everything drawn, as painted: every line and stem as drawn, every glyph (a head, a
    // sign, a clef) by its ink.
    const svg = staff.querySelector('svg')!
    for (const r of (window as any).__inkBoxes(svg) as DOMRect[]) {
      if (!inside(r, box(staff))) { out.push(`drawn past the stave's box: ${show(r)} in ${show(box(staff))}`); break }
    }
    if (!inside(panel, box(document.querySelector('.pressed-slot')!))) out.push(`panel ${show(panel)} past its place ${show(box(document.querySelector('.pressed-slot')!))}`)
    if (!inside(panel, new DOMRect(0, 0, innerWidth, innerHeight))) out.push(`panel ${show(panel)} past the window`)
    const scroller = document.querySelector<HTMLElement>('.piano-scroll')
    for (const n of notes) {
      const key = scroller?.querySelector(`[data-note="${n}"]`)
      if (key && !(box(key).left >= box(scroller!).left - 0.5 && box(key).right <= box(scroller!).right + 0.5)) out.push(`held key ${n} out of sight`)
    }
    return out
  }, notes)
  await page.evaluate((notes: number[]) => {
    const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
    for (const n of notes) midi.noteOff(n)
  }, notes)
  await page.waitForFunction(() => !document.querySelector('.pressed-panel'))
  return faults
}

/** The keys of the keyboard's range that its box does not show. */
export const keysOutOfBox = (page: Page) =>
  page.$eval('.piano-scroll', (box) => {
    const seen = box.getBoundingClientRect()
    return [...box.querySelectorAll('[data-note]')].filter((k) => {
      const r = k.getBoundingClientRect()
      return r.left < seen.left - 0.5 || r.right > seen.right + 0.5
    }).length
  })

/**
 * Every key from A0 to C8 held alone in turn: the notes whose drawing reaches past the
 * held-notes panel's stave box (a line or stem as drawn, a glyph by its ink).
 */
export async function heldSweepFaults(page: Page): Promise<string[]> {
  await installInkBoxes(page)
  return page.evaluate(async () => {
    const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
    const out: string[] = []
    for (let n = 21; n <= 108; n++) {
      midi.noteOn(n, 90, performance.now())
      let svg: SVGSVGElement | null = null
      for (let i = 0; i < 100 && !svg; i++) {
        await frame()
        const name = document.querySelector('.pressed-panel .pressed-name')
        svg = name ? document.querySelector<SVGSVGElement>('.pressed-staff svg') : null
      }
      if (!svg) out.push(`${n}: nothing drawn`)
      else {
        const staff = svg.parentElement!.getBoundingClientRect()
        const inside = (x: number, y: number) => x >= staff.left - 0.5 && x <= staff.right + 0.5 && y >= staff.top - 0.5 && y <= staff.bottom + 0.5
        const ink: DOMRect[] = (window as any).__inkBoxes(svg)
        const past = ink.find((r) => !inside(r.left, r.top) || !inside(r.right, r.bottom))
        if (past) out.push(`${n}: drawn past the stave's box (${[past.left, past.top, past.right, past.bottom].map(Math.round).join(',')})`)
      }
      midi.noteOff(n)
      for (let i = 0; i < 100 && document.querySelector('.pressed-panel'); i++) await frame()
    }
    return out
  })
}

/** Settings › Data › Reset all progress, up to the second question ("Yes, delete everything"). */
export async function askToReset(run: AppRun): Promise<void> {
  await clickText(run.page, 'nav a', 'Settings')
  await run.page.waitForSelector('.section-button[data-section="data"]')
  await run.page.$eval('.section-button[data-section="data"]', (el) => (el as HTMLElement).click())
  await run.page.waitForSelector('[data-pane="data"]')
  await clickText(run.page, '[data-pane="data"] button', 'Reset all progress')
  await run.page.waitForSelector('.box h2')
  await clickText(run.page, '.box button', 'Reset progress')
}
