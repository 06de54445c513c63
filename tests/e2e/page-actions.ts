// What most end-to-end files do to the running program before and between their checks:
// click by visible text, pass the first-run onboarding, open a virtual MIDI port and hand
// it to the page's midi store, play notes into it, reach a Pinia store, and read the
// database beside the program with the sqlite3 tool.
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import type { Page } from 'puppeteer-core'
import { expect } from 'vitest'
import type { AppRun } from './harness'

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
