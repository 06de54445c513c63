// Note names beside an exercise read as its staff writes them, on the real program: a
// wrong answer in an E-major scale lists E major's notes with sharps only, and the
// pressed-note panel names (and draws) the G♯ held then "G#4"; an interval's answer is
// named from its root and the interval's number. Notes come in over a virtual port.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, connectMidiPort, sendMidi, skipOnboarding, tapNote } from './page-actions'

const PORT = 'nw-names-keys'
let run: AppRun

interface Shown {
  id: string
  label: string
  sequence: number[]
}

const scaleExercise = () =>
  run.page.evaluate(() => {
    const store = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('scale-training')
    const e = store.currentExercise
    return e ? ({ id: e.id, label: e.label, sequence: [...e.sequence] } as Shown) : null
  })

const PCS: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 }
const nameToMidi = (name: string) => {
  const m = /^([A-G])(#|b)?(\d)$/.exec(name)!
  return PCS[m[1]] + (m[2] === '#' ? 1 : m[2] === 'b' ? -1 : 0) + 12 * (Number(m[3]) + 1)
}

const feedbackText = () =>
  run.page.$eval('.feedback:not(.feedback-leave-active)', (el) => (el as HTMLElement).innerText.trim())

describe('note names in the exercise’s key', () => {
  beforeAll(async () => {
    run = await launchApp({ width: 1400, height: 900 })
    await skipOnboarding(run.page)
    expect(await connectMidiPort(run, PORT)).toBeNull()
  })
  afterAll(async () => {
    await run?.stop()
  })

  it('shows E major’s notes with sharps after a wrong answer, and names a held G♯ so', async () => {
    await clickText(run.page, 'nav a', 'Train')
    await run.page.waitForSelector('.mode-card[data-mode="scales"]')
    await run.page.waitForFunction(() => getComputedStyle(document.querySelector('.mode-card[data-mode="scales"]')!).opacity === '1')
    await run.page.click('.mode-card[data-mode="scales"]')
    await run.page.waitForSelector('.session-card.train')
    await run.page.click('.session-card.train')
    await run.page.waitForSelector('.session-shell .scale-display')
    // Major scales only, so E major comes up soon; each other one is played through.
    await run.page.evaluate(() => {
      const store = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('scale-training')
      store.config = { ...store.config, scaleTypes: ['major'] }
    })
    let shown = (await scaleExercise())!
    for (let i = 0; i < 60 && shown.label !== 'E Major'; i++) {
      for (const note of shown.sequence) tapNote(run, PORT, note)
      await run.page.waitForFunction(
        (id: string) =>
          (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('scale-training')
            .currentExercise?.id !== id,
        { timeout: 5000 },
        shown.id,
      )
      shown = (await scaleExercise())!
    }
    expect(shown.label).toBe('E Major')
    expect(shown.sequence).toEqual([64, 66, 68, 69, 71, 73, 75, 76])

    // G♯4 where E4 is due: wrong, and held.
    sendMidi(run, PORT, [0x90, 68, 100])
    await run.page.waitForFunction(
      () => document.querySelector('.feedback:not(.feedback-leave-active)')?.getAttribute('data-feedback') === 'wrong',
      { timeout: 5000 },
    )
    expect(await feedbackText()).toBe('✗ wrong — E Major = E4 F#4 G#4 A4 B4 C#5 D#5 E5')
    await run.page.waitForSelector('.pressed-panel .pressed-name')
    expect(await run.page.$$eval('.pressed-panel .pressed-name', (els) => els.map((e) => e.textContent?.trim()))).toEqual([
      'G#4',
    ])
    // Its stave writes it with a sharp too, not the shared A♭.
    await run.page.waitForFunction(
      () => [...document.querySelectorAll('.pressed-panel svg text')].some((t) => t.textContent === '\uE262'),
      { timeout: 5000 },
    )
    expect(await run.page.$$eval('.pressed-panel svg text', (els) => els.some((t) => t.textContent === '\uE260'))).toBe(false)
    await screenshot(run, 'exercise-names-e-major')
    sendMidi(run, PORT, [0x80, 68, 0])
    await run.page.waitForFunction(() => !document.querySelector('.pressed-panel'), { timeout: 5000 })
  })

  it('names an interval’s answer from the root and the interval’s number, in the feedback and the pressed-note panel, at both window sizes', async () => {
    const intervalExercise = () =>
      run.page.evaluate(() => {
        const e = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('interval-training')
          .currentExercise
        return e ? { id: e.id as string, root: e.rootNote as number, target: e.targetNote as number } : null
      })
    await clickText(run.page, '.session-shell button', 'Setup')
    await run.page.waitForFunction(() => !document.querySelector('.session-shell') && !!document.querySelector('.mode-sidebar .back'))
    await clickText(run.page, '.mode-sidebar .back', 'Modes')
    await run.page.waitForSelector('.mode-card[data-mode="intervals"]')
    await run.page.waitForFunction(() => getComputedStyle(document.querySelector('.mode-card[data-mode="intervals"]')!).opacity === '1')
    await run.page.click('.mode-card[data-mode="intervals"]')
    await run.page.waitForSelector('.session-card.train')
    await run.page.click('.session-card.train')
    await run.page.waitForSelector('.session-shell .interval-display')
    const cases = [
      // A major third above E is a G: G♯, not A♭; a minor sixth below E a G too.
      { intervals: ['M3'], direction: 'ascending', hint: 'E4 + Major 3rd ↑ = G#4', held: 80, heldName: 'G#5' },
      { intervals: ['m6'], direction: 'descending', hint: 'E4 + Minor 6th ↓ = G#3', held: 68, heldName: 'G#4' },
    ]
    for (const [width, height] of [[1400, 900], [900, 600]]) {
      await run.invoke('test:resize_window', { width, height })
      await run.page.waitForFunction((w: number) => innerWidth === w, {}, width)
      for (const c of cases) {
        await run.page.evaluate((intervals: string[], direction: string) => {
          const store = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('interval-training')
          store.config = { ...store.config, intervals, direction, rootPool: 'natural', clef: 'treble' }
        }, c.intervals, c.direction)
        // Each exercise answered until E4 is the root.
        let shown = (await intervalExercise())!
        for (let i = 0; i < 80 && !(shown.root === 64 && shown.target === nameToMidi(c.hint.split(' = ')[1])); i++) {
          tapNote(run, PORT, shown.target)
          await run.page.waitForFunction(
            (id: string) =>
              (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('interval-training')
                .currentExercise?.id !== id,
            { timeout: 5000 },
            shown.id,
          )
          shown = (await intervalExercise())!
        }
        expect(shown.root).toBe(64)
        // The answer's pitch an octave off: wrong, and held.
        sendMidi(run, PORT, [0x90, c.held, 100])
        await run.page.waitForFunction(
          () => document.querySelector('.feedback:not(.feedback-leave-active)')?.getAttribute('data-feedback') === 'wrong',
          { timeout: 5000 },
        )
        expect(await feedbackText()).toBe('✗ wrong — ' + c.hint)
        await run.page.waitForSelector('.pressed-panel .pressed-name')
        expect(await run.page.$$eval('.pressed-panel .pressed-name', (els) => els.map((e) => e.textContent?.trim()))).toEqual([
          c.heldName,
        ])
        await run.page.waitForFunction(
          () => [...document.querySelectorAll('.pressed-panel svg text')].some((t) => t.textContent === '\uE262'),
          { timeout: 5000 },
        )
        const panel = await run.page.$eval('.pressed-panel', (e) => {
          const r = e.getBoundingClientRect()
          return r.width > 0 && r.right <= innerWidth && r.bottom <= innerHeight
        })
        expect(panel).toBe(true)
        await screenshot(run, `exercise-names-interval-${c.intervals[0]}-${width}x${height}`)
        sendMidi(run, PORT, [0x80, c.held, 0])
        await run.page.waitForFunction(() => !document.querySelector('.pressed-panel'), { timeout: 5000 })
      }
    }
  })

  it('keeps the shared names in the pressed-note panel outside an exercise', async () => {
    await clickText(run.page, '.session-shell button', 'Setup')
    await clickText(run.page, 'nav a', 'Practice')
    await run.page.waitForSelector('[data-screen="Practice"]')
    sendMidi(run, PORT, [0x90, 68, 100])
    await run.page.waitForSelector('.pressed-panel .pressed-name')
    expect(await run.page.$eval('.pressed-panel .pressed-name', (e) => e.textContent?.trim())).toBe('Ab4')
    sendMidi(run, PORT, [0x80, 68, 0])
  })
})
