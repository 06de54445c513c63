// One training step in the real program, note-flashcard run on the staff: from a played
// note's arrival at the page to (a) the wrong-note feedback drawn, (b) the correct
// feedback drawn and (c) the next exercise drawn on the stave (its 800 ms pause taken
// off). 100 exercises, each answered with a wrong note then the right one: 200 notes.
// Arrival is the driver's time stamp mapped onto the page clock by the midi store;
// "drawn" is when the page's DOM holds the change, "frame" the start of the animation
// frame that paints it.
// Measured in fresh launches, and in launches that first played a Blitz run and a Cascade
// run to their ends and opened a large score until it was drawn whole, as a long session
// would; three of each by default, the steps of each kind pooled. The renderer's memory
// after the steps is printed for every launch, before and after a memory-pressure signal:
// the memory the page holds moves from launch to launch, and one launch says little.
import fs from 'node:fs'
import type { CDPSession } from 'puppeteer-core'
import { expect, it } from 'vitest'
import { launchApp, type AppRun } from '../../tests/e2e/harness'
import { connectMidiPort, skipOnboarding, tapNote, tryClickText } from '../../tests/e2e/page-actions'
import { heldKeys, summary } from '../figures'

const EXERCISES = Number(process.env.NW_BENCH_EXERCISES ?? 100)
const LAUNCHES = Number(process.env.NW_BENCH_LAUNCHES ?? 3)
const PAUSE_MS = 800
const PORT = 'Bench Train Keys'
const LARGE_SCORE = 'chopin-ballade-4'
const PINIA = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s"
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')

/**
 * Waits for `selector` and lets go of the element at once: a handle kept by the DevTools
 * connection would hold the screen it belongs to after the screen has gone, and the
 * memory read at the end would count it.
 */
async function waitFor(run: AppRun, selector: string, timeout = 30_000): Promise<void> {
  await (await run.page.waitForSelector(selector, { timeout }))?.dispose()
}

/** The web engine's renderer processes of this run (they share the program's process group). */
function rendererPids(run: AppRun): number[] {
  const out: number[] = []
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8')
      const pgrp = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2])
      if (pgrp !== run.pid) continue
      if (fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('--type=renderer')) out.push(Number(entry))
    } catch {
      /* gone meanwhile */
    }
  }
  return out
}

interface Memory {
  pssMb: number
  heapMb: number
}

async function memoryNow(run: AppRun, cdp: CDPSession): Promise<Memory> {
  const heap = await cdp.send('Runtime.getHeapUsage')
  let pss = 0
  for (const pid of rendererPids(run)) {
    const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))
    pss += m ? Number(m[1]) : 0
  }
  return { pssMb: pss / 1024, heapMb: heap.usedSize / 2 ** 20 }
}

/**
 * The renderer's resident memory (proportional share) and the page's live JS heap after a
 * full collection, then again after a memory-pressure signal, when the allocators have
 * given back what they could: what the page still holds, not free memory kept for later.
 */
async function rendererMemory(run: AppRun): Promise<{ before: Memory; after: Memory; nodes: number; listeners: number }> {
  const cdp = await run.page.target().createCDPSession()
  try {
    await cdp.send('HeapProfiler.collectGarbage')
    await sleep(500)
    await cdp.send('HeapProfiler.collectGarbage')
    await sleep(500)
    const before = await memoryNow(run, cdp)
    await cdp.send('Memory.simulatePressureNotification', { level: 'critical' })
    await sleep(1000)
    const after = await memoryNow(run, cdp)
    await cdp.send('Performance.enable')
    const { metrics } = await cdp.send('Performance.getMetrics')
    const metric = (name: string) => metrics.find((m) => m.name === name)?.value ?? NaN
    return { before, after, nodes: metric('Nodes'), listeners: metric('JSEventListeners') }
  } finally {
    await cdp.detach().catch(() => {})
  }
}

/** A Blitz run on normal: a few targets played, then timeouts end it. */
async function blitzRun(run: AppRun): Promise<void> {
  expect(await tryClickText(run.page, 'nav a', 'Games')).toBe(true)
  await waitFor(run, '.game-card[data-game="blitz"]')
  await tryClickText(run.page, '.game-card[data-game="blitz"]')
  await waitFor(run, '.game-setup .session-card')
  await tryClickText(run.page, '.game-setup .session-card')
  await run.page.waitForFunction(() => !!document.querySelector('.stage')?.getAttribute('data-target'), { timeout: 10_000 })
  for (let i = 0; i < 30; i++) {
    const note = Number(await run.page.$eval('.stage', (el) => el.getAttribute('data-target')))
    tapNote(run, PORT, note)
    await run.page.waitForFunction((n: string) => document.querySelector('.stage')?.getAttribute('data-target') !== n, { timeout: 3000 }, String(note))
  }
  await waitFor(run, '.game-over-card', 30_000)
  await tryClickText(run.page, '.game-over-card button', 'Back')
  await waitFor(run, '.hub')
}

