// The toasts on the real program at both window sizes. An error toast shows the whole of a
// long message, wrapped (a file that is not a score, a keyboard unplugged), and goes with its
// ✕. The unlock toast stands clear of every control in view on the screens where unlocks
// come: a finished Blitz run, a mode's setup in Train before and after a run (its exam card
// closed and open), an exam's results, a score's result card and the open score with its
// toolbar and keys; in Practice it also leaves the music in sight (its notes, texts and cursor,
// the drawing progress, the status line), while a large score is drawn too. Its ✕ takes it
// away on the click. Notes held while it is up stay in sight in their panel, in Practice with
// the keyboard shown and hidden and in a training run, and the toast comes back clear of
// everything once they are let go.
// Screenshots under tests/e2e/artifacts/toast-*.png.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { fileURLToPath } from 'node:url'
import { answerTrainingNote, clickText, connectMidiPort, inStore, openGamesHub, sendMidi, skipOnboarding, tapNote } from './page-actions'

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))
const DRILL = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures/scores/drill.musicxml')
const C4 = 60, D4 = 62, E4 = 64, F4 = 65, G4 = 67

// What a player reaches for, found apart from the program's own list: every button, link and
// form field, everything with an interactive role or a place in the tab order, and whatever
// shows the hand pointer (an on-screen key, a cover).
const INTERACTIVE =
  'button, a, input:not([type="hidden"]), select, textarea, summary, [role="button"], [role="link"], [role="switch"], [role="tab"], [role="checkbox"], [role="radio"], [role="option"], [role="menuitem"], [tabindex]:not([tabindex="-1"])'

/** The faults of the toast `selector` on screen: out of the window, cut text, a covered ✕. */
function toastFaults(run: AppRun, selector: string, textSelector: string, scroller: string): Promise<string[]> {
  return run.page.$eval(
    selector,
    (toast, textSelector, scroller) => {
      const faults: string[] = []
      const r = toast.getBoundingClientRect()
      if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) faults.push(`outside the window: ${[r.left, r.top, r.right, r.bottom].map(Math.round)}`)
      const text = toast.querySelector<HTMLElement>(textSelector)!
      if (text.scrollWidth > text.clientWidth + 1) faults.push(`text cut across: ${text.scrollWidth} > ${text.clientWidth}`)
      if (getComputedStyle(text).textOverflow === 'ellipsis' && getComputedStyle(text).whiteSpace === 'nowrap') faults.push('text on one line with an ellipsis')
      const area = toast.querySelector<HTMLElement>(scroller) ?? toast
      if (area.scrollHeight > area.clientHeight + 1) faults.push(`text cut down: ${area.scrollHeight} > ${area.clientHeight}`)
      const close = toast.querySelector<HTMLElement>('button[aria-label="Dismiss"]')
      if (!close) faults.push('no ✕')
      else {
        const c = close.getBoundingClientRect()
        const hit = document.elementFromPoint(c.left + c.width / 2, c.top + c.height / 2)
        if (!hit || !close.contains(hit)) faults.push('the ✕ is covered')
      }
      return faults
    },
    textSelector,
    scroller,
  )
}

/** The controls in view and in the player's reach (not under a dialog's backdrop) that the unlock toast stands over. */
function hiddenControls(run: AppRun): Promise<string[]> {
  return run.page.evaluate((interactive: string) => {
    const toast = document.querySelector('.achievement-toast')!
    const t = toast.getBoundingClientRect()
    const out: string[] = []
    const pointer = (el: Element) => getComputedStyle(el).cursor === 'pointer'
    const controls = [...document.querySelectorAll<HTMLElement>('body *')].filter(
      (el) => el.matches(interactive) || (pointer(el) && !(el.parentElement && pointer(el.parentElement))),
    )
    for (const el of controls) {
      const r = el.getBoundingClientRect()
      if (toast.contains(el) || r.width < 1 || r.height < 1 || getComputedStyle(el).visibility === 'hidden') continue
      if (r.right <= 0 || r.bottom <= 0 || r.left >= innerWidth || r.top >= innerHeight) continue
      const top = document.elementsFromPoint(r.left + r.width / 2, r.top + r.height / 2).find((e) => !toast.contains(e))
      if (!top || !el.contains(top)) continue
      if (r.left < t.right && t.left < r.right && r.top < t.bottom && t.top < r.bottom)
        out.push(`${el.tagName.toLowerCase()}.${el.className} "${el.innerText?.trim().slice(0, 30) || el.title || el.getAttribute('aria-label') || ''}"`)
    }
    return out
  }, INTERACTIVE)
}

