// Every screen at the smallest window the program allows, 900 × 600: the score library, an
// open score (played through to its result card, and with its fullest toolbar), each settings
// pane with its dialogs, the games from the hub through a running Blitz, Cascade and Session
// (without a device, so with the on-screen keyboard) to their results, a lesson, Train from
// its hub through a run and an exam to the results, and progress over a stored history.
// On each, the page must not scroll sideways, no box may hide part of its content, and every
// control must be reachable: inside the window once its own scroll area has brought it there,
// not cut by a clipping edge, not covered by another element. A running game's stage and
// keyboard must be in sight without scrolling. Screenshots of each state (and of the end of a
// long one) are kept under tests/e2e/artifacts/small-*.png for review.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { answerTrainingNote, clickText, connectMidiPort, dbPath, heldFaults, heldSweepFaults, inStore, keysOutOfBox, openGamesHub, sendMidi, skipOnboarding, sqlRows } from './page-actions'

const PORT = 'nw-small-keys'
let run: AppRun

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

// What a player reaches for on any screen; hidden ones (display: none, no size) are left out.
const CONTROLS = 'button, a[href], label, input:not([type="hidden"]), select, textarea, [role="button"], [role="switch"], [role="tab"]'

/**
 * The layout faults of the screen in `root` (or of a dialog): the page or the content area
 * wider than the window, a sideways scrollbar, content hidden by a clipping box, and each
 * element of `selectors` that cannot be brought into view.
 */
function layoutFaults(root: string, selectors: string[]): Promise<string[]> {
  return run.page.evaluate(
    (root: string, selectors: string[], controls: string) => {
      const faults: string[] = []
      const name = (el: Element) => {
        const label = (el as HTMLElement).innerText?.trim().replace(/\s+/g, ' ').slice(0, 30) || el.getAttribute('title') || el.getAttribute('aria-label') || ''
        return `${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : ''}${label ? ` "${label}"` : ''}`
      }
      const se = document.scrollingElement!
      if (se.scrollWidth > se.clientWidth) faults.push(`page scrolls sideways: ${se.scrollWidth} > ${se.clientWidth}`)
      const main = document.querySelector('main.content') as HTMLElement
      if (main.scrollWidth > main.clientWidth) faults.push(`content wider than the window: ${main.scrollWidth} > ${main.clientWidth}`)
      const scope = document.querySelector(root)
      if (!scope) return [...faults, `no ${root}`]
      for (const el of [scope as HTMLElement, ...scope.querySelectorAll<HTMLElement>('*')]) {
        const cs = getComputedStyle(el)
        // The on-screen keyboard scrolls along its keys by design, at every window size.
        if (el.classList.contains('piano-scroll')) continue
        if ((cs.overflowX === 'auto' || cs.overflowX === 'scroll') && el.scrollWidth > el.clientWidth + 1)
          faults.push(`sideways scrollbar on ${name(el)}: ${el.scrollWidth} > ${el.clientWidth}`)
      }
      // Text or a child cut by a box that hides its overflow, short of an ellipsis meant for it.
      for (const el of [scope as HTMLElement, ...scope.querySelectorAll<HTMLElement>('*')]) {
        const cs = getComputedStyle(el)
        if (el.getClientRects().length === 0 || cs.textOverflow === 'ellipsis') continue
        if ((cs.overflowX === 'hidden' || cs.overflowX === 'clip') && el.scrollWidth > el.clientWidth + 1)
          faults.push(`${name(el)} hides ${el.scrollWidth - el.clientWidth}px of its content across`)
        if ((cs.overflowY === 'hidden' || cs.overflowY === 'clip') && el.scrollHeight > el.clientHeight + 1)
          faults.push(`${name(el)} hides ${el.scrollHeight - el.clientHeight}px of its content down`)
      }
      const W = innerWidth
      const H = innerHeight
      for (const sel of selectors) {
        const els = [...scope.querySelectorAll<HTMLElement>(sel)].filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden')
        if (els.length === 0 && sel !== controls) faults.push(`nothing shown for ${sel}`)
        for (const el of els) {
          // Brought into view as its scroll area would (to its middle, clear of what floats at
          // the edges when there is room to scroll): areas that clip without scrolling are
          // moved back afterwards, and having had to move them is the fault.
          el.scrollIntoView({ block: 'center', inline: 'nearest', behavior: 'instant' as ScrollBehavior })
          const r = el.getBoundingClientRect()
          if (r.width < 1 || r.height < 1) continue
          const clippers: HTMLElement[] = []
          for (let a = el.parentElement; a; a = a.parentElement) {
            const cs = getComputedStyle(a)
            if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue
            const scrolls = (v: string) => v === 'auto' || v === 'scroll'
            const moved = (!scrolls(cs.overflowY) && a.scrollTop !== 0) || (!scrolls(cs.overflowX) && a.scrollLeft !== 0)
            if (moved && a !== document.documentElement && a !== document.body) {
              faults.push(`${name(el)} lies past the clipped edge of ${name(a)}`)
              clippers.push(a)
              continue
            }
            const ar = a.getBoundingClientRect()
            if (r.left < ar.left - 1 || r.right > ar.right + 1 || r.top < ar.top - 1 || r.bottom > ar.bottom + 1)
              faults.push(`${name(el)} is cut by ${name(a)}: [${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.right)},${Math.round(r.bottom)}] in [${Math.round(ar.left)},${Math.round(ar.top)},${Math.round(ar.right)},${Math.round(ar.bottom)}]`)
          }
          if (r.left < -1 || r.top < -1 || r.right > W + 1 || r.bottom > H + 1)
            faults.push(`${name(el)} is outside the window: [${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.right)},${Math.round(r.bottom)}]`)
          else {
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
            if (hit && !el.contains(hit) && !hit.contains(el)) faults.push(`${name(el)} is covered by ${name(hit)}`)
          }
          for (const a of clippers) a.scrollTo(0, 0)
        }
      }
      return [...new Set(faults)]
    },
    root,
    selectors,
    CONTROLS,
  )
}

