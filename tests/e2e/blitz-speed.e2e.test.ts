// Blitz played as fast as the program takes the notes, at both window sizes, through a virtual
// MIDI port: the floating points of the quick hits never pile onto one another or onto the
// gold and heart chip, and stay on the stage. Screenshots of the run at full speed under
// tests/e2e/artifacts/blitz-speed-*.png.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { connectMidiPort, openGamesHub, skipOnboarding, tapNote } from './page-actions'

const PORT = 'nw-blitz-keys'

/** The floating labels on the stage that overlap another one, the chip, or leave the stage. */
function labelFaults(run: AppRun): Promise<{ shown: number; faults: string[] }> {
  return run.page.evaluate(() => {
    const stage = document.querySelector('.stage')!.getBoundingClientRect()
    const labels = [...document.querySelectorAll<HTMLElement>('.stage .pop')]
      .filter((e) => Number(getComputedStyle(e).opacity) > 0.05)
      .map((e) => ({ text: e.textContent!.trim(), r: e.getBoundingClientRect() }))
    const chip = document.querySelector('.stage .kind-chip')?.getBoundingClientRect()
    const meet = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom
    const faults: string[] = []
    labels.forEach((a, i) => {
      for (const b of labels.slice(i + 1)) if (meet(a.r, b.r)) faults.push(`"${a.text}" on "${b.text}"`)
      if (chip && meet(a.r, chip)) faults.push(`"${a.text}" on the chip`)
      if (a.r.left < stage.left || a.r.right > stage.right) faults.push(`"${a.text}" off the stage`)
    })
    return { shown: labels.length, faults }
  })
}

describe.for([
  [1400, 900],
  [900, 600],
] as const)('Blitz at full speed at %i × %i', ([width, height]) => {
  let run: AppRun

  beforeAll(async () => {
    run = await launchApp({ width, height })
    await skipOnboarding(run.page)
    expect(await connectMidiPort(run, PORT)).toBeNull()
  })
  afterAll(async () => {
    await run?.stop()
  })

  it('keeps every floating label of quick hits readable', async () => {
    await openGamesHub(run)
    await run.page.click('.game-card[data-game="blitz"]')
    await run.page.waitForSelector('.game-setup')
    await run.page.click('.session-card')
    await run.page.waitForFunction(() => !!document.querySelector('.stage')?.getAttribute('data-target'), { timeout: 5000 })
    let most = 0
    const faults = new Set<string>()
    for (let i = 0; i < 40; i++) {
      const note = await run.page.$eval('.stage', (el) => el.getAttribute('data-target'))
      tapNote(run, PORT, Number(note))
      await run.page.waitForFunction((n: string) => document.querySelector('.stage')?.getAttribute('data-target') !== n, { timeout: 3000 }, note!)
      const seen = await labelFaults(run)
      seen.faults.forEach((f) => faults.add(f))
      if (seen.shown > most) {
        most = seen.shown
        await screenshot(run, `blitz-speed-${width}x${height}`)
      }
    }
    expect([...faults]).toEqual([])
    // Quick enough that several labels were up at once.
    expect(most).toBeGreaterThanOrEqual(3)
  })
})
