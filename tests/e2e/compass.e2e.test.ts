// The harmony compass in the real web view: the wheel and its console at the full window and
// in low windows, with motion and with reduced motion; then in a Train run and an exam of the
// running program, where no text of it is drawn too small to read. Screenshots stay under
// tests/e2e/artifacts/ (compass-*.png).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { loadViews, resizeTo, stageView } from './compass-mount'
import { clickText, skipOnboarding } from './page-actions'

interface Seen {
  wheel: { width: number; height: number }
  layout: string
  consoleWidth: number
  here: string[]
  was: string[]
  arc: { d: string | null; dash: string; animation: string }
  hereAnimation: string
  youAreHere: string
  celebration: { text: string; color: string; animation: string } | null
  crumbs: string[]
  promptAnimation: string
  slots: number[]
}

const seen = (run: AppRun) =>
  run.page.evaluate((): Seen => {
    const root = document.querySelector('#nw-view-stage .nw-compass')!
    const wheel = root.querySelector('svg.wheel')!.getBoundingClientRect()
    const arc = root.querySelector('path.arc')
    const celebration = root.querySelector('.celebration-text')
    const style = (e: Element | null) => (e ? getComputedStyle(e) : null)
    return {
      wheel: { width: Math.round(wheel.width), height: Math.round(wheel.height) },
      layout: getComputedStyle(root).flexDirection,
      consoleWidth: Math.round(root.querySelector('.console')!.getBoundingClientRect().width),
      here: [...root.querySelectorAll('.station.here')].map((s) => s.getAttribute('data-key')!),
      was: [...root.querySelectorAll('.station.was')].map((s) => s.getAttribute('data-key')!),
      arc: {
        d: arc?.getAttribute('d') ?? null,
        dash: style(arc)?.strokeDasharray ?? '',
        animation: style(arc)?.animationName ?? '',
      },
      hereAnimation: style(root.querySelector('.station.here'))?.animationName ?? '',
      youAreHere: getComputedStyle(root.querySelector('.you-are-here')!).display,
      celebration: celebration
        ? { text: celebration.textContent!.trim(), color: style(celebration)!.color, animation: style(celebration)!.animationName }
        : null,
      crumbs: [...root.querySelectorAll('.crumb')].map((c) => c.textContent!.trim()),
      promptAnimation: getComputedStyle(root.querySelector('.prompt')!).animationName,
      slots: ['.journey-slot', '.prompt', '.trail-slot', '.arrival-slot', '.celebration-slot'].map((s) =>
        Math.round(root.querySelector(s)!.getBoundingClientRect().height),
      ),
    }
  })

// Let the sweep, the prompt rise and the pops finish before a picture is taken.
const settle = (run: AppRun) => run.page.evaluate(() => new Promise((r) => setTimeout(r, 900)))

// In G major, after I, IV, V7 the player reached vi: a deceptive cadence; next stop ii.
const DECEPTIVE: [number, string, string[], string] = [7, 'G major', ['I', 'IV', 'V7', 'vi'], 'ii']
// In C, the 2–5–1 journey just came home.
const JOURNEY: [number, string, string[], string, Record<string, unknown>] = [
  0,
  'C major',
  ['I', 'ii', 'V7', 'I'],
  'IV',
  { journeyId: 'two-five-one', journeyName: 'The 2–5–1', journeyStep: 3, journeySize: 3, journeyPlan: [] },
]

