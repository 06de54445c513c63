// One game step in the real program, Blitz on normal: from a played note's arrival at
// the page to (a) judged by the game and (b) the next target drawn on its stave, and
// the animation frame that paints it. Printed beside the same step of the Train
// screen (note flashcards on the staff, its 800 ms pause taken off), measured in the
// same launch so both figures come from the same machine state.
import { expect, it } from 'vitest'
import { launchApp, type AppRun } from '../../tests/e2e/harness'
import { connectMidiPort, skipOnboarding, tryClickText } from '../../tests/e2e/page-actions'
import { heldKeys, summary } from '../figures'

const NOTES = Number(process.env.NW_BENCH_NOTES ?? 200)
const TRAIN_NOTES = Number(process.env.NW_BENCH_TRAIN_NOTES ?? 60)
const PAUSE_MS = 800
const PORT = 'Bench Game Keys'
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

/** Watches `root` for the next target: `key()` changing and the stave under it redrawn. */
async function installProbe(run: AppRun, root: string, keyExpr: string): Promise<void> {
  await run.page.evaluate(
    (rootSel: string, expr: string) => {
      const w = window as any
      const key = new Function(`return (${expr})`) as () => unknown
      const b = (w.__bench = { t0: 0, armed: false, last: key(), judged: [] as number[], next: [] as number[][] })
      const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
      // Registered after the screen's own listener, so it runs once the note is judged.
      midi.onNoteOn((_n: number, _v: number, time: number) => {
        b.t0 = time
        b.armed = true
        b.judged.push(performance.now() - time)
      })
      new MutationObserver((records) => {
        const now = performance.now()
        const stave = document.querySelector(`${rootSel} .note-stave`)
        const k = key()
        if (!b.armed || k === b.last || !stave || !records.some((r) => stave.contains(r.target))) return
        b.last = k
        b.armed = false
        const t0 = b.t0
        requestAnimationFrame(() => b.next.push([now - t0, performance.now() - t0]))
      }).observe(document.querySelector(rootSel)!, { subtree: true, childList: true, attributes: true, characterData: true })
    },
    root,
    keyExpr,
  )
}

it('game step: note arrival to judged and the next target drawn, beside the training step', async () => {
  const run = await launchApp()
  try {
    await skipOnboarding(run.page)
    expect(await connectMidiPort(run, PORT)).toBeNull()
    const keys = heldKeys(run, PORT)
    const waitFor = (n: number) =>
      run.page.waitForFunction((k: number) => (window as any).__bench.next.length >= k, { timeout: 10_000, polling: 5 }, n)
    const collect = () => run.page.evaluate(() => ({ judged: (window as any).__bench.judged as number[], next: (window as any).__bench.next as number[][] }))

    // Blitz.
    expect(await tryClickText(run.page, 'nav a', 'Games')).toBe(true)
    await run.page.waitForSelector('.game-card[data-game="blitz"]')
    await tryClickText(run.page, '.game-card[data-game="blitz"]')
    await run.page.waitForSelector('.game-setup .session-card')
    await tryClickText(run.page, '.game-setup .session-card')
    await run.page.waitForFunction(() => !!document.querySelector('.stage')?.getAttribute('data-target'), { timeout: 10_000 })
    await sleep(3000) // start-up work (the piano samples) out of the way
    await installProbe(run, '.blitz-game', "document.querySelector('.stage')?.getAttribute('data-target')")
    for (let i = 0; i < NOTES; i++) {
      const note = Number(await run.page.$eval('.stage', (el) => el.getAttribute('data-target')))
      keys.play(note)
      await waitFor(i + 1)
      await sleep(40)
    }
    const game = await collect()

    // The Train screen's step, in the same program.
    expect(await tryClickText(run.page, 'nav a', 'Train')).toBe(true)
    await run.page.waitForSelector('.mode-card[data-mode="notes"]')
    await tryClickText(run.page, '.mode-card[data-mode="notes"]')
    await run.page.waitForSelector('.session-card.train')
    await tryClickText(run.page, '.session-card.train')
    await run.page.waitForSelector('.note-stave svg')
    await sleep(1000)
    const store = "(document.querySelector('#app')).__vue_app__.config.globalProperties.$pinia._s.get('training').currentExercise?.id"
    await installProbe(run, '.session-shell', store)
    for (let i = 0; i < TRAIN_NOTES; i++) {
      const note: number = await run.page.evaluate(
        () => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('training').currentExercise.note,
      )
      keys.play(note)
      await waitFor(i + 1)
      await sleep(40)
    }
    const train = await collect()
    keys.close()

    const dom = (l: number[][], less = 0) => l.map(([d]) => d - less)
    const frame = (l: number[][], less = 0) => l.map(([, f]) => f - less)
    const lines = [
      `Game step, Blitz on normal, ${NOTES} notes (page clock):`,
      summary('note -> judged', game.judged, { width: 40 }),
      summary('note -> next target drawn', dom(game.next), { width: 40 }),
      summary('note -> next target frame', frame(game.next), { width: 40 }),
      `Training step, note flashcards on the staff, ${TRAIN_NOTES} notes:`,
      summary('note -> judged', train.judged, { width: 40 }),
      summary(`note -> next exercise drawn (- ${PAUSE_MS} ms)`, dom(train.next, PAUSE_MS), { width: 40 }),
      summary(`note -> next exercise frame (- ${PAUSE_MS} ms)`, frame(train.next, PAUSE_MS), { width: 40 }),
      '  (target: p99 under one frame, 16 ms)',
    ]
    process.stdout.write(`\n${lines.join('\n')}\n\n`)
  } finally {
    await run.stop()
  }
})
