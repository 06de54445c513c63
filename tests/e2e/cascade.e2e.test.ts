// Cascade in the real program: a run played through a virtual MIDI port until three
// breaches end it, then the daily challenge with today's seed on its card, both kept
// in the game-scores store and shown on the hub.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, connectMidiPort, openGamesHub, skipOnboarding, tapNote } from './page-actions'

const PORT = 'nw-cascade-keys'
let run: AppRun

const play = (note: number) => tapNote(run, PORT, note)

const text = (selector: string) => run.page.$eval(selector, (el) => (el as HTMLElement).innerText.trim()).catch(() => null)
const storedRuns = () => run.page.evaluate(() => JSON.parse(localStorage.getItem('notewarden:game-scores:v1') ?? '{}'))
const hudScore = async () => Number(((await text('.hud-value')) ?? '0').replace(/\D/g, ''))

/** Plays `count` notes as they come to the front, then lets the rest breach until the run is over. */
async function playRun(count: number, midFall?: () => Promise<void>): Promise<number> {
  await run.page.click('.session-card')
  await run.page.waitForSelector('.game-countdown')
  await run.page.waitForSelector('.stage[data-armed]', { timeout: 5000 })
  await midFall?.()
  let scored = 0
  while (scored < count) {
    const front = await run.page.waitForFunction(() => document.querySelector('.stage')?.getAttribute('data-front') || null, { timeout: 8000 })
    const notes = String(await front.jsonValue()).split(',').map(Number)
    const before = await hudScore()
    for (const n of notes) play(n)
    await run.page.waitForFunction((b: number) => Number(document.querySelector('.hud-value')?.textContent?.replace(/\D/g, '') ?? 0) > b, { timeout: 3000 }, before)
    scored++
  }
  const score = await hudScore()
  expect(score).toBeGreaterThanOrEqual(count * 100)
  await run.page.waitForSelector('.game-over-card', { timeout: 30_000 })
  return score
}

describe('Cascade and the daily challenge with a virtual MIDI keyboard', () => {
  beforeAll(async () => {
    run = await launchApp()
    await skipOnboarding(run.page)
    expect(await connectMidiPort(run, PORT)).toBeNull()
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('plays a Cascade run to its end and keeps it', async () => {
    await openGamesHub(run)
    await run.page.click('.game-card[data-game="cascade"]')
    await run.page.waitForSelector('.game-setup')
    expect(await text('.game-name')).toBe('Cascade')
    expect(await text('.gsd--on .gsd-name')).toBe('Normal')

    // A high-density screen: the canvas's backing store follows the pixel ratio.
    const size = await run.page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }))
    await run.page.setViewport({ ...size, deviceScaleFactor: 2 })
    const score = await playRun(3, async () => {
      // Three notes on the staff, the first not yet at the line.
      await new Promise((r) => setTimeout(r, 4500))
      const canvas = await run.page.$eval('.stage-canvas', (el) => {
        const c = el as HTMLCanvasElement
        return { w: c.width, h: c.height, rect: c.getBoundingClientRect().toJSON(), ratio: window.devicePixelRatio }
      })
      expect(canvas.ratio).toBe(2)
      expect(canvas.w).toBe(Math.round(canvas.rect.width * canvas.ratio))
      expect(canvas.h).toBe(Math.round(canvas.rect.height * canvas.ratio))
      await screenshot(run, 'cascade-run')
    })
    await run.page.setViewport({ ...size, deviceScaleFactor: 1 })

    expect(await text('.over-title')).toBe('New high score!')
    expect(Number((await text('.points-value'))!.replace(/\D/g, ''))).toBe(score)
    const runs = await storedRuns()
    expect(runs.cascade).toHaveLength(1)
    expect(runs.cascade[0]).toMatchObject({ score })
    expect(runs.cascade[0].durationSecs).toBeGreaterThan(8)
    await clickText(run.page, '.game-over-card button', 'Back')
    await run.page.waitForSelector('.hub')
  })

  it("shows today's seed on the daily card and keeps the daily run under today's id", async () => {
    const today = await run.page.evaluate(() => {
      const d = new Date()
      return String(d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate())
    })
    await run.page.click('.daily-card')
    await run.page.waitForSelector('.gs-seed')
    expect(await text('.game-name')).toBe('Daily Challenge')
    expect(await run.page.$eval('.gs-seed', (el) => el.getAttribute('data-seed'))).toBe(today)
    const label = await run.page.evaluate(() => new Date().toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' }))
    expect(await text('.gs-seed-date')).toBe(label)
    await run.page.waitForFunction(() => [...document.querySelectorAll('.gs-appear')].every((el) => getComputedStyle(el).opacity === '1'))
    await screenshot(run, 'cascade-daily-card')

    const score = await playRun(2)
    expect(await text('.stage-tag')).toBeNull()
    const runs = await storedRuns()
    expect(runs[`daily-${today}`]).toEqual([expect.objectContaining({ score })])
    expect(runs.cascade).toHaveLength(1)

    await clickText(run.page, '.game-over-card button', 'Back')
    await run.page.waitForSelector('.hub')
    expect(await text('.daily-best-value')).toBe(score.toLocaleString('en-US'))
  })
})
