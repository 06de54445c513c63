// Opening scores from their covers in the Practice screen of the real program, in the first
// open after a start (cold) and again in the same launch (warm): time from the click to the
// frame that paints the opening state, the first line with the cursor on its first beat, and
// the whole score; the longest block of the page's main thread (a long task) after the first
// line, and the blocks before it long enough for a player to notice. The cold open says
// whether the renderer's idle warm-up had ended before the click. Measured for the three
// slowest library scores, found by opening every one with the renderer alone, and for
// Erlkönig; beside the warm open, the renderer alone opening the same score warm (its second
// open in a launch of its own), drawn whole at once. The closing lines are the figures the
// README quotes.
//
//   npx vitest run --config bench/score-load/vitest.config.ts
//   (NW_BENCH_SCORES=id,id skips the search for the slowest scores: a short run)
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, it } from 'vitest'
import { SCORE_CATALOGUE } from '../../ui/screens/Practice/score-library/catalogue'
import { launchApp, type AppRun } from '../../tests/e2e/harness'
import { clickText, skipOnboarding } from '../../tests/e2e/page-actions'
import { bundleForPage, injectBundle, type PageBundle } from '../../tests/e2e/page-bundle'
import type { Bare, Opened, WarmUp } from './entry'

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

function warmUpNote(w: WarmUp): string {
  if (w.doneBeforeClick) return `warm-up ended ${(w.msBeforeClick / 1000).toFixed(1)} s before the click (${w.opens} of ${w.of} opens)`
  if (w.opens < 0) return 'warm-up had not ended at the click, nor by the end of the open'
  return `warm-up had not ended at the click (the open stopped it after ${w.opens} of ${w.of} opens)`
}

const ms = (x: number) => (Number.isFinite(x) ? `${Math.round(x)}`.padStart(6) : '     –')
const blocks = (list: number[]) => (list.length ? list.map((b) => Math.round(b)).join(' + ') : 'none').padEnd(12)

/**
 * The figures as the README gives them, in seconds: for the slowest score (the first
 * measured), the blocks before its first line, the first line and the whole, opened first
 * after a start and again; for the next ones the range of their blocks; the longest block after
 * the first line over every open; the opening state's latest paint; the load average.
 */
function readmeFigures(scores: { id: string; cold: Opened; warm: Opened }[], [start, end]: [string, string]): string[] {
  const s = (x: number) => `${(x / 1000).toFixed(1)} s`
  const name = (id: string) => SCORE_CATALOGUE.find((e) => e.id === id)?.title ?? id
  const blocks = (o: Opened) => (o.blocksBeforeFirstMs.length ? o.blocksBeforeFirstMs.map(s).join(' + ') : 'none of 250 ms or more')
  const [slowest, ...next] = scores.filter((x) => x.id !== ALWAYS).length ? scores.filter((x) => x.id !== ALWAYS) : scores
  const all = scores.flatMap((x) => [x.cold, x.warm])
  const nextBlocks = next.flatMap((x) => [...x.cold.blocksBeforeFirstMs, ...x.warm.blocksBeforeFirstMs])
  const after = Math.max(...all.map((o) => o.longestAfterFirstMs))
  const first = (line: string) => line.match(/load average at start ([\d.]+)/)?.[1] ?? line.split(' ')[0]
  return [
    "  the README's figures:",
    `    ${name(slowest.id)}, opened first after a start: blocks ${blocks(slowest.cold)}, first line with the cursor after ${s(slowest.cold.firstMs)}, the whole in ${s(slowest.cold.wholeMs)}`,
    `    opened again: blocks ${blocks(slowest.warm)}, first line after ${s(slowest.warm.firstMs)}, the whole in ${s(slowest.warm.wholeMs)}`,
    ...(next.length
      ? [`    the next slowest (${next.map((x) => name(x.id)).join('; ')}): blocks before the first line ${nextBlocks.length ? `of ${s(Math.min(...nextBlocks))} to ${s(Math.max(...nextBlocks))}` : 'none of 250 ms or more'}`]
      : []),
    `    after the first line, every open: ${after > 0 ? `longest block ${Math.round(after)} ms` : 'no block of 50 ms or more'}`,
    `    the opening state painted at most ${Math.round(Math.max(...all.map((o) => o.loadingMs)))} ms after the click`,
    `    load average ${first(start)} to ${end.split(' ')[0]}`,
  ]
}

it('opening scores from their covers, cold and warm, the warm beside the renderer alone warm', async () => {
  const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
  const bundle = await bundleForPage('bench/score-load/entry.ts', '__nwScoreBench')
  const lines: string[] = [`score-load (load average at start ${load()}), milliseconds from the click to the frame that paints it`]
  let ids: string[]
  if (GIVEN) ids = GIVEN
  else {
    const found = await slowest(bundle)
    lines.push(`  slowest library scores, renderer alone warm: ${found.map((f) => `${f.id} ${Math.round(f.ms)}`).join(', ')}`)
    ids = found.map((f) => f.id)
  }
  if (!ids.includes(ALWAYS)) ids.push(ALWAYS)
  const opens: Opened[] = []
  const byScore: { id: string; cold: Opened; warm: Opened }[] = []
  lines.push(
    `  ${'score'.padEnd(26)}       opening  first line   whole   longest block after first line   blocks of 250 ms or more before it`,
  )
  for (const id of ids) {
    const binary = binaryOf(id)
    const [cold, warm] = await inFreshLaunch(bundle, async (run) => [await coverOpen(run, id), await coverOpen(run, id)])
    // The bench's own copy of the renderer: its first open in a launch is an unwarmed one, so
    // the second is the one to set beside the display's warm open.
    const bareWarm = await inFreshLaunch(bundle, async (run) => (await bareOpen(run, binary), await bareOpen(run, binary)))
    const row = (label: string, o: Opened) =>
      `  ${(label === 'cold' ? id : '').padEnd(26)} ${label}  ${ms(o.loadingMs)}     ${ms(o.firstMs)}    ${ms(o.wholeMs)}   ${ms(o.longestAfterFirstMs)}                          ${blocks(o.blocksBeforeFirstMs)}`
    lines.push(`${row('cold', cold)}   ${warmUpNote(cold.warmUp)}${cold.error ? `   ${cold.error}` : ''}`)
    lines.push(`${row('warm', warm)}   renderer alone, warm: ${ms(bareWarm.openMs).trim()} whole, longest block ${ms(bareWarm.longestMs).trim()}${warm.error ? `   ${warm.error}` : ''}`)
    opens.push(cold, warm)
    byScore.push({ id, cold, warm })
  }
  const loadAtEnd = load()
  lines.push(`  load average at end ${loadAtEnd}`, ...readmeFigures(byScore, [lines[0], loadAtEnd]))
  console.log(lines.join('\n'))
  for (const o of opens) {
    expect(o.error).toBeNull()
    expect(o.beats).toBeGreaterThan(0)
  }
}, 1_800_000)
