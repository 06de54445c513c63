// The Games screen in the real program: the hub, Blitz's pre-game screen, a Blitz run
// played through a virtual MIDI port to its result card, the unlock toast it brings,
// and the run still there after a restart.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, connectMidiPort, openGamesHub, skipOnboarding, tapNote } from './page-actions'

const PORT = 'nw-games-keys'
let run: AppRun

const play = (note: number) => tapNote(run, PORT, note)

const text = (selector: string) => run.page.$eval(selector, (el) => (el as HTMLElement).innerText.trim()).catch(() => null)
const texts = (selector: string) => run.page.$$eval(selector, (els) => els.map((el) => (el as HTMLElement).innerText.trim()))

async function openHub(): Promise<void> {
  await openGamesHub(run)
  await run.page.waitForFunction(() => getComputedStyle(document.querySelectorAll('.game-card')[2]).opacity === '1')
}

// The footer's parts are flex items: read their text, not their layout.
const footer = (id: string) =>
  run.page.$eval(`.game-card[data-game="${id}"] .card-footer`, (el) => el.textContent!.replace(/\s+/g, ' ').replace(/\s*·\s*/, ' · ').trim())
const target = () => run.page.$eval('.stage', (el) => el.getAttribute('data-target')).catch(() => null)
const storedRuns = () => run.page.evaluate(() => JSON.parse(localStorage.getItem('notewarden:game-scores:v1') ?? '{}'))

describe('Games hub and Blitz with a virtual MIDI keyboard', () => {
  beforeAll(async () => {
    run = await launchApp()
    await skipOnboarding(run.page)
    expect(await connectMidiPort(run, PORT)).toBeNull()
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('lists the games in order, unplayed, and opens Blitz on its pre-game screen', async () => {
    await openHub()
    expect(await texts('.game-card .card-name')).toEqual(['Blitz', 'Cascade', 'The Session'])
    expect(await texts('.game-card .card-footer')).toEqual(['Tap to play', 'Tap to play', 'Tap to play'])
    expect(await text('.daily-title')).toBe('Daily Challenge')
    expect(await run.page.$('.daily-best')).toBeNull()
    await screenshot(run, 'games-hub')

    // A game's pre-game screen leads back to the hub.
    await run.page.click('.game-card[data-game="session"]')
    await run.page.waitForSelector('.session-game .game-setup')
    await clickText(run.page, '.game-setup button.back', 'Games')
    await run.page.waitForSelector('.hub')

    await run.page.click('.game-card[data-game="blitz"]')
    await run.page.waitForSelector('.game-setup')
    expect(await text('.game-name')).toBe('Blitz')
    expect(await text('.no-runs-title')).toBe('No runs yet')
    expect(await text('.board-empty')).toBe('The board is empty. Claim the top line.')
    expect(await texts('.gsd .gsd-name')).toEqual(['Easy', 'Normal', 'Hard'])
    expect(await texts('.gsd .gsd-mult')).toEqual(['×1.0', '×1.4', '×1.9'])
    expect(await text('.gsd--on .gsd-name')).toBe('Normal')
    expect((await texts('.card-features li')).slice(-1)[0]).toBe('Combo multiplies everything — ×1.4 on Normal')
    await run.page.click('.gsd[data-level="hard"]')
    await run.page.waitForFunction(() => document.querySelector('.card-features li:last-child')?.textContent?.includes('×1.9 on Hard'))
    await run.page.click('.gsd[data-level="normal"]')
    await screenshot(run, 'games-blitz-setup')

    // Leaving in the middle of a run drops it.
    await run.page.click('.session-card')
    await run.page.waitForSelector('.stage')
    await openHub()
    expect(await storedRuns()).toEqual({})
  })

  it('plays a Blitz run to its result card and keeps it', async () => {
    await run.page.click('.game-card[data-game="blitz"]')
    await run.page.waitForSelector('.game-setup')
    await run.page.click('.session-card')
    await run.page.waitForSelector('.game-countdown')
    // Armed once the countdown is over: the target is published on the stage.
    await run.page.waitForFunction(() => !!document.querySelector('.stage')?.getAttribute('data-target'), { timeout: 5000 })
    for (let i = 0; i < 4; i++) {
      const note = Number(await target())
      play(note)
      await run.page.waitForFunction((n: string) => document.querySelector('.stage')?.getAttribute('data-target') !== n, { timeout: 3000 }, String(note))
    }
    const score = Number((await text('.hud-value'))!.replace(/\D/g, ''))
    expect(score).toBeGreaterThan(4 * 250)
    await screenshot(run, 'games-blitz-run')

    // Then three timeouts end it.
    await run.page.waitForSelector('.game-over-card', { timeout: 20_000 })
    expect(await text('.over-title')).toBe('New high score!')
    expect(Number((await text('.points-value'))!.replace(/\D/g, ''))).toBe(score)
    expect(await text('.figure-value.best')).toBe(score.toLocaleString('en-US'))
    await run.page.waitForSelector('.achievement-toast[data-achievement="first-blood"]')
    expect(await text('.achievement-toast .name')).toBe('First Blood')
    await run.page.waitForFunction(() => getComputedStyle(document.querySelector('.game-over-card')!).opacity === '1')
    await screenshot(run, 'games-blitz-result')

    const runs = await storedRuns()
    expect(Object.keys(runs)).toEqual(['blitz'])
    expect(runs.blitz).toHaveLength(1)
    expect(runs.blitz[0]).toMatchObject({ score, peakCombo: expect.stringMatching(/^(D|C|B)$/) })
    expect(runs.blitz[0].durationSecs).toBeGreaterThan(8)

    await clickText(run.page, '.game-over-card button', 'Back')
    await run.page.waitForSelector('.hub')
    expect(await footer('blitz')).toBe(`${score.toLocaleString('en-US')} · Rookie`)
  })

  it('keeps the run and the unlock after a restart', async () => {
    run = await run.restart()
    await run.page.waitForFunction(() => !!(document.querySelector('#app') as any)?.__vue_app__)
    await openHub()
    const runs = await storedRuns()
    expect(runs.blitz).toHaveLength(1)
    expect(await footer('blitz')).toBe(`${runs.blitz[0].score.toLocaleString('en-US')} · Rookie`)
    await run.page.click('.game-card[data-game="blitz"]')
    await run.page.waitForSelector('.game-setup')
    expect(await texts('.board-row .place')).toEqual(['01'])
    expect(await run.page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('notewarden:achievements:v1') ?? '{}')))).toContain('first-blood')
    expect(await run.page.$('.achievement-toast')).toBeNull()
  })
})