describe('harmony compass in the real web view', () => {
  let app: AppRun
  beforeAll(async () => {
    app = await launchApp({ width: 1400, height: 900 })
    await loadViews(app)
  }, 180_000)
  afterAll(async () => {
    await app?.stop()
  })

  it('at 1400 × 900: the full wheel beside the console, the move swept in and the cadence named', async () => {
    await resizeTo(app, 1400, 900)
    await stageView(app, 'HarmonyCompassDisplay', {}, { exercise: DECEPTIVE })
    await settle(app)
    const s = await seen(app)
    expect(s).toMatchObject({
      wheel: { width: 370, height: 370 },
      layout: 'row',
      consoleWidth: 480,
      here: ['e'],
      was: ['D'],
      arc: { dash: '700px', animation: expect.stringMatching(/^nw-arc-sweep/) },
      hereAnimation: expect.stringMatching(/^nw-here-pulse/),
      youAreHere: 'block',
      crumbs: ['I', 'IV', 'V7', 'vi', '?'],
      promptAnimation: expect.stringMatching(/^nw-prompt-rise/),
      slots: [18, 42, 24, 78, 22],
    })
    expect(s.celebration).toMatchObject({ text: '✦ that was a deceptive cadence ✦', animation: expect.stringMatching(/^nw-celebration-slide/) })
    await screenshot(app, 'compass-1400x900')

    await stageView(app, 'HarmonyCompassDisplay', {}, { exercise: JOURNEY })
    await settle(app)
    expect(await seen(app)).toMatchObject({ here: ['C'], was: ['G'] })
    await screenshot(app, 'compass-1400x900-journey')
  })

  it('in a low window the wheel shrinks, "you are here" goes and the slots tighten; lower still, the console stands beside it', async () => {

    await resizeTo(app, 1400, 800)
    await stageView(app, 'HarmonyCompassDisplay', {}, { exercise: JOURNEY })
    await settle(app)
    expect(await seen(app)).toMatchObject({
      wheel: { width: 248, height: 248 },
      layout: 'row',
      youAreHere: 'none',
      slots: [15, 34, 21, 62, 18],
    })
    await screenshot(app, 'compass-1400x800-low')

    await resizeTo(app, 1000, 700)
    await stageView(app, 'HarmonyCompassDisplay', {}, { exercise: DECEPTIVE })
    await settle(app)
    expect(await seen(app)).toMatchObject({ wheel: { width: 204 }, layout: 'row', consoleWidth: 420, slots: [15, 34, 21, 62, 18] })
    await screenshot(app, 'compass-1000x700-low')

    await resizeTo(app, 1000, 800)
    await stageView(app, 'HarmonyCompassDisplay', {}, { exercise: DECEPTIVE })
    await settle(app)
    expect(await seen(app)).toMatchObject({ wheel: { width: 248 }, layout: 'column', consoleWidth: 520 })
    await screenshot(app, 'compass-1000x800-low')

  })

  it('with reduced motion: no pulse, the arc whole, a plain celebration, no prompt rise', async () => {
    await app.page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }])
    try {
      for (const [w, h, name] of [
        [1400, 900, 'compass-1400x900-reduced-motion'],
        [1400, 800, 'compass-1400x800-low-reduced-motion'],
      ] as const) {
        await resizeTo(app, w, h)
        await stageView(app, 'HarmonyCompassDisplay', {}, { exercise: DECEPTIVE })
        const s = await seen(app) // no settling: nothing moves
        expect(s).toMatchObject({
          here: ['e'],
          arc: { dash: 'none', animation: 'none' },
          hereAnimation: 'none',
          promptAnimation: 'none',
        })
        expect(s.celebration).toMatchObject({ color: 'rgb(110, 231, 183)', animation: 'none' })
        await screenshot(app, name)
      }
    } finally {
      await app.page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'no-preference' }])
    }
  })
})

/**
 * Every text of the compass on screen at its drawn size in pixels, smallest first: the font
 * size times whatever scales it (the wheel's picture, a run drawn smaller to fit).
 */
