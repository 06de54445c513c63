// The Practice screen kept whole, current and in reach, at the largest and the smallest
// window: the library covers with their seals and buttons, the cursor after a staff is
// hidden or dimmed, the held-notes panel beside the music and the status line, a result
// card after a card closed in an earlier run, and the calibration field. Then, at one
// size: leaving the page ends a finished tempo run, and a wait run left and finished later
// stays one session row with all its beats, whose result card says what the row holds, and
// toasts the achievement it earns (past 1,000 notes) at its end. Screenshots under tests/e2e/artifacts/.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { SCORE_CATALOGUE } from '../../ui/screens/Practice/score-library/catalogue'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, connectMidiPort, dbPath, heldFaults, inStore, keysOutOfBox, sendMidi, skipOnboarding, sqlRows, tapNote, waitForRows } from './page-actions'

const here = path.dirname(fileURLToPath(import.meta.url))
const DRILL = path.join(here, 'fixtures/scores/drill.musicxml')
// The drill's eleven beats; the fifth is the C4–E4 chord.
const DRILL_BEATS = [[60], [62], [64], [65], [60, 64], [67], [64], [64], [62], [62], [60]]
const PORT = 'nw-practice-screen'
const PINIA = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s"

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))
const LONG_NAMES = [
  'Sonata in C major for the left hand alone, second movement, revised draft of the spring recital.musicxml',
  `Piano_Sonata_Op27_No2_${'Adagio_sostenuto_'.repeat(6)}with_fingerings.musicxml`,
]
// A file name of 120 characters, the drill under it.
const LONG_FILE = `${'Etude for the weaker hand, slow practice copy with fingerings '.repeat(2)}`.slice(0, 120 - '.musicxml'.length) + '.musicxml'

interface Box {
  left: number
  top: number
  right: number
  bottom: number
}
const overlap = (a: Box, b: Box) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5

function session(run: AppRun) {
  const store = <T>(id: string, expr: string): Promise<T> =>
    run.page.evaluate(`(() => { const s = ${PINIA}.get('${id}'); const v = (${expr}); return v === undefined ? v : JSON.parse(JSON.stringify(v)) })()`) as Promise<T>
  const waitStore = (id: string, expr: string, timeout = 8000) =>
    run.page.waitForFunction(`(() => { const s = ${PINIA}.get('${id}'); return !!s && !!(${expr}) })()`, { timeout, polling: 50 })
  return {
    score: <T>(expr: string) => store<T>('score', expr),
    waitScore: (expr: string, timeout?: number) => waitStore('score', expr, timeout),
    settings: <T>(expr: string) => store<T>('settings', expr),
    async openPractice() {
      await clickText(run.page, 'nav a', 'Practice')
      await run.page.waitForSelector('[data-screen="Practice"]')
    },
    async away() {
      await clickText(run.page, 'nav a', 'Train')
      await run.page.waitForSelector('[data-screen="Train"]')
    },
    async openDrill() {
      const input = await run.page.$('.score-loader input[type=file]')
      await input!.uploadFile(DRILL)
      await waitStore('score', "s.fileName === 'drill.musicxml' && s.beats.length === 11")
      await run.page.waitForSelector('.notation-display[data-drawn="yes"] svg')
    },
    async playBeats(from: number, to: number) {
      for (let i = from; i < to; i++) {
        for (const n of DRILL_BEATS[i]) tapNote(run, PORT, n)
        await waitStore('score', `s.stats.beatsCompleted >= ${i + 1} || s.isFinished`)
      }
    },
    /** Waits for the run's clock on screen to tick, and gives the time from then to the run's next whole second. */
    async toNextSecondAfterATick() {
      const clockShown = () =>
        run.page.$$eval('.strip span', (els) => els.map((e) => e.textContent!.trim()).find((t) => /^\d+:\d\d$/.test(t)) ?? '')
      const before = await clockShown()
      await run.page.waitForFunction(
        (sel: string, was: string) => [...document.querySelectorAll(sel)].map((e) => e.textContent!.trim()).find((t) => /^\d+:\d\d$/.test(t)) !== was,
        { polling: 5, timeout: 3000 },
        '.strip span',
        before,
      )
      return (await run.page.evaluate(`(() => { const s = ${PINIA}.get('score'); return 1000 - ((Date.now() - s.stats.startTime) % 1000) })()`)) as number
    },
    /**
     * Opens Practice on a run under way, again until its clock on screen ticks at least 200 ms
     * after each turn of the run's seconds: the clock ticks at a fixed point of each second, set
     * when the page opens.
     */
    async openPracticeTickingClearOfTheTurn() {
      for (let attempt = 0; attempt < 8; attempt++) {
        await this.openPractice()
        if ((await this.toNextSecondAfterATick()) <= 800) return
        await this.away()
      }
      throw new Error('the clock ticked within 200 ms of the turn of a second at each of eight openings')
    },
    /**
     * Plays beat `i`, the run's last, just after a whole second of the run has turned and
     * before the run's clock on screen (which ticks once a second) has shown it. The page is
     * opened with `openPracticeTickingClearOfTheTurn`.
     */
    async lastBeatJustAfterASecond(i: number) {
      for (let attempt = 0; attempt < 8; attempt++) {
        // The clock has just ticked: a second that turns before its next tick is not shown yet.
        const toNextSecond = await this.toNextSecondAfterATick()
        if (toNextSecond > 800) continue
        await sleep(toNextSecond + 40)
        for (const n of DRILL_BEATS[i]) tapNote(run, PORT, n)
        await waitStore('score', 's.isFinished')
        return
      }
      throw new Error('no second turned between two ticks of the clock')
    },
    /** The renderer's cursor: shown, and where. */
    cursor: () =>
      run.page.$$eval('.notation-display img', (els) =>
        els.map((el) => ({ shown: getComputedStyle(el).display !== 'none', box: el.getBoundingClientRect().toJSON() as Box })),
      ),
  }
}