/** The elements of `selectors` not wholly inside the window as it stands, unscrolled. */
function outOfSight(selectors: string[]): Promise<string[]> {
  return run.page.evaluate((selectors: string[]) => {
    const out: string[] = []
    for (const sel of selectors) {
      const el = document.querySelector(sel)
      const r = el?.getBoundingClientRect()
      if (!r || r.top < 0 || r.left < 0 || r.bottom > innerHeight + 1 || r.right > innerWidth + 1)
        out.push(`${sel} not in sight: ${r ? [r.left, r.top, r.right, r.bottom].map(Math.round).join(',') : 'missing'}`)
    }
    return out
  }, selectors)
}

/**
 * Screenshot of the state as `name`, and its faults asserted away (softly, so every screen
 * reports). `still` lists what must be in sight without scrolling: the parts of a running game.
 */
async function check(name: string, root: string, selectors: string[] = [CONTROLS], still: string[] = []): Promise<void> {
  await sleep(200)
  await screenshot(run, `small-${name}`)
  expect.soft(await outOfSight(still), `${name} in sight`).toEqual([])
  // The rest of a long screen, scrolled to its end.
  const scrolled = await run.page.evaluate((root: string) => {
    const areas = [...document.querySelectorAll<HTMLElement>(`${root}, ${root} *`)].filter((e) => {
      const o = getComputedStyle(e).overflowY
      return (o === 'auto' || o === 'scroll') && e.scrollHeight > e.clientHeight + 1 && e.clientHeight > 200
    })
    areas.forEach((e) => e.scrollTo(0, e.scrollHeight))
    return areas.length > 0
  }, root)
  if (scrolled) {
    await sleep(100)
    await screenshot(run, `small-${name}-end`)
    await run.page.evaluate(() => document.querySelectorAll('main.content *, [role="dialog"] *').forEach((e) => e.scrollTop > 0 && e.scrollTo(0, 0)))
  }
  // An unlock's toast stands over the top right for a few seconds on any screen at any size.
  await inStore(run.page, 'achievements', 'while (s.current) s.dismissCurrent()')
  await run.page.waitForFunction(() => !document.querySelector('.achievement-toast'))
  expect.soft(await layoutFaults(root, selectors), name).toEqual([])
  // Checking scrolled the screen about; start the next state from the top.
  await run.page.evaluate(() => document.querySelectorAll('main.content *').forEach((e) => e.scrollTop > 0 && e.scrollTo(0, 0)))
}

