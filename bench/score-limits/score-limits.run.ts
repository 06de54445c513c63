// Scores made up to each limit of the score check, and the largest score of the library
// beside them, opened in the real program: the longest time the page did not answer (a timer
// due every 20 ms not running) from the choice of the file to its whole drawing (or to the
// drawing budget's refusal of a dense file), the time to it, and the renderer's resident
// memory, before and at most. Each round is a
// fresh launch opening every file once; the figure quoted is the longest silence over all
// rounds. Target: no silence over 2.5 s.
//
//   npx vitest run --config bench/score-limits/vitest.config.ts     (NW_BENCH_ROUNDS, default 3)
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { expect, it } from 'vitest'
import { launchApp, type AppRun } from '../../tests/e2e/harness'
import { clickText, skipOnboarding } from '../../tests/e2e/page-actions'
import { LARGEST_LIBRARY_SCORE, limitScoreFiles } from '../../tests/e2e/score-limit-files'
import { figures, watched, type Watched } from '../../tests/e2e/score-watch'

const ROUNDS = Number(process.env.NW_BENCH_ROUNDS ?? 3)
const TARGET_MS = 2500
const ERRORS = "(document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('error'))"
const OPENED = `${ERRORS}.errors.length > 0 || !!document.querySelector('.notation-display[data-complete="yes"]')`
const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')
const seconds = (ms: number) => `${(ms / 1000).toFixed(1)} s`

async function toLibrary(run: AppRun): Promise<void> {
  if (await run.page.$('[data-test="library"]')) await run.page.click('[data-test="library"]')
  await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
}

/** The message a dense file is refused with: it holds more than the drawing budget. */
const TOO_MUCH_TO_DRAW = /^This score has too much to draw: /

/**
 * One open with the renderer's garbage collected first; fails on a message, unless `dense`
 * and the drawing budget's refusal, which is timed the same.
 */
async function opened(run: AppRun, name: string, act: () => Promise<void>, dense = false): Promise<Watched & { refused?: string }> {
  const cdp = await run.page.createCDPSession()
  await cdp.send('HeapProfiler.collectGarbage')
  await cdp.detach()
  await run.page.evaluate(`${ERRORS}.clear()`)
  const seen = await watched(run, act, OPENED, 60_000)
  const errors = (await run.page.evaluate(`${ERRORS}.errors.map((e) => e.message)`)) as string[]
  if (dense && errors.length === 1 && TOO_MUCH_TO_DRAW.test(errors[0])) {
    await run.page.$eval('.error-toast .close', (el) => (el as HTMLElement).click())
    return { ...seen, refused: errors[0] }
  }
  expect(errors, name).toEqual([])
  await toLibrary(run)
  return seen
}

it('scores at the limits of the check beside the largest of the library: longest silence and renderer memory', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'nw-limits-'))
  const files = await limitScoreFiles()
  for (const f of files) fs.writeFileSync(path.join(tmp, f.name), f.text)
  const rows = [{ name: `${LARGEST_LIBRARY_SCORE} (library)`, what: 'the largest score of the library, from its cover' }, ...files]
  const seen: (Watched & { refused?: string })[][] = rows.map(() => [])
  const loadAtStart = load()
  try {
    for (let round = 0; round < ROUNDS; round++) {
      const run = await launchApp({ width: 1400, height: 900 })
      try {
        await skipOnboarding(run.page)
        await clickText(run.page, 'nav a', 'Practice')
        await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
        seen[0].push(await opened(run, rows[0].name, () => run.page.click(`.cover[data-id="${LARGEST_LIBRARY_SCORE}"]`)))
        for (const [i, f] of files.entries()) {
          const input = await run.page.$('.score-loader input[type=file]')
          seen[i + 1].push(await opened(run, f.name, () => input!.uploadFile(path.join(tmp, f.name)), f.dense))
        }
      } finally {
        await run.stop()
      }
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true })
  }
  const loadAtEnd = load()
  const longest = (w: Watched[]) => w.reduce((a, b) => (b.silence > a.silence ? b : a))
  const lines = [`score-limits: ${ROUNDS} rounds, each a fresh launch opening every file once (load average at start ${loadAtStart})`]
  rows.forEach((r, i) => {
    lines.push(`  ${r.name}: ${r.what}`)
    lines.push(`    longest silence in each round ${seen[i].map((w) => `${w.silence} ms`).join(', ')}; the longest's open ${figures(longest(seen[i]))}`)
    const refused = seen[i].find((w) => w.refused)?.refused
    if (refused) lines.push(`    refused: ${refused}`)
  })
  lines.push(`  load average at end ${loadAtEnd}`)
  const library = longest(seen[0]).silence
  const worst = rows.slice(1).map((r, i) => ({ r, ms: longest(seen[i + 1]).silence })).reduce((a, b) => (b.ms > a.ms ? b : a))
  lines.push(
    `  the README's figures: a score at the limits held the window for at most ${seconds(worst.ms)} at a time (${worst.r.name}: ${worst.r.what}); ` +
      `the largest built-in one for ${seconds(library)}; load average ${loadAtStart.split(' ')[0]} to ${loadAtEnd.split(' ')[0]}`,
    `  (target: no silence over ${seconds(TARGET_MS)}: ${Math.max(worst.ms, library) <= TARGET_MS ? 'met' : 'missed'})`,
  )
  console.log(lines.join('\n'))
}, 900_000)