describe.each([
  [1400, 900],
  [900, 600],
])('the Practice screen at %i × %i', (width, height) => {
  let run: AppRun
  let s: ReturnType<typeof session>
  const tag = `${width}x${height}`

  beforeAll(async () => {
    run = await launchApp({ width, height })
    await skipOnboarding(run.page)
    s = session(run)
    // A grade on every cover and user's files with long names, one of them without a space:
    // the seals and the remove button show.
    await run.page.evaluate(
      (titles: string[], names: string[], data: string) => {
        const bests: Record<string, unknown> = {}
        for (const t of [...titles, ...names]) bests[`${t}|wait`] = { letter: 'A', pct: 91, at: 1 }
        localStorage.setItem('notewarden:practiceBests', JSON.stringify(bests))
        localStorage.setItem('notewarden:recentScores', JSON.stringify(names.map((name) => ({ name, addedAt: Date.now() - 3 * 86_400_000, dataB64: data }))))
      },
      SCORE_CATALOGUE.map((e) => e.title),
      LONG_NAMES,
      fs.readFileSync(DRILL).toString('base64'),
    )
    run = await run.restart()
    s = session(run)
    await run.page.waitForFunction(() => !!document.querySelector('nav'))
    expect(await connectMidiPort(run, PORT)).toBeNull()
    await s.openPractice()
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('no text on a library cover is covered by another text, the seal, the play icon or the remove button', async () => {
    await run.page.waitForSelector('.shelf.recent .cover .seal')
    await run.page.hover('.shelf.recent .cover')
    const faults = await run.page.evaluate(() => {
      const out: string[] = []
      const boxesOf = (el: Element) => {
        // Text by its lines, as drawn; the seal, the icon and the button by their boxes.
        // A user's file name is held to its lines by its own box, which the checks below size.
        if (el.matches('.seal, .play, .remove, .user .title')) return [el.getBoundingClientRect()]
        const range = document.createRange()
        range.selectNodeContents(el)
        return [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0)
      }
      for (const cover of document.querySelectorAll('.cover')) {
        const frame = cover.getBoundingClientRect()
        const parts = [...cover.querySelectorAll('.composer, .title, .badge, .note, .seal, .play, .remove')]
        const name = (el: Element) => `${cover.getAttribute('data-id') ?? cover.getAttribute('data-name')} .${el.classList[0]}`
        for (const [i, a] of parts.entries()) {
          for (const ra of boxesOf(a)) {
            if (ra.left < frame.left - 0.5 || ra.right > frame.right + 0.5 || ra.top < frame.top - 0.5 || ra.bottom > frame.bottom + 0.5)
              out.push(`${name(a)} is cut by the cover's edge`)
            for (const b of parts.slice(i + 1)) {
              for (const rb of boxesOf(b)) {
                const x = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left)
                const y = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top)
                if (x > 0.5 && y > 0.5) out.push(`${name(a)} overlaps ${name(b)}`)
              }
            }
          }
        }
      }
      // A long file name wraps inside its cover, or ends in an ellipsis with the whole name as its title.
      for (const title of document.querySelectorAll<HTMLElement>('.cover.user .title')) {
        const name = title.closest('.cover')!.getAttribute('data-name')!
        if (title.scrollWidth > title.clientWidth + 1) out.push(`${name}: cut across (${title.scrollWidth} > ${title.clientWidth})`)
        const cut = getComputedStyle(title).overflowY !== 'visible' && title.scrollHeight > title.clientHeight + 1
        if (cut && (getComputedStyle(title).textOverflow !== 'ellipsis' || title.title !== name)) out.push(`${name}: cut down without an ellipsis and its whole name`)
      }
      return [...new Set(out)]
    })
    expect(await run.page.$$eval('.cover.user', (els) => els.map((e) => e.getAttribute('data-name')))).toEqual(LONG_NAMES)
    await screenshot(run, `practice-covers-${tag}`)
    expect(faults).toEqual([])
  })

  it('the cursor stays on the first beat when a staff is hidden, dimmed and shown again', async () => {
    await run.page.click('.cover[data-id="minuet-in-g"]')
    await s.waitScore("s.fileName === 'Minuet in G (first part)' && s.beats.length > 0 && s.staves.length === 2")
    await run.page.waitForSelector('.notation-display[data-drawn="yes"] svg')
    const first = await s.cursor()
    expect(first).toHaveLength(1)
    expect(first[0].shown).toBe(true)
    await run.page.click('.parts > .tb')
    for (const [row, choice] of [[1, 'Hide'], [1, 'Dim'], [0, 'Dim'], [1, 'Show'], [0, 'Show']] as const) {
      await run.page.evaluate((row: number, choice: string) => {
        const seg = [...document.querySelectorAll('.pm-row')[row].querySelectorAll<HTMLElement>('.seg')].find((b) => b.innerText.trim() === choice)
        seg!.click()
      }, row, choice)
      await sleep(300)
      const c = await s.cursor()
      expect(c, `${row} ${choice}`).toHaveLength(1)
      expect(c[0].shown, `staff ${row} ${choice}`).toBe(true)
      // Still at the left of the first bar, on the beat the store waits for.
      expect(Math.abs(c[0].box.left - first[0].box.left), `staff ${row} ${choice}`).toBeLessThan(40)
      expect(await s.score('s.cursorIndex')).toBe(0)
    }
    // Closed by a click beside it (on the score a click would loop a bar).
    await run.page.click('.toolbar .name')
    await run.page.waitForFunction(() => !document.querySelector('.parts-menu'))
  })

  it('the held-notes panel covers neither the score nor the status line, with the keyboard shown or hidden', async () => {
    for (const collapsed of [false, true]) {
      await run.page.evaluate(`${PINIA}.get('settings').practiceKeyboardCollapsed = ${collapsed}`)
      await sleep(400)
      const still = () => run.page.$$eval('.sheet, .strip, .keyboard', (els) => els.map((e) => e.getBoundingClientRect().toJSON()))
      const before = await still()
      sendMidi(run, PORT, [0x90, 55, 90, 0x90, 59, 90, 0x90, 62, 90, 0x90, 67, 90])
      await run.page.waitForFunction(() => document.querySelectorAll('.pressed-panel .pressed-name').length === 4)
      await sleep(300)
      const boxes = await run.page.evaluate(() => {
        const box = (sel: string) => document.querySelector(sel)!.getBoundingClientRect().toJSON()
        const keys = document.querySelector('.keyboard .piano-scroll')
        return {
          panel: box('.pressed-panel'), sheet: box('.sheet'), strip: box('.strip'),
          keys: keys ? keys.getBoundingClientRect().toJSON() : null,
          window: { left: 0, top: 0, right: innerWidth, bottom: innerHeight },
        }
      })
      // The panel's place is kept while no key is held: a key pressed moves nothing.
      expect(await still()).toEqual(before)
      await screenshot(run, `practice-keys-held-${collapsed ? 'no-keyboard' : 'keyboard'}-${tag}`)
      sendMidi(run, PORT, [0x80, 55, 0, 0x80, 59, 0, 0x80, 62, 0, 0x80, 67, 0])
      await run.page.waitForFunction(() => !document.querySelector('.pressed-panel'))
      const why = JSON.stringify(boxes)
      expect(overlap(boxes.panel, boxes.sheet), why).toBe(false)
      expect(overlap(boxes.panel, boxes.strip), why).toBe(false)
      if (boxes.keys) expect(overlap(boxes.panel, boxes.keys), why).toBe(false)
      expect(boxes.panel.right <= boxes.window.right && boxes.panel.bottom <= boxes.window.bottom, why).toBe(true)
      // The keyboard shows its whole range beside the panel's place; the drawing of any keys
      // held, from the lowest to the highest, stays inside the panel.
      if (!collapsed) expect(await keysOutOfBox(run.page)).toBe(0)
      for (const held of [[21], [108], [31, 43], [21, 108], [84]])
        expect.soft(await heldFaults(run, held, `practice-held-${held.join('-')}-${collapsed ? 'no-keyboard' : 'keyboard'}-${tag}`), `${held} held`).toEqual([])
    }
    // A keyboard of all 88 keys, too many for the small window's box even at their narrowest:
    // a key held at either end is scrolled into sight.
    await run.page.evaluate(`${PINIA}.get('settings').practiceKeyboardCollapsed = false`)
    await run.page.evaluate(`(() => { const s = ${PINIA}.get('settings'); s.keyboardStart = 21; s.keyboardEnd = 108 })()`)
    await sleep(300)
    for (const held of [[108], [21], [60]]) expect.soft(await heldFaults(run, held), `${held} held on 88 keys`).toEqual([])
    await run.page.evaluate(`(() => { const s = ${PINIA}.get('settings'); s.keyboardStart = 48; s.keyboardEnd = 84 })()`)
    await run.page.evaluate(`${PINIA}.get('settings').practiceKeyboardCollapsed = false`)
  })

  it('a result card closed with Escape comes back for the next run after the mode or the loop changed', async () => {
    await s.openDrill()
    const finishWithEscape = async () => {
      await s.playBeats(0, 11)
      await run.page.waitForSelector('[data-test="result-card"]')
      await run.page.keyboard.press('Escape')
      await run.page.waitForFunction(() => !document.querySelector('[data-test="result-card"]'))
    }
    await run.page.click('[data-test="mode-wait"]')
    await finishWithEscape()
    // The mode changed to and fro: the next run ends with its card.
    await run.page.click('[data-test="mode-tempo"]')
    await run.page.click('[data-test="mode-wait"]')
    await s.waitScore('s.cursorIndex === 0 && !s.isFinished')
    await finishWithEscape()
    // The loop turned on and off: likewise.
    await run.page.click('[data-test="loop"]')
    await run.page.click('[data-test="loop"]')
    await s.waitScore('!s.loopEnabled && s.cursorIndex === 0')
    await s.playBeats(0, 11)
    await run.page.waitForSelector('[data-test="result-card"]')
    await run.page.keyboard.press('Escape')
  })

  it('a dismissed result of a file with a 120-character name: the name cut with an ellipsis and whole in its tooltip, the grade, the percentage and "Results" whole in the window, and a click on "Results" opens the card again', async () => {
    expect(LONG_FILE).toHaveLength(120)
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nw-long-name-')), LONG_FILE)
    fs.copyFileSync(DRILL, file)
    await (await run.page.$('.score-loader input[type=file]'))!.uploadFile(file)
    await s.waitScore(`s.fileName === ${JSON.stringify(LONG_FILE)} && s.beats.length === 11`)
    await run.page.waitForSelector('.notation-display[data-drawn="yes"] svg')
    await run.page.click('[data-test="mode-wait"]')
    await s.waitScore('s.cursorIndex === 0 && !s.isFinished')
    expect(await run.page.$('.keyboard .piano-scroll'), 'the keyboard shown').not.toBeNull()
    await s.playBeats(0, 11)
    await run.page.waitForSelector('[data-test="result-card"]')
    await run.page.keyboard.press('Escape')
    await run.page.waitForFunction(() => !document.querySelector('[data-test="result-card"]'))
    // The row as it stays: the combo meter keeps its room while it fades out after the run.
    await run.page.waitForFunction(() => !document.querySelector('.strip .combo-meter'), { timeout: 5000 })
    await sleep(200)
    await screenshot(run, `practice-dismissed-long-name-${tag}`)

    const faults = await run.page.evaluate((name: string, mustCut: boolean) => {
      const out: string[] = []
      const strip = document.querySelector('.strip')!
      const row = strip.getBoundingClientRect()
      /** `el` whole: its text not cut, its box inside the row and the window, nothing over its middle. */
      const whole = (el: HTMLElement | undefined, what: string) => {
        if (!el) return out.push(`${what} missing`)
        const r = el.getBoundingClientRect()
        if (el.scrollWidth > el.clientWidth + 1) out.push(`${what} cut: ${el.scrollWidth} > ${el.clientWidth}`)
        if (r.left < Math.max(0, row.left) - 0.5 || r.right > Math.min(innerWidth, row.right) + 0.5 || r.top < 0 || r.bottom > innerHeight)
          out.push(`${what} out of the row or the window: [${[r.left, r.top, r.right, r.bottom].map(Math.round)}] in ${innerWidth} × ${innerHeight}`)
        else {
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
          if (!hit || !el.contains(hit)) out.push(`${what} covered by ${hit?.tagName.toLowerCase()}.${hit?.className}`)
        }
      }
      const parts = [...strip.querySelectorAll<HTMLElement>('*')]
      whole(strip.querySelector<HTMLElement>('.dismissed') ?? undefined, 'the grade')
      whole(parts.find((e) => /^— \d+%$/.test(e.innerText.trim())), 'the percentage')
      whole([...strip.querySelectorAll<HTMLElement>('button')].find((b) => b.innerText.trim() === 'Results'), '"Results"')
      const shown = parts.find((e) => e.title === name)
      if (!shown) out.push('no part of the row titled with the whole name')
      else {
        if (shown.textContent!.trim() !== name) out.push(`the name's text is "${shown.textContent}"`)
        // Cut only where the row has no room left for it: then the spacer after the figures has
        // none either. Whether 120 characters fit the large window's row depends on the font's
        // widths, so only the small window must cut them.
        const cut = shown.scrollWidth > shown.clientWidth
        const spare = strip.querySelector<HTMLElement>(':scope > .flex')?.getBoundingClientRect().width ?? 0
        if (cut && spare > 1) out.push(`the name is cut with ${Math.round(spare)} px of the row spare`)
        if (!cut && mustCut) out.push('the name is not cut')
        if (cut && getComputedStyle(shown).textOverflow !== 'ellipsis') out.push('the name is cut without an ellipsis')
        const r = shown.getBoundingClientRect()
        if (r.left < 0 || r.right > innerWidth) out.push('the name runs out of the window')
      }
      return out
    }, LONG_FILE, width < 1400)
    expect(faults).toEqual([])

    const results = await run.page.evaluateHandle(() => [...document.querySelectorAll<HTMLElement>('.strip button')].find((b) => b.innerText.trim() === 'Results')!)
    const b = (await (results as import('puppeteer-core').ElementHandle<HTMLElement>).boundingBox())!
    await run.page.mouse.click(b.x + b.width / 2, b.y + b.height / 2)
    await run.page.waitForSelector('[data-test="result-card"]', { timeout: 3000 })
    await run.page.keyboard.press('Escape')
    await run.page.waitForFunction(() => !document.querySelector('[data-test="result-card"]'))
  })

  it('the calibration field keeps what it shows: rounded, within −200…200, an empty field changing nothing', async () => {
    await run.page.click('[data-test="mode-tempo"]')
    const field = '[data-test="calibration"]'
    await run.page.waitForSelector(field)
    const type = async (text: string) => {
      await run.page.click(field, { count: 3 })
      await run.page.keyboard.press('Backspace')
      if (text) await run.page.type(field, text)
      return {
        kept: await s.settings<unknown>('s.calibrationMs'),
        shown: await run.page.$eval(field, (el) => (el as HTMLInputElement).value),
        stored: await run.page.evaluate(() => localStorage.getItem('notewarden:calibrationMs')),
      }
    }
    expect(await type('5000')).toEqual({ kept: 200, shown: '200', stored: '200' })
    expect(await type('-7.4')).toEqual({ kept: -7, shown: '-7', stored: '-7' })
    expect(await type('-999')).toEqual({ kept: -200, shown: '-200', stored: '-200' })
    expect(await type('35')).toEqual({ kept: 35, shown: '35', stored: '35' })
    expect((await type('')).kept).toBe(35)
    await screenshot(run, `practice-calibration-${tag}`)
    await run.page.click('[data-test="mode-wait"]')
  })

  it('in a training run the held-notes panel covers neither the exercise nor its feedback line', async () => {
    await clickText(run.page, 'nav a', 'Train')
    await run.page.waitForSelector('.mode-card[data-mode="intervals"]')
    await run.page.click('.mode-card[data-mode="intervals"]')
    await run.page.waitForSelector('.session-card.train')
    await run.page.click('.session-card.train')
    await run.page.waitForSelector('.session-shell .feedback')
    const still = () => run.page.$$eval('.session-content, .session-keyboard', (els) => els.map((e) => e.getBoundingClientRect().toJSON()))
    const before = await still()
    // A wrong chord: the feedback line says what was expected, at its longest.
    sendMidi(run, PORT, [0x90, 49, 90, 0x90, 54, 90])
    await run.page.waitForFunction(() => document.querySelectorAll('.pressed-panel .pressed-name').length === 2)
    await sleep(300)
    const boxes = await run.page.evaluate(() => {
      const box = (sel: string) => document.querySelector(sel)!.getBoundingClientRect().toJSON()
      return { panel: box('.pressed-panel'), content: box('.session-content'), feedback: box('.feedback'), stats: box('.session-stats'), keys: box('.session-keyboard .piano-scroll') }
    })
    expect(await still()).toEqual(before)
    await screenshot(run, `train-keys-held-${tag}`)
    sendMidi(run, PORT, [0x80, 49, 0, 0x80, 54, 0])
    const why = JSON.stringify(boxes)
    for (const k of ['content', 'feedback', 'stats', 'keys'] as const) expect(overlap(boxes.panel, boxes[k]), `${k} ${why}`).toBe(false)
    await clickText(run.page, 'button', 'stop')
  })
})