async function nav(label: string): Promise<void> {
  await clickText(run.page, 'nav a', label)
}

describe('every screen at 900 × 600', () => {
  beforeAll(async () => {
    run = await launchApp({ width: 900, height: 600 })
    await skipOnboarding(run.page)
    expect(await connectMidiPort(run, PORT)).toBeNull()
    await run.page.waitForFunction(() => innerWidth === 900 && innerHeight <= 600)
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('Practice: the library and an open score with its toolbar', async () => {
    await nav('Practice')
    await run.page.waitForSelector('[data-screen="Practice"][data-view="library"] .cover:not([disabled])')
    await check('practice-library', '[data-screen="Practice"]')
    await run.page.click('.cover:not([disabled])')
    await run.page.waitForFunction(
      () => ((document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('score')?.beats.length ?? 0) > 0,
      { timeout: 30_000 },
    )
    await run.page.waitForSelector('[data-screen="Practice"][data-view="score"] svg')
    await check('practice-score', '[data-screen="Practice"]')

    // Played through in Wait mode, beat by beat, to its result card.
    const score = `(document.querySelector('#app')).__vue_app__.config.globalProperties.$pinia._s.get('score')`
    for (let beat = 0; beat < 500; beat++) {
      const at = (await run.page.evaluate(`(() => { const s = ${score}; return s.isFinished ? null : { i: s.cursorIndex, notes: s.currentBeat.notes } })()`)) as {
        i: number
        notes: number[]
      } | null
      if (!at) break
      sendMidi(run, PORT, [...at.notes.flatMap((n) => [0x90, n, 0x64]), ...at.notes.flatMap((n) => [0x80, n, 0x40])])
      await run.page.waitForFunction(`(() => { const s = ${score}; return s.isFinished || s.cursorIndex !== ${at.i} })()`, { timeout: 3000 })
    }
    await run.page.waitForSelector('[data-test="result-card"]')
    await sleep(1200)
    // The card stands over the screen: its own controls are what counts.
    await check('practice-result', '[data-test="result-card"]')
    await run.page.keyboard.press('Escape')

    // The fullest toolbar: a piece for two hands (its parts menu open), Tempo mode, a loop.
    // (The run's achievement toast may still stand over the toolbar's end.)
    await run.page.$eval('[data-test="library"]', (b) => (b as HTMLElement).click())
    await run.page.waitForSelector('.cover[data-id="au-clair-de-la-lune"]:not([disabled])')
    await run.page.click('.cover[data-id="au-clair-de-la-lune"]')
    await run.page.waitForFunction(
      `(() => { const s = ${score}; return s.fileName === 'Au clair de la lune' && s.beats.length > 0 && s.staves.length > 1 })()`,
      { timeout: 30_000 },
    )
    await run.page.click('[data-test="mode-tempo"]')
    await run.page.click('[data-test="loop"]')
    await run.page.waitForSelector('[data-test="loop-range"]')
    await run.page.click('.parts > button')
    await run.page.waitForSelector('.parts-menu')
    await check('practice-score-full-toolbar', '[data-screen="Practice"]', [CONTROLS, '[data-test="tempo-start"]', '[data-test="loop-range"]'])
    await run.page.click('[data-test="loop"]')
    await run.page.click('[data-test="mode-wait"]')
  })

  it('Settings: the seven panes, the credits and the reset dialogs', async () => {
    await nav('Settings')
    await run.page.waitForSelector('.settings-screen [data-pane="midi"]')
    // A failure whose text runs long without a break, as a file path does: its toast must hold it.
    await run.page.evaluate(() => {
      void window.__NOTEWARDEN_HOST__!.invoke(`no_such_command_${'x'.repeat(160)}`)
    })
    await run.page.waitForSelector('[role="alert"]')
    await check('error-toast', '[role="alert"]')
    await run.page.click('[role="alert"] button')
    for (const id of ['midi', 'sound', 'practice', 'account', 'data', 'diagnostics', 'about']) {
      await run.page.click(`.section-button[data-section="${id}"]`)
      await run.page.waitForFunction(
        (id: string) => !!document.querySelector(`[data-pane="${id}"]`) && !document.querySelector('.pane-leave-active'),
        { timeout: 5000 },
        id,
      )
      await check(`settings-${id}`, '[data-screen="Settings"]')
    }
    await clickText(run.page, '[data-pane="about"] button', 'Per-piece credits & licenses')
    await run.page.waitForSelector('[role="dialog"][aria-label="Credits & licenses"]')
    await check('settings-credits', '[role="dialog"][aria-label="Credits & licenses"]')
    await clickText(run.page, '.dialog button', 'Done')
    await run.page.click('.section-button[data-section="data"]')
    await run.page.waitForSelector('[data-pane="data"]')
    await clickText(run.page, '[data-pane="data"] button', 'Reset all progress')
    await run.page.waitForSelector('.box h2')
    await check('settings-reset', '.box')
    await clickText(run.page, '.box button', 'Reset progress')
    await check('settings-reset-confirm', '.box')
    await clickText(run.page, '.box button', 'Cancel')
  })

  /** The keys from C4 to C5, which the games ask for, lie inside the on-screen keyboard's box. */
  const playedOctaveInView = () =>
    run.page.$eval('.virtual-piano .piano-scroll', (box) => {
      const seen = box.getBoundingClientRect()
      return [60, 72].every((n) => {
        const key = box.querySelector(`[data-note="${n}"]`)!.getBoundingClientRect()
        return key.left >= seen.left - 0.5 && key.right <= seen.right + 0.5
      })
    })

  it('Games: the hub, a pre-game screen, a running Blitz, Cascade and Session, and their result cards', async () => {
    // Played without a device, the games add the on-screen piano under the stage: the taller layout.
    await inStore(run.page, 'midi', 'return s.disconnect()')
    await openGamesHub(run)
    await check('games-hub', '[data-screen="Games"]')

    await run.page.click('.game-card[data-game="blitz"]')
    await run.page.waitForSelector('.game-setup')
    await check('games-blitz-setup', '[data-screen="Games"]')
    await run.page.click('.gsd[data-level="hard"]')
    await run.page.click('.session-card')
    await run.page.waitForFunction(() => !!document.querySelector('.stage')?.getAttribute('data-target'), { timeout: 6000 })
    await check('games-blitz-run', '[data-screen="Games"]', [CONTROLS], ['.game-hud', '.stage', '.virtual-piano'])
    expect(await playedOctaveInView()).toBe(true)
    // Three notes let go by end the run.
    await run.page.waitForSelector('.game-over-card', { timeout: 20_000 })
    await run.page.waitForFunction(() => getComputedStyle(document.querySelector('.game-over-card')!).opacity === '1')
    await check('games-result', '[data-screen="Games"]', [CONTROLS, '.game-over-card'])
    await clickText(run.page, '.game-over-card button', 'Back')
    await run.page.waitForSelector('.hub')

    await run.page.click('.game-card[data-game="cascade"]')
    await run.page.waitForSelector('.game-setup')
    await check('games-cascade-setup', '[data-screen="Games"]')
    await run.page.click('.session-card')
    await run.page.waitForSelector('.stage[data-armed]', { timeout: 6000 })
    await sleep(800)
    await check('games-cascade-run', '[data-screen="Games"]', [CONTROLS], ['.game-hud', '.stage', '.virtual-piano'])
    expect(await playedOctaveInView()).toBe(true)
    await openGamesHub(run)

    await run.page.click('.game-card[data-game="session"]')
    await run.page.waitForSelector('.session-game .game-setup')
    await check('games-session-setup', '[data-screen="Games"]')
    await clickText(run.page, '.sg-option[data-option="Tempo"] .sg-chip', '140')
    await run.page.click('.session-card')
    await run.page.waitForSelector('.sg-stage[data-count-in="0"]', { timeout: 8000 })
    await sleep(500)
    await check('games-session-run', '[data-screen="Games"]', [CONTROLS], ['.sg-head', '.sg-stage', '.virtual-piano'])
    await clickText(run.page, '.sg-end', 'End session')
    await run.page.waitForSelector('.sg-result')
    await check('games-session-result', '[data-screen="Games"]', [CONTROLS, '.sg-result-title', '.sg-grade'])
    await openGamesHub(run)
  })

  it('Lessons: three lessons open, with their staves', async () => {
    await nav('Learn')
    await run.page.waitForSelector('main [data-screen="Lessons"] .lesson-article')
    // The lessons with the most staves, note values and key signatures.
    for (const id of ['the-staff', 'rhythm', 'accidentals']) {
      await run.page.click(`.lesson-link[data-lesson="${id}"]`)
      await run.page.waitForFunction((id: string) => {
        const a = document.querySelector(`.lesson-article[data-lesson="${id}"]`)
        return !!a && getComputedStyle(a).opacity === '1' && [...a.querySelectorAll('.lesson-staff')].every((f) => !!f.querySelector('svg'))
      }, {}, id)
      await check(`lesson-${id}`, '[data-screen="Lessons"]')
    }
  })

  it('Train, still without a device: the hub, a setup, a running session, an exam and its results', async () => {
    await inStore(run.page, 'midi', 'return s.disconnect()')
    await nav('Train')
    await run.page.waitForSelector('[data-screen="Train"][data-stage="hub"] .mode-card')
    await check('train-hub', '[data-screen="Train"]')
    await run.page.click('.mode-card[data-mode="notes"]')
    await run.page.waitForSelector('[data-screen="Train"][data-stage="setup"] .session-card.train')
    await check('train-setup', '[data-screen="Train"]')
    await run.page.click('.session-card.train')
    await run.page.waitForSelector('[data-screen="Train"][data-stage="train"]')
    await check('train-session', '[data-screen="Train"]', [CONTROLS], ['.session-header', '.session-stats', '.virtual-piano'])

    // Stopped, the run goes back to its setup with what it taught and the rating prompt under it.
    // One note answered, played as the on-screen keyboard plays it.
    await answerTrainingNote(run.page)
    await clickText(run.page, '.session-stats button', 'stop')
    await run.page.waitForSelector('[data-screen="Train"][data-stage="setup"] .session-card.exam')
    await run.page.waitForSelector('.rating-prompt')
    await check('train-setup-rating', '[data-screen="Train"]')

    await run.page.click('.session-card.exam')
    await clickText(run.page, '.duration', '1 min')
    await clickText(run.page, '.start-exam', 'Start exam')
    await run.page.waitForSelector('[data-screen="Train"][data-stage="exam"] .exam-header')
    await check('train-exam', '[data-screen="Train"]', [CONTROLS], ['.exam-header', '.virtual-piano'])
    await clickText(run.page, '.exam-header button', 'Abort')
    await run.page.waitForSelector('[data-screen="Train"][data-stage="results"] .exam-results')
    await check('train-exam-results', '[data-screen="Train"]')
  })

  it('Progress, over a few weeks of stored sessions', async () => {
    const day = 86_400_000
    const rows = [0, 1, 2, 9, 10, 24].map((d, i) => {
      const mode = ['notes', 'intervals', 'chords'][i % 3]
      const type = i % 2 ? 'train' : 'exam'
      return `('s${i}','${mode}','${type}',${type === 'exam' ? 2400 + i * 900 : 0},0.9,12,1,120,'${new Date(Date.now() - d * day - 60_000).toISOString()}','notation','treble','natural')`
    })
    sqlRows(
      dbPath(run),
      `INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date,display_mode,clef,note_pool) VALUES ${rows.join(',')}`,
    )
    await run.page.reload()
    await run.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 20_000 })
    await nav('Progress')
    await run.page.waitForSelector('[data-screen="Progress"] .column')
    expect(await run.page.$('[data-screen="Progress"] .empty')).toBeNull()
    await check('progress', '[data-screen="Progress"]')
  })
})

/**
 * What scrolls in the Train screen or the page (each box with more content than room, and
 * how much more), and the parts of a run that are not wholly in the window.
 */
function trainOverflow(page: AppRun['page'], parts: string[]): Promise<string[]> {
  return page.evaluate((parts: string[]) => {
    const out: string[] = []
    for (const el of [document.scrollingElement as HTMLElement, ...document.querySelectorAll<HTMLElement>('main.content, main.content *')]) {
      const o = getComputedStyle(el).overflowY
      const scrolls = el === document.scrollingElement || o === 'auto' || o === 'scroll'
      if (scrolls && el.scrollHeight > el.clientHeight + 1) out.push(`${el.className || el.tagName} scrolls by ${el.scrollHeight - el.clientHeight}px`)
    }
    for (const sel of parts) {
      const r = document.querySelector(sel)?.getBoundingClientRect()
      if (!r || r.top < -1 || r.left < -1 || r.bottom > innerHeight + 1 || r.right > innerWidth + 1)
        out.push(`${sel} not in the window: ${r ? [r.left, r.top, r.right, r.bottom].map(Math.round).join(',') : 'missing'}`)
    }
    return out
  }, parts)
}

describe.each([
  [1400, 900],
  [900, 600],
])('every mode of Train at %i × %i', (width, height) => {
  let app: AppRun
  const size = `${width}x${height}`

  beforeAll(async () => {
    app = await launchApp({ width, height })
    await skipOnboarding(app.page)
    await app.page.waitForFunction((w: number) => innerWidth === w, {}, width)
  })
  afterAll(async () => {
    await app?.stop()
  })

  const stage = (name: string) =>
    app.page.waitForFunction(
      (n: string) => document.querySelector('[data-screen="Train"]')?.getAttribute('data-stage') === n && !document.querySelector('.train-screen > .stage-leave-active'),
      { timeout: 8000 },
      name,
    )

  it('a training run and an exam of each of the nine fit with nothing to scroll; held keys from A0 to C8 stay in their panel and in sight', async () => {
    await clickText(app.page, 'nav a', 'Train')
    await stage('hub')
    const modes = await app.page.$$eval('.mode-card', (els) => els.map((e) => e.getAttribute('data-mode')!))
    expect(modes).toHaveLength(9)
    for (const mode of modes) {
      await app.page.click(`.mode-card[data-mode="${mode}"]`)
      await stage('setup')
      await app.page.click('.session-card.train')
      await stage('train')
      await sleep(400)
      await screenshot(app, `small-train-${mode}-${size}`)
      expect.soft(await trainOverflow(app.page, ['.session-header', '.session-content', '.session-stats', '.virtual-piano', '.pressed-slot']), `${mode} training`).toEqual([])
      expect.soft(await keysOutOfBox(app.page), `${mode} training: keys out of the keyboard's box`).toBe(0)
      if (mode === modes[0]) {
        // The ends of the keyboard, a left hand alone, both hands far apart, and C6 at the top of the keys.
        for (const held of [[21], [108], [31, 43], [21, 108], [84]])
          expect.soft(await heldFaults(app, held, `small-train-held-${held.join('-')}-${size}`), `${mode} training, ${held} held`).toEqual([])
        expect.soft(await heldSweepFaults(app.page), `${mode} training, each key held alone`).toEqual([])
      }
      await clickText(app.page, '.session-stats button', 'stop')
      await stage('setup')

      await app.page.click('.session-card.exam')
      await clickText(app.page, '.duration', '1 min')
      await clickText(app.page, '.start-exam', 'Start exam')
      await stage('exam')
      await sleep(400)
      await screenshot(app, `small-exam-${mode}-${size}`)
      expect.soft(await trainOverflow(app.page, ['.exam-header', '.exam-content', '.virtual-piano', '.pressed-slot']), `${mode} exam`).toEqual([])
      expect.soft(await keysOutOfBox(app.page), `${mode} exam: keys out of the keyboard's box`).toBe(0)
      if (mode === 'intervals') expect.soft(await heldFaults(app, [21, 60, 108], `small-exam-held-${size}`), `${mode} exam, A0 C4 C8 held`).toEqual([])
      await clickText(app.page, '.exam-header button', 'Abort')
      await stage('results')
      await clickText(app.page, 'nav a', 'Train')
      await stage('hub')
    }
  })
})