/**
 * What of the score the unlock toast stands over: the drawn music in sight (its notes, staves,
 * texts and the cursor on its line), the drawing progress, the status line.
 */
function hiddenMusic(run: AppRun): Promise<string[]> {
  return run.page.evaluate(() => {
    const t = document.querySelector('.achievement-toast')!.getBoundingClientRect()
    const over = (r: DOMRect) => r.width > 0 && Math.min(r.right, t.right) - Math.max(r.left, t.left) > 0.5 && Math.min(r.bottom, t.bottom) - Math.max(r.top, t.top) > 0.5
    const out: string[] = []
    const sheet = document.querySelector('.sheet')?.getBoundingClientRect()
    if (sheet) {
      const inSight = (r: DOMRect) => r.bottom > sheet.top && r.top < sheet.bottom && r.right > sheet.left && r.left < sheet.right
      for (const el of document.querySelectorAll('.notation-display svg path, .notation-display svg text, .notation-display img')) {
        const r = el.getBoundingClientRect()
        if (inSight(r) && over(r)) out.push(`${el.tagName} ${el.textContent?.slice(0, 30) ?? ''} at ${Math.round(r.left)},${Math.round(r.top)}`)
        if (out.length > 5) break
      }
    }
    for (const sel of ['[data-test="score-drawing"]', '[data-test="status"]']) {
      const el = document.querySelector(sel)
      if (el && over(el.getBoundingClientRect())) out.push(sel)
    }
    return out
  })
}

/** Holds `notes` down on the virtual port `port`, and waits for the held-notes panel to name them all. */
async function hold(run: AppRun, port: string, notes: number[]): Promise<void> {
  for (const n of notes) sendMidi(run, port, [0x90, n, 0x64])
  await run.page.waitForFunction((n: number) => document.querySelectorAll('.pressed-panel .pressed-name').length === n && !!document.querySelector('.pressed-staff svg'), { timeout: 5000 }, notes.length)
}

async function letGo(run: AppRun, port: string, notes: number[]): Promise<void> {
  for (const n of notes) sendMidi(run, port, [0x80, n, 0x40])
  await run.page.waitForFunction(() => !document.querySelector('.pressed-panel'), { timeout: 5000 })
}

/**
 * What keeps the held notes out of sight: the unlock toast in view over their panel (it lets
 * the pointer through, so it is looked for by its box, not under a point), a name missing, or
 * the panel past the window.
 */
function heldNotesHidden(run: AppRun, names: string[]): Promise<string[]> {
  return run.page.evaluate((names: string[]) => {
    const out: string[] = []
    const panel = document.querySelector('.pressed-panel')
    if (!panel) return ['no held-notes panel']
    const p = panel.getBoundingClientRect()
    const show = (r: DOMRect) => [r.left, r.top, r.right, r.bottom].map(Math.round).join(',')
    if (p.left < 0 || p.top < 0 || p.right > innerWidth || p.bottom > innerHeight) out.push(`the panel ${show(p)} past the window`)
    const shown = [...panel.querySelectorAll('.pressed-name')].map((e) => e.textContent?.trim())
    if (shown.join(' ') !== names.join(' ')) out.push(`the panel names ${shown.join(' ')}`)
    const toast = document.querySelector('.achievement-toast')
    if (toast) {
      const t = toast.getBoundingClientRect()
      const css = getComputedStyle(toast)
      const over = Math.min(t.right, p.right) - Math.max(t.left, p.left) > 0.5 && Math.min(t.bottom, p.bottom) - Math.max(t.top, p.top) > 0.5
      if (over && css.visibility !== 'hidden' && Number(css.opacity) > 0.05) out.push(`the toast ${show(t)} over the panel ${show(p)}`)
    }
    return out
  }, names)
}

const toastShown = (run: AppRun) =>
  run.page.waitForFunction(() => {
    const t = document.querySelector('.achievement-toast')
    return !!t && getComputedStyle(t).visibility !== 'hidden'
  }, { timeout: 3000 })

const PREVIEW = { id: 'preview', name: 'Marathon Reader', desc: 'Answer 1,000 notes in total across every training mode, on any clef.', icon: 'zap', rarity: 'epic' }

