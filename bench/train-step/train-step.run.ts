// One training step in the real program, note-flashcard run on the staff: from a played
// note's arrival at the page to (a) the wrong-note feedback drawn, (b) the correct
// feedback drawn and (c) the next exercise drawn on the stave (its 800 ms pause taken
// off). 100 exercises, each answered with a wrong note then the right one: 200 notes.
// Arrival is the driver's time stamp mapped onto the page clock by the midi store;
// "drawn" is when the page's DOM holds the change, "frame" the start of the animation
// frame that paints it.
import { expect, it } from 'vitest'
import { launchApp } from '../../tests/e2e/harness'
import { connectMidiPort, skipOnboarding, tryClickText } from '../../tests/e2e/page-actions'
import { heldKeys, summary } from '../figures'

const EXERCISES = Number(process.env.NW_BENCH_EXERCISES ?? 100)
const PAUSE_MS = 800
const PORT = 'Bench Train Keys'
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

it('training step: note arrival to feedback and next exercise drawn', async () => {
  const run = await launchApp()
  try {
    const click = (selector: string, label?: string) => tryClickText(run.page, selector, label)
    await skipOnboarding(run.page)
    // Through the page's midi store, so notes reach its listeners as a keyboard's would.
    expect(await connectMidiPort(run, PORT)).toBeNull()

    expect(await click('nav a', 'Train')).toBe(true)
    await run.page.waitForSelector('.mode-card[data-mode="notes"]')
    await click('.mode-card[data-mode="notes"]')
    await run.page.waitForSelector('.session-card.train')
    await click('.session-card.train')
    await run.page.waitForSelector('.note-stave svg')
    // Let start-up work (the piano samples) finish before measuring.
    await sleep(4000)

    await run.page.evaluate(async () => {
      const w = window as any
      const store = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('training')
      const b = (w.__bench = { expect: '', t0: 0, wrong: [], correct: [], next: [], lastId: store.currentExercise.id, lastFb: 'idle', store })
      // A note-on listener is handed the note's arrival on the page clock (the driver's
      // time stamp mapped by the midi store). This one is registered after the session's
      // own, so it runs once the store has judged the note.
      b.judged = []
      const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
      midi.onNoteOn((_note: number, _velocity: number, time: number) => {
        b.t0 = time
        b.judged.push(performance.now() - time)
      })
      const frame = (list: number[][], t0: number, dom: number) =>
        requestAnimationFrame(() => list.push([dom - t0, performance.now() - t0]))
      const stave = () => document.querySelector('.note-stave')
      new MutationObserver((records) => {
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
      }).observe(document.querySelector('.session-shell')!, { subtree: true, childList: true, attributes: true, characterData: true })
    })

    const keys = heldKeys(run, PORT)
    const count = (list: string) => run.page.evaluate((l: string) => (window as any).__bench[l].length as number, list)
    const waitFor = (list: string, n: number) =>
      run.page.waitForFunction((l: string, k: number) => (window as any).__bench[l].length >= k, { timeout: 10_000, polling: 5 }, list, n)

    for (let i = 0; i < EXERCISES; i++) {
      const note: number = await run.page.evaluate(() => (window as any).__bench.store.currentExercise.note)
      await run.page.evaluate(() => ((window as any).__bench.expect = 'wrong'))
      keys.play(note === 60 ? 62 : 60)
      await waitFor('wrong', i + 1)
      await sleep(80)
      await run.page.evaluate(() => ((window as any).__bench.expect = 'right'))
      keys.play(note)
      await waitFor('next', i + 1)
      await sleep(80)
    }
    await sleep(100)
    keys.close()
    expect(await count('correct')).toBe(EXERCISES)

    const data = await run.page.evaluate(() => {
      const b = (window as any).__bench
      return { wrong: b.wrong as number[][], correct: b.correct as number[][], next: b.next as number[][], judged: b.judged as number[] }
    })
    const dom = (l: number[][], less = 0) => l.map(([d]) => d - less)
    const frame = (l: number[][], less = 0) => l.map(([, f]) => f - less)
    const lines = [
      `Training step, note flashcards on the staff, ${2 * EXERCISES} notes (page clock):`,
      summary('note -> judged by the store', data.judged),
      summary('wrong note -> feedback drawn', dom(data.wrong)),
      summary('wrong note -> feedback frame', frame(data.wrong)),
      summary('right note -> feedback drawn', dom(data.correct)),
      summary('right note -> feedback frame', frame(data.correct)),
      summary(`next exercise drawn (- ${PAUSE_MS} ms)`, dom(data.next, PAUSE_MS)),
      summary(`next exercise frame (- ${PAUSE_MS} ms)`, frame(data.next, PAUSE_MS)),
      '  (target: p99 under one frame, 16 ms)',
    ]
    process.stdout.write(`\n${lines.join('\n')}\n\n`)
  } finally {
    await run.stop()
  }
})