describe('Practice runs across leaving the page', () => {
  let run: AppRun
  let s: ReturnType<typeof session>
  // Played before: the drill's eleven beats, and not its first five, take the player past 1,000 notes.
  const EARLIER_NOTES = 990
  const unlocked = () => run.page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('notewarden:achievements:v1') ?? '{}')))
  const queued = () => run.page.evaluate(`${PINIA}.get('achievements').queue.map((a) => a.id)`) as Promise<string[]>

  beforeAll(async () => {
    run = await launchApp()
    await skipOnboarding(run.page)
    await run.stop()
    sqlRows(
      dbPath(run),
      'INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date) ' +
        `VALUES ('earlier','notes','train',0,0.9,${EARLIER_NOTES},1,600,'${new Date(Date.now() - 86_400_000).toISOString()}')`,
    )
    run = await run.restart()
    s = session(run)
    expect(await connectMidiPort(run, PORT)).toBeNull()
    await s.openPractice()
    await s.openDrill()
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('a wait run left at its fifth beat and finished later is one session row with all its beats, its card agreeing, and toasts what it earns at its end', async () => {
    await run.page.click('[data-test="mode-wait"]')
    await s.playBeats(0, 5)
    await s.away()
    // Kept at leaving, so a run never taken up again is not lost.
    const left = await waitForRows(run, "SELECT id, notes_answered FROM sessions WHERE mode = 'practice'", 1)
    expect(left).toEqual([{ id: left[0].id, notes_answered: 5 }])
    // 995 notes so far: not yet.
    expect(await unlocked()).not.toContain('note-to-self')
    expect(await queued()).not.toContain('note-to-self')
    await s.openPracticeTickingClearOfTheTurn()
    expect(await s.score('[s.stats.beatsCompleted, s.cursorIndex]')).toEqual([5, 5])
    await s.playBeats(5, 10)
    await s.lastBeatJustAfterASecond(10)
    await run.page.waitForSelector('[data-test="result-card"]')
    let rows: Record<string, unknown>[] = []
    for (let i = 0; i < 50; i++) {
      rows = sqlRows(dbPath(run), "SELECT id, notes_answered, accuracy, display_mode, duration_secs FROM sessions WHERE mode = 'practice'")
      if (rows.length !== 1 || rows[0].notes_answered === 11) break
      await sleep(100)
    }
    expect(rows).toEqual([{ id: left[0].id, notes_answered: 11, accuracy: 1, display_mode: 'wait', duration_secs: rows[0]?.duration_secs }])
    // Its card, its figures counted up, says what its row holds.
    await sleep(1800)
    const row = rows[0] as { accuracy: number; notes_answered: number; duration_secs: number }
    const card = await run.page.$eval('[data-test="result-card"]', (el) => ({
      grade: el.querySelector('[data-test="grade"]')!.textContent!.trim(),
      headline: el.querySelector('.headline')!.textContent!.trim(),
      stats: Object.fromEntries([...el.querySelectorAll('.stat')].map((st) => [st.querySelector('small')!.textContent!.trim(), st.querySelector('b')!.textContent!.trim()])),
    }))
    const seconds = row.duration_secs
    expect(card).toMatchObject({
      grade: 'SSS',
      headline: 'Flawless!',
      stats: {
        'first try': `${Math.round(row.accuracy * 100)}%`,
        beats: String(row.notes_answered),
        misses: '0',
        time: `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`,
      },
    })
    // The totals count the run once, with all its beats.
    expect(await run.page.evaluate(`${PINIA}.get('progress').totalNotes`)).toBe(EARLIER_NOTES + 11)
    // The run that crossed 1,000 notes brings its toast at its own end.
    expect(await unlocked()).toContain('note-to-self')
    await run.page.waitForSelector('.achievement-toast[data-achievement="note-to-self"]', { timeout: 20_000 })
    expect(await run.page.$eval('.achievement-toast .name', (el) => el.textContent!.trim())).toBe('Note to Self')
    await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
    // Leaving and coming back again changes nothing more.
    await s.away()
    await s.openPractice()
    await sleep(300)
    expect(sqlRows(dbPath(run), "SELECT notes_answered FROM sessions WHERE mode = 'practice'")).toEqual([{ notes_answered: 11 }])
    await run.page.keyboard.press('Escape')
  })

  it('leaving the page ends a finished tempo run like a running one', async () => {
    await run.page.click('[data-test="mode-tempo"]')
    await run.page.evaluate(`${PINIA}.get('settings').scoreBpm = 208`)
    await run.page.click('[data-test="tempo-start"]')
    // Nothing played: every beat is missed and the run finishes on its own.
    await s.waitScore("s.tempoStatus === 'done'", 15_000)
    await run.page.waitForSelector('[data-test="result-card"]')
    await s.away()
    expect(await s.score('s.tempoStatus')).toBe('idle')
    await s.openPractice()
    // Back on the page: ready for a new run, no old card, the Start button offered.
    expect(await s.score('s.tempoStatus')).toBe('idle')
    expect(await run.page.$('[data-test="result-card"]')).toBeNull()
    expect(await run.page.$('[data-test="tempo-start"]')).not.toBeNull()
    const status = await run.page.$eval('[data-test="status"]', (el) => (el as HTMLElement).innerText.trim())
    expect(status).toMatch(/^Press Start/)
    // Its one row holds its eleven missed beats.
    const rows = await waitForRows(run, "SELECT notes_answered FROM sessions WHERE mode = 'practice' AND display_mode = 'tempo'", 1)
    expect(rows).toEqual([{ notes_answered: 11 }])
  })
})