/** A Cascade run on normal: the front notes played a while, then breaches end it. */
async function cascadeRun(run: AppRun): Promise<void> {
  await tryClickText(run.page, '.game-card[data-game="cascade"]')
  await waitFor(run, '.game-setup .session-card')
  await tryClickText(run.page, '.game-setup .session-card')
  await waitFor(run, '.stage[data-armed]', 10_000)
  const hud = () => run.page.$eval('.hud-value', (el) => Number(el.textContent?.replace(/\D/g, '') ?? 0)).catch(() => 0)
  for (let i = 0; i < 20; i++) {
    const front = await run.page.waitForFunction(() => document.querySelector('.stage')?.getAttribute('data-front') || null, { timeout: 8000 })
    const before = await hud()
    for (const n of String(await front.jsonValue()).split(',').map(Number)) tapNote(run, PORT, n)
    await run.page.waitForFunction((b: number) => Number(document.querySelector('.hud-value')?.textContent?.replace(/\D/g, '') ?? 0) > b, { timeout: 3000 }, before)
  }
  await waitFor(run, '.game-over-card', 60_000)
  await tryClickText(run.page, '.game-over-card button', 'Back')
  await waitFor(run, '.hub')
}

/** Opens a large score from its cover in the Practice screen, waits until it is drawn whole with its cursor, goes back to the library. */
async function openLargeScore(run: AppRun): Promise<void> {
  expect(await tryClickText(run.page, 'nav a', 'Practice')).toBe(true)
  await waitFor(run, '[data-screen="Practice"][data-view="library"]')
  await waitFor(run, `.cover[data-id="${LARGE_SCORE}"]:not([disabled])`)
  await run.page.click(`.cover[data-id="${LARGE_SCORE}"]`)
  await run.page.waitForFunction(`(() => { const s = ${PINIA}.get('score'); return !!s && s.beats.length > 0 && s.cursorIndex >= 0 })()`, {
    timeout: 60_000,
    polling: 100,
  })
  // Closed before its last lines were drawn, the score would leave less behind than a player's.
  await waitFor(run, '.notation-display[data-complete="yes"]', 120_000)
  await sleep(1000)
  await run.page.click('[data-test="library"]')
  await waitFor(run, '[data-screen="Practice"][data-view="library"]')
}

interface Steps {
  wrong: number[][]
  correct: number[][]
  next: number[][]
  judged: number[]
}

