// The harmony compass in the real web view: the wheel and its console at the full window and
// in low windows, with motion and with reduced motion. Screenshots stay under
// tests/e2e/artifacts/ (compass-*.png).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { loadViews, resizeTo, stageView } from './compass-mount'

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

  it('in a low window the wheel shrinks, "you are here" goes and the slots tighten; narrow, it stacks', async () => {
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
    expect(await seen(app)).toMatchObject({ wheel: { width: 248 }, layout: 'column', consoleWidth: 520 })
    await screenshot(app, 'compass-1000x700-low')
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