async function unlockToastClear(run: AppRun, name: string, entrance = 600): Promise<void> {
  await run.page.waitForSelector('.achievement-toast')
  await sleep(entrance)
  // Its entrance over, wherever a busy page held it up.
  await run.page.waitForFunction(() => document.querySelector('.achievement-toast')?.getAnimations().length === 0, { timeout: 5000 })
  // Read at once, before its time is up on a busy machine; the picture after.
  const controls = await hiddenControls(run)
  const music = await hiddenMusic(run)
  const faults = await toastFaults(run, '.achievement-toast', '.desc', '.body')
  await screenshot(run, `toast-${name}`)
  expect(controls, name).toEqual([])
  expect(music, name).toEqual([])
  expect(faults, name).toEqual([])
}

for (const [width, height] of [
  [1400, 900],
  [900, 600],
] as const) {
  describe(`toasts at ${width} × ${height}`, () => {
    let run: AppRun
    let tmp: string
    const size = `${width}x${height}`

    beforeAll(async () => {
      tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'nw-toasts-'))
      run = await launchApp({ width, height })
      await skipOnboarding(run.page)
    })
    afterAll(async () => {
      await run?.stop()
      fs.rmSync(tmp, { recursive: true, force: true })
    })

    it('an error toast shows the whole of a long message and goes with its ✕', async () => {
      const cases: [string, () => Promise<void>, string][] = [
        [
          'not-a-score',
          async () => {
            await clickText(run.page, 'nav a', 'Practice')
            const file = path.join(tmp, 'opus.musicxml')
            fs.writeFileSync(file, '<?xml version="1.0"?><opus><title>x</title></opus>')
            await (await run.page.waitForSelector('.score-loader input[type=file]'))!.uploadFile(file)
          },
          'This file is not a MusicXML score (it holds <opus>).',
        ],
        [
          'unplugged',
          async () => {
            expect(await connectMidiPort(run, 'nw-toast-keys')).toBeNull()
            fs.rmSync(path.join(run.midiDir, 'nw-toast-keys'))
          },
          '"nw-toast-keys" was disconnected — plug it back in to resume.',
        ],
      ]
      for (const [name, cause, message] of cases) {
        await cause()
        await run.page.waitForFunction((m: string) => document.querySelector('.error-toast .message')?.textContent === m, { timeout: 8000 }, message)
        await sleep(300)
        await screenshot(run, `toast-${name}-${size}`)
        expect(await toastFaults(run, '.error-toast', '.message', '.body'), name).toEqual([])
        await run.page.click('.error-toast button[aria-label="Dismiss"]')
        await run.page.waitForFunction(() => !document.querySelector('.error-toast'), { timeout: 2000 })
      }
    })

    it('the unlock toast hides no control where unlocks come, nor in Practice any of the music, and goes with its ✕', async () => {
      // A Blitz run left to time out: its result card brings the first unlock.
      await openGamesHub(run)
      await run.page.click('.game-card[data-game="blitz"]')
      await run.page.waitForSelector('.game-setup')
      await run.page.click('.session-card')
      await run.page.waitForSelector('.game-over-card', { timeout: 30_000 })
      await unlockToastClear(run, `blitz-result-${size}`)
      // The ✕ takes the toast away on the click itself, not when its time is up.
      const first = await run.page.$eval('.achievement-toast', (e) => e.getAttribute('data-achievement'))
      const afterClick = await run.page.$eval('.achievement-toast button[aria-label="Dismiss"]', (b) => {
        ;(b as HTMLElement).click()
        return (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('achievements').current?.id ?? null
      })
      expect(afterClick).not.toBe(first)
      await run.page.waitForFunction((id) => !document.querySelector(`.achievement-toast[data-achievement="${id}"]`), { timeout: 5000 }, first)
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')

      // A mode's setup, full of choices, as a training run leaves it.
      await clickText(run.page, 'nav a', 'Train')
      await run.page.waitForSelector('.mode-card[data-mode="notes"]')
      await run.page.click('.mode-card[data-mode="notes"]')
      await run.page.waitForSelector('.session-card.train')
      await inStore(run.page, 'achievements', `s.previewToast(${JSON.stringify(PREVIEW)})`)
      await unlockToastClear(run, `train-setup-${size}`)
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')

      // A training run stopped: its setup again, with what it taught and the rating prompt.
      await run.page.click('.session-card.train')
      await run.page.waitForSelector('.session-stats')
      await answerTrainingNote(run.page)
      await clickText(run.page, '.session-stats button', 'stop')
      await run.page.waitForSelector('.rating-prompt')
      await sleep(600)
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
      await inStore(run.page, 'achievements', `s.previewToast(${JSON.stringify(PREVIEW)})`)
      await unlockToastClear(run, `train-after-run-${size}`)
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
      // The exam card opened there, scrolled into sight with its durations and "Start exam".
      await run.page.click('.session-card.exam')
      await run.page.waitForSelector('.start-exam')
      await sleep(600)
      await inStore(run.page, 'achievements', `s.previewToast(${JSON.stringify(PREVIEW)})`)
      await unlockToastClear(run, `train-exam-card-${size}`)
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')

      // An exam's results, with their choices of what to train next.
      await clickText(run.page, '.duration', '1 min')
      await clickText(run.page, '.start-exam', 'Start exam')
      await run.page.waitForSelector('.exam-header')
      await clickText(run.page, '.exam-header button', 'Abort')
      await run.page.waitForSelector('.exam-results')
      await sleep(600)
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
      await inStore(run.page, 'achievements', `s.previewToast(${JSON.stringify(PREVIEW)})`)
      await unlockToastClear(run, `train-results-${size}`)
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')

      // A score played through to its result card.
      expect(await connectMidiPort(run, 'nw-toast-score')).toBeNull()
      await clickText(run.page, 'nav a', 'Practice')
      await (await run.page.waitForSelector('.score-loader input[type=file]'))!.uploadFile(DRILL)
      await run.page.waitForSelector('.notation-display[data-drawn="yes"] svg', { timeout: 30_000 })
      await run.page.click('[data-test="mode-wait"]')
      for (const beat of [[C4], [D4], [E4], [F4], [E4, C4], [G4], [E4], [E4], [D4], [D4], [C4]]) {
        for (const n of beat) tapNote(run, 'nw-toast-score', n)
        await sleep(120)
      }
      await run.page.waitForSelector('[data-test="result-card"]', { timeout: 8000 })
      // Its own unlock when the run brings one, else one shown as it would be.
      if (!(await run.page.waitForSelector('.achievement-toast', { timeout: 3000 }).catch(() => null)))
        await inStore(run.page, 'achievements', `s.previewToast(${JSON.stringify(PREVIEW)})`)
      await unlockToastClear(run, `score-result-${size}`)
      // The card closed while the toast is up: the score's toolbar and keys are in reach again.
      await run.page.keyboard.press('Escape')
      await run.page.waitForFunction(() => !document.querySelector('[data-test="result-card"]'))
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
      await inStore(run.page, 'achievements', `s.previewToast(${JSON.stringify(PREVIEW)})`)
      await unlockToastClear(run, `score-toolbar-${size}`)
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')

      // A large score whose first line is up while the rest is drawn: the title, the composer,
      // the cursor's line and the drawing progress all in sight.
      await run.page.click('[data-test="library"]')
      // A slower processor keeps the rest of the drawing going while the toast comes in.
      await run.page.emulateCPUThrottling(6)
      let overProgress = 'the toast never came in while the score was drawn'
      try {
        await run.page.click('.cover[data-id="chopin-ballade-4"]')
        await run.page.waitForSelector('.notation-display[data-drawn="yes"] svg', { timeout: 60_000 })
        // On the slowed page its entrance may outlast its time: shown afresh then, up to three times.
        for (let tries = 0; tries < 3; tries++) {
          await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
          await inStore(run.page, 'achievements', `s.previewToast(${JSON.stringify(PREVIEW)})`)
          const settled = await run.page
            .waitForFunction(() => document.querySelector('.achievement-toast')?.getAnimations().length === 0, { timeout: 5000, polling: 50 })
            .then(() => true, () => false)
          if (!settled) continue
          overProgress = await run.page.evaluate(() => {
            const t = document.querySelector('.achievement-toast')?.getBoundingClientRect()
            const d = document.querySelector('[data-test="score-drawing"]')?.getBoundingClientRect()
            if (!t) return 'the toast went before it was looked at'
            if (!d) return 'the drawing is over: no progress bar to look at'
            return Math.min(t.right, d.right) > Math.max(t.left, d.left) && Math.min(t.bottom, d.bottom) > Math.max(t.top, d.top) ? 'over the drawing progress' : ''
          })
          await screenshot(run, `toast-score-drawing-progress-${size}`)
          if (overProgress !== 'the toast went before it was looked at') break
        }
      } finally {
        // Never left slowed for what follows, whatever happened here.
        await run.page.emulateCPUThrottling(null)
      }
      expect(overProgress).toBe('')
      // The music it stands beside, the title, the composer and the cursor's line, at full speed
      // (shown afresh: the slowed page may have used up the first one's time).
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
      await inStore(run.page, 'achievements', `s.previewToast(${JSON.stringify(PREVIEW)})`)
      await unlockToastClear(run, `score-drawing-${size}`, 0)
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
      // The keyboard hidden: the held notes' place beside the score, the toast too.
      await run.page.waitForFunction(() => !document.querySelector('[data-test="score-drawing"]'), { timeout: 60_000 })
      await run.page.click('button[title="Hide on-screen keyboard"]')
      // The score is drawn anew for its new width.
      await run.page.waitForSelector('[data-test="score-drawing"]', { timeout: 10_000 })
      await run.page.waitForFunction(() => !document.querySelector('[data-test="score-drawing"]'), { timeout: 60_000 })
      await inStore(run.page, 'achievements', `s.previewToast(${JSON.stringify(PREVIEW)})`)
      await unlockToastClear(run, `score-keyboard-hidden-${size}`)
      await run.page.click('button[title="Show on-screen keyboard"]')
      // Seven screens and a large score drawn on a slowed processor: past the default bound on a busy machine.
    }, 180_000)

    it('notes held while an unlock toast is up stay in sight in their panel: in Practice with the keyboard shown and hidden, and in a training run', async () => {
      const PORT = 'nw-toast-held'
      const CHORD = [60, 64, 67]
      const NAMES = ['C4', 'E4', 'G4']
      expect(await connectMidiPort(run, PORT)).toBeNull()
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
      await clickText(run.page, 'nav a', 'Practice')
      if (await run.page.$('[data-test="library"]')) await run.page.click('[data-test="library"]')
      await (await run.page.waitForSelector('.library-view .score-loader input[type=file]'))!.uploadFile(DRILL)
      await run.page.waitForSelector('.notation-display[data-complete="yes"] svg', { timeout: 30_000 })
      for (const keyboard of ['shown', 'hidden'] as const) {
        await inStore(run.page, 'settings', `s.practiceKeyboardCollapsed = ${keyboard === 'hidden'}`)
        await run.page.waitForSelector(`.practice${keyboard === 'hidden' ? '.railed' : ':not(.railed)'} .notation-display[data-complete="yes"] svg`, { timeout: 30_000 })
        await inStore(run.page, 'achievements', `s.previewToast(${JSON.stringify(PREVIEW)})`)
        await unlockToastClear(run, `held-before-keyboard-${keyboard}-${size}`)
        await hold(run, PORT, CHORD)
        await sleep(300)
        await screenshot(run, `toast-held-keyboard-${keyboard}-${size}`)
        expect(await heldNotesHidden(run, NAMES), `keyboard ${keyboard}`).toEqual([])
        if (keyboard === 'shown') {
          // Held past the toast's own time, where it has no room but theirs: it waits, to be seen once they are let go.
          await sleep(5500)
          expect(await heldNotesHidden(run, NAMES), `keyboard ${keyboard}, held on`).toEqual([])
        } else {
          // Beside the score the toast has room above them: it stays in sight.
          await toastShown(run)
          await unlockToastClear(run, `held-keyboard-${keyboard}-${size}`, 0)
        }
        await letGo(run, PORT, CHORD)
        await toastShown(run)
        expect(await run.page.$eval('.achievement-toast', (t) => t.getAttribute('data-achievement'))).toBe(PREVIEW.id)
        await unlockToastClear(run, `held-let-go-keyboard-${keyboard}-${size}`, 0)
        await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
      }
      await inStore(run.page, 'settings', 's.practiceKeyboardCollapsed = false')

      // A training run, its held notes beside its keyboard.
      await clickText(run.page, 'nav a', 'Train')
      if (!(await run.page.$('.mode-card[data-mode="notes"]'))) await clickText(run.page, 'nav a', 'Train')
      await (await run.page.waitForSelector('.mode-card[data-mode="notes"]'))!.click()
      await (await run.page.waitForSelector('.session-card.train'))!.click()
      await run.page.waitForSelector('.session-stats')
      await inStore(run.page, 'achievements', `s.previewToast(${JSON.stringify(PREVIEW)})`)
      await unlockToastClear(run, `held-before-training-${size}`)
      await hold(run, PORT, CHORD)
      await sleep(300)
      await screenshot(run, `toast-held-training-${size}`)
      expect(await heldNotesHidden(run, NAMES), 'training').toEqual([])
      await letGo(run, PORT, CHORD)
      await toastShown(run)
      await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
      await clickText(run.page, '.session-stats button', 'stop')
    })
  })
}