const drawnTexts = (run: AppRun) =>
  run.page.evaluate(() => {
    const root = document.querySelector('.nw-compass')!
    const out: { text: string; px: number }[] = []
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement!
      const text = n.textContent!.trim()
      if (text === '' || el.getClientRects().length === 0 || el.closest('.nw-pop-leave-active')) continue
      const size = parseFloat(getComputedStyle(el).fontSize)
      let scale: number
      if (el instanceof SVGElement) {
        const svg = el.ownerSVGElement!
        scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width
      } else {
        scale = 1
        for (let a: Element | null = el; a; a = a.parentElement) {
          const t = getComputedStyle(a).transform
          if (t !== 'none') scale *= new DOMMatrix(t).a
        }
      }
      out.push({ text, px: Math.round(size * scale * 10) / 10 })
    }
    return out.sort((a, b) => a.px - b.px)
  })

describe.each([
  [1400, 900],
  [900, 600],
])('the harmony compass of a Train run and an exam at %i × %i', (width, height) => {
  let run: AppRun
  const tag = `${width}x${height}`
  const stage = (name: string) =>
    run.page.waitForFunction(
      (n: string) => document.querySelector('[data-screen="Train"]')?.getAttribute('data-stage') === n && !document.querySelector('.train-screen > .stage-leave-active'),
      { timeout: 8000 },
      name,
    )
  /** Plays the chord asked, as the on-screen keyboard would, and waits for the next one. */
  const answer = async () => {
    const id = await run.page.evaluate(() => {
      const stores = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s
      const e = stores.get('harmony-compass-training').currentExercise
      for (const n of e.notes) stores.get('midi').noteOn(n, 90, performance.now())
      for (const n of e.notes) stores.get('midi').noteOff(n)
      return e.id as string
    })
    await run.page.waitForFunction(
      (id: string) => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('harmony-compass-training').currentExercise?.id !== id,
      { timeout: 5000 },
      id,
    )
  }
  /** The compass after two moves of a journey, its pops settled: every text at least 11 px. */
  const check = async (shot: string) => {
    await run.page.waitForSelector('.nw-compass')
    await answer()
    await answer()
    await new Promise((r) => setTimeout(r, 900))
    await screenshot(run, shot)
    const texts = await drawnTexts(run)
    expect(texts.length).toBeGreaterThan(24)
    // Soft, so the run still ends and the exam after it is checked too.
    expect.soft(texts.filter((t) => t.px < 11), shot).toEqual([])
    // Nor is any of it under the combo meter, which the answers above have started.
    const covered = await run.page.evaluate(() => {
      const meter = document.querySelector('.combo-meter')!.getBoundingClientRect()
      return ['.wheel', '.console'].filter((sel) => {
        const r = document.querySelector(`.nw-compass ${sel}`)!.getBoundingClientRect()
        return Math.min(r.right, meter.right) > Math.max(r.left, meter.left) && Math.min(r.bottom, meter.bottom) > Math.max(r.top, meter.top)
      })
    })
    expect.soft(covered, shot).toEqual([])
  }

  beforeAll(async () => {
    run = await launchApp({ width, height })
    await skipOnboarding(run.page)
    await run.page.waitForFunction((w: number) => innerWidth === w, {}, width)
    await clickText(run.page, 'nav a', 'Train')
    await stage('hub')
    await run.page.click('.mode-card[data-mode="harmony-compass"]')
    await stage('setup')
    await clickText(run.page, '.config-panel button', 'Journeys')
  })
  afterAll(async () => {
    await run?.stop()
  })

  it('draws no text of it under 11 px in a training run', async () => {
    await run.page.click('.session-card.train')
    await stage('train')
    await check(`compass-train-${tag}`)
    await clickText(run.page, '.session-stats button', 'stop')
    await stage('setup')
  })

  it('draws no text of it under 11 px in an exam', async () => {
    await run.page.click('.session-card.exam')
    await clickText(run.page, '.duration', '1 min')
    await clickText(run.page, '.start-exam', 'Start exam')
    await stage('exam')
    await check(`compass-exam-${tag}`)
    await clickText(run.page, '.exam-header button', 'Abort')
    await stage('results')
  })
})
