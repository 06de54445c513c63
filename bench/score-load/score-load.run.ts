// Opening scores from their covers in the Practice screen of the real program, in the first
// open after a start (cold) and again in the same launch (warm): time from the click to the
// opening state on screen, to the first line drawn with the cursor on its first beat, to the
// whole score drawn, and the longest block of the page's main thread (a long task) in all and
// after the first line. Measured for the three slowest library scores, found by opening every
// one with the renderer alone, and for Erlkönig; the renderer alone's figures for the same
// scores, cold and warm, are printed beside them.
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, it } from 'vitest'
import { SCORE_CATALOGUE } from '../../ui/screens/Practice/score-library/catalogue'
import { launchApp, type AppRun } from '../../tests/e2e/harness'
import { clickText, skipOnboarding } from '../../tests/e2e/page-actions'
import { bundleForPage, injectBundle, type PageBundle } from '../../tests/e2e/page-bundle'
import type { Bare, Opened } from './entry'

const here = path.dirname(fileURLToPath(import.meta.url))
const SCORES = path.resolve(here, '../../assets/scores')
const ALWAYS = 'schubert-erlkoenig'
/** Skips the search for the slowest scores: a comma-separated list of catalogue ids. */
const GIVEN = process.env.NW_BENCH_SCORES?.split(',').filter(Boolean)

/** A zipped file as one character per byte, a plain one as its text: what the page reads. */
function binaryOf(id: string): string {
  const bytes = fs.readFileSync(path.join(SCORES, SCORE_CATALOGUE.find((e) => e.id === id)!.file))
  return bytes[0] === 0x50 && bytes[1] === 0x4b ? bytes.toString('latin1') : bytes.toString('utf8')
}

async function practiceLibrary(run: AppRun, bundle: PageBundle): Promise<void> {
  await skipOnboarding(run.page)
  await clickText(run.page, 'nav a', 'Practice')
  await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
  await injectBundle(run.page, bundle)
  // Lets the start settle as a player's first look at the shelves would.
  await new Promise((r) => setTimeout(r, 1500))
}

function bareOpen(run: AppRun, binary: string): Promise<Bare> {
  return run.page.evaluate((b: string) => (window as any).__nwScoreBench.bare(b), binary)
}

async function coverOpen(run: AppRun, id: string): Promise<Opened> {
  await run.page.waitForSelector(`.cover[data-id="${id}"]`)
  const r: Opened = await run.page.evaluate((i: string) => (window as any).__nwScoreBench.openFromCover(i), id)
  await run.page.click('[data-test="library"]')
  await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
  return r
}

/** A fresh start of the program, on the Practice screen's shelves, for `work` alone. */
async function inFreshLaunch<T>(bundle: PageBundle, work: (run: AppRun) => Promise<T>): Promise<T> {
  const run = await launchApp({ width: 1400, height: 900 })
  try {
    await practiceLibrary(run, bundle)
    return await work(run)
  } finally {
    await run.stop()
  }
}

/** Every library score opened once by the renderer alone, warm; the slowest three. */
function slowest(bundle: PageBundle): Promise<{ id: string; ms: number }[]> {
  return inFreshLaunch(bundle, async (run) => {
    const times: { id: string; ms: number }[] = []
    await bareOpen(run, binaryOf(ALWAYS)) // warms the renderer up
    for (const e of SCORE_CATALOGUE) times.push({ id: e.id, ms: (await bareOpen(run, binaryOf(e.id))).openMs })
    return times.sort((a, b) => b.ms - a.ms).slice(0, 3)
  })
}

const ms = (x: number) => (Number.isFinite(x) ? `${Math.round(x)}`.padStart(6) : '     –')

it('opening scores from their covers, cold and warm, beside the renderer alone', async () => {
  const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
  const bundle = await bundleForPage('bench/score-load/entry.ts', '__nwScoreBench')
  const lines: string[] = [`score-load (load average at start ${load()}), milliseconds from the click`]
  let ids: string[]
  if (GIVEN) ids = GIVEN
  else {
    const found = await slowest(bundle)
    lines.push(`  slowest library scores, renderer alone warm: ${found.map((f) => `${f.id} ${Math.round(f.ms)}`).join(', ')}`)
    ids = found.map((f) => f.id)
  }
  if (!ids.includes(ALWAYS)) ids.push(ALWAYS)
  lines.push(
    `  ${'score'.padEnd(22)} open    loading  first line   whole   longest block (after first line)   renderer alone: open, longest block`,
  )
  for (const id of ids) {
    const binary = binaryOf(id)
    const [cold, warm] = await inFreshLaunch(bundle, async (run) => [await coverOpen(run, id), await coverOpen(run, id)])
    // The bench's own copy of the renderer: its first open in a launch is a cold one.
    const [bareCold, bareWarm] = await inFreshLaunch(bundle, async (run) => [await bareOpen(run, binary), await bareOpen(run, binary)])
    for (const [label, o, b] of [
      ['cold', cold, bareCold],
      ['warm', warm, bareWarm],
    ] as const) {
      lines.push(
        `  ${(label === 'cold' ? id : '').padEnd(22)} ${label}  ${ms(o.loadingMs)}     ${ms(o.firstMs)}    ${ms(o.wholeMs)}   ${ms(o.longestMs)} (${ms(o.longestAfterFirstMs).trim()})` +
          `                       ${ms(b.openMs)}, ${ms(b.longestMs).trim()}${o.error ? `   ${o.error}` : ''}`,
      )
      expect(o.beats).toBeGreaterThan(0)
    }
  }
  lines.push(`  load average at end ${load()}`)
  console.log(lines.join('\n'))
}, 1_800_000)