/** The training steps, from the Train screen's mode cards on; resolves to their times. */
async function trainSteps(run: AppRun): Promise<Steps> {
  const click = (selector: string, label?: string) => tryClickText(run.page, selector, label)
  expect(await click('nav a', 'Train')).toBe(true)
  await waitFor(run, '.mode-card[data-mode="notes"]')
  await click('.mode-card[data-mode="notes"]')
  await waitFor(run, '.session-card.train')
  await click('.session-card.train')
  await waitFor(run, '.note-stave svg')
  // Let start-up work (the piano samples) finish before measuring.
  await sleep(4000)

  await run.page.evaluate(async () => {
    const w = window as any
    const store = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('training')
    const b: any = (w.__bench = { expect: '', t0: 0, wrong: [], correct: [], next: [], lastId: store.currentExercise.id, lastFb: 'idle', store })
    // A note-on listener is handed the note's arrival on the page clock (the driver's
    // time stamp mapped by the midi store). This one is registered after the session's
    // own, so it runs once the store has judged the note.
    b.judged = []
    const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
    b.listener = (_note: number, _velocity: number, time: number) => {
      b.t0 = time
      b.judged.push(performance.now() - time)
    }
    midi.onNoteOn(b.listener)
    const frame = (list: number[][], t0: number, dom: number) =>
      requestAnimationFrame(() => list.push([dom - t0, performance.now() - t0]))
    const stave = () => document.querySelector('.note-stave')
    b.observer = new MutationObserver((records) => {
      const now = performance.now()
      const fb = document.querySelector('.feedback:not(.feedback-leave-active)')?.getAttribute('data-feedback') ?? ''
      if (fb !== b.lastFb) {
        b.lastFb = fb
        if (fb === 'wrong' && b.expect === 'wrong') frame(b.wrong, b.t0, now)
        if (fb === 'correct' && b.expect === 'right') frame(b.correct, b.t0, now)
      }
      const id = store.currentExercise?.id
      const s = stave()
      if (b.expect === 'right' && id && id !== b.lastId && s && records.some((r) => s.contains(r.target))) {
        b.lastId = id
        frame(b.next, b.t0, now)
      }
    })
    b.observer.observe(document.querySelector('.session-shell')!, { subtree: true, childList: true, attributes: true, characterData: true })
  })

  const keys = heldKeys(run, PORT)
  const count = (list: string) => run.page.evaluate((l: string) => (window as any).__bench[l].length as number, list)
  const waitForCount = (list: string, n: number) =>
    run.page.waitForFunction((l: string, k: number) => (window as any).__bench[l].length >= k, { timeout: 10_000, polling: 5 }, list, n)

  for (let i = 0; i < EXERCISES; i++) {
    const note: number = await run.page.evaluate(() => (window as any).__bench.store.currentExercise.note)
    await run.page.evaluate(() => ((window as any).__bench.expect = 'wrong'))
    keys.play(note === 60 ? 62 : 60)
    await waitForCount('wrong', i + 1)
    await sleep(80)
    await run.page.evaluate(() => ((window as any).__bench.expect = 'right'))
    keys.play(note)
    await waitForCount('next', i + 1)
    await sleep(80)
  }
  await sleep(100)
  keys.close()
  expect(await count('correct')).toBe(EXERCISES)

  return run.page.evaluate(() => {
    const b = (window as any).__bench
    // The probe lets go of what it holds, so the memory read next is the program's own.
    b.observer.disconnect()
    ;(document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi').offNoteOn(b.listener)
    delete (window as any).__bench
    return { wrong: b.wrong as number[][], correct: b.correct as number[][], next: b.next as number[][], judged: b.judged as number[] }
  })
}

/** The printed lines of the steps of several launches, pooled. */
function stepLines(launches: Steps[]): string[] {
  const dom = (l: number[][], less = 0) => l.map(([d]) => d - less)
  const frame = (l: number[][], less = 0) => l.map(([, f]) => f - less)
  const wrong = launches.flatMap((l) => l.wrong)
  const correct = launches.flatMap((l) => l.correct)
  const next = launches.flatMap((l) => l.next)
  return [
    summary('note -> judged by the store', launches.flatMap((l) => l.judged)),
    summary('wrong note -> feedback drawn', dom(wrong)),
    summary('wrong note -> feedback frame', frame(wrong)),
    summary('right note -> feedback drawn', dom(correct)),
    summary('right note -> feedback frame', frame(correct)),
    summary(`next exercise drawn (- ${PAUSE_MS} ms)`, dom(next, PAUSE_MS)),
    summary(`next exercise frame (- ${PAUSE_MS} ms)`, frame(next, PAUSE_MS)),
  ]
}

type RendererMemory = Awaited<ReturnType<typeof rendererMemory>>

const mb = (m: Memory) => `${m.pssMb.toFixed(1)} MB (heap ${m.heapMb.toFixed(1)} MB)`
const memoryLine = (label: string, m: RendererMemory) =>
  `    ${label.padEnd(6)} ${mb(m.before)} -> ${mb(m.after)}, ${m.nodes} DOM nodes, ${m.listeners} event listeners`

async function launchWithPort(): Promise<AppRun> {
  const run = await launchApp()
  await skipOnboarding(run.page)
  // Through the page's midi store, so notes reach its listeners as a keyboard's would.
  expect(await connectMidiPort(run, PORT)).toBeNull()
  return run
}

/** One launch: `before` (the long session's games and score, or nothing), the steps, the renderer's memory. */
async function measuredLaunch(before: (run: AppRun) => Promise<void>): Promise<{ steps: Steps; memory: RendererMemory }> {
  const run = await launchWithPort()
  try {
    await before(run)
    const steps = await trainSteps(run)
    return { steps, memory: await rendererMemory(run) }
  } finally {
    await run.stop()
  }
}

it('training step: note arrival to feedback and next exercise drawn, fresh and after a long session, over several launches', async () => {
  const loadAtStart = loadAverage()
  const fresh: Awaited<ReturnType<typeof measuredLaunch>>[] = []
  const long: Awaited<ReturnType<typeof measuredLaunch>>[] = []
  for (let i = 0; i < LAUNCHES; i++) {
    fresh.push(await measuredLaunch(async () => {}))
    long.push(
      await measuredLaunch(async (run) => {
        await blitzRun(run)
        await cascadeRun(run)
        await openLargeScore(run)
      }),
    )
  }

  const lines = [
    `Training step, note flashcards on the staff, ${2 * EXERCISES} notes a launch (page clock; load average ${loadAtStart} at the start, ${loadAverage()} at the end):`,
    `in ${LAUNCHES} fresh launches, pooled:`,
    ...stepLines(fresh.map((l) => l.steps)),
    `after a Blitz run, a Cascade run and a large score opened and drawn whole in the same launch, ${LAUNCHES} launches, pooled:`,
    ...stepLines(long.map((l) => l.steps)),
    '  (target: p99 under one frame, 16 ms)',
    "renderer's memory after the steps, resident (PSS) and JS heap, after a full collection -> after a memory-pressure signal:",
  ]
  for (let i = 0; i < LAUNCHES; i++) {
    const f = fresh[i].memory
    const l = long[i].memory
    lines.push(
      `  launch ${i + 1}:`,
      memoryLine('fresh', f),
      memoryLine('long', l),
      `    long over fresh: ${(l.before.pssMb - f.before.pssMb).toFixed(1)} MB before the signal, ${(l.after.pssMb - f.after.pssMb).toFixed(1)} MB after it`,
    )
  }
  lines.push('  (target: the long session within 50 MB of the fresh launch after the signal)')
  process.stdout.write(`\n${lines.join('\n')}\n\n`)
})
