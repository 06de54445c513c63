// The Session in the real program: a short set with the band, played through a virtual
// MIDI port: the count-in, the run ending by itself at the chart's end, the grade, the
// run kept, and the take heard back through the midi store.
import fs from 'node:fs'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, connectMidiPort, skipOnboarding } from './page-actions'

const PORT = 'nw-session-keys'
let run: AppRun

function play(note: number): void {
  const fd = fs.openSync(path.join(run.midiDir, PORT), fs.constants.O_WRONLY | fs.constants.O_NONBLOCK)
  try {
    fs.writeSync(fd, Buffer.from([0x90, note, 0x64]))
    setTimeout(() => {
      const fd2 = fs.openSync(path.join(run.midiDir, PORT), fs.constants.O_WRONLY | fs.constants.O_NONBLOCK)
      fs.writeSync(fd2, Buffer.from([0x80, note, 0x40]))
      fs.closeSync(fd2)
    }, 150)
  } finally {
    fs.closeSync(fd)
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))
const text = (selector: string) => run.page.$eval(selector, (el) => (el as HTMLElement).innerText.trim()).catch(() => null)

describe('The Session with its band and a virtual MIDI keyboard', () => {
  beforeAll(async () => {
    run = await launchApp()
    await skipOnboarding(run.page)
    expect(await connectMidiPort(run, PORT)).toBeNull()
    await run.page.evaluate(() => {
      const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
      // Every note the page's listeners see, in order: played ones and the take replayed.
      const w = window as any
      w.__heard = []
      midi.onNoteOn((n: number) => w.__heard.push(n))
    })
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('counts in, ends by itself at the end of the chart, grades the run and plays the take back', async () => {
    await clickText(run.page, 'nav a', 'Games')
    await run.page.waitForSelector('.game-card[data-game="session"]')
    await run.page.click('.game-card[data-game="session"]')
    await run.page.waitForSelector('.session-game .game-setup')
    expect(await text('.game-name')).toBe('The Session')
    expect(await text('.sg-chart--on .sg-chart-name')).toBe('The Pop Loop')
    expect(await text('.card-description')).toBe('The Pop Loop in C — 4 choruses at ♩=100, with the coach keymap.')

    // The shortest set: the 2–5–1 twice at 140.
    await run.page.click('.sg-chart[data-chart="two-five-one"]')
    await clickText(run.page, '.sg-option[data-option="Tempo"] .sg-chip', '140')
    await clickText(run.page, '.sg-option[data-option="Length"] .sg-chip', '2')
    expect(await text('.sg-card-name')).toBe('The 2–5–1')
    expect(await run.page.$$eval('.sg-cell b', (els) => els.map((e) => e.textContent))).toEqual(['Dm7', 'G7', 'Cmaj7'])
    await screenshot(run, 'session-setup')

    await run.page.click('.session-card')
    await run.page.waitForSelector('.sg-countin')
    const counts: string[] = []
    while (counts.length < 8) {
      const n = await run.page.$eval('.sg-stage', (el) => el.getAttribute('data-count-in')).catch(() => null)
      if (n === '0') break
      if (n && counts[counts.length - 1] !== n) counts.push(n)
      await sleep(20)
    }
    expect(counts).toEqual(['4', '3', '2', '1'])
    // The count-in's last signal comes on the audio clock; the first bar is judged from when
    // its downbeat is heard, the output latency later. Play after hearing it, as a player does.
    await sleep(150)

    // Over Dm7 (and again over Cmaj7): chord tones, a scale tone, an outside note.
    const t0 = Date.now()
    for (const note of [62, 65, 69, 72, 64, 61]) {
      play(note)
      await sleep(300)
    }
    await run.page.waitForFunction(() => document.querySelectorAll('.sg-feed-chip').length >= 6)
    const chips = await run.page.$$eval('.sg-feed-chip', (els) => els.map((e) => `${e.textContent}:${e.className.match(/chip--(\w+)/)![1]}`))
    // Dm7's four tones, E from the key, C# from neither (E and C# sit the same way over G7,
    // should the last two notes fall in the next bar).
    expect(chips).toEqual(['D4:chord', 'F4:chord', 'A4:chord', 'C5:chord', 'E4:scale', 'C#4:outside'])
    await screenshot(run, 'session-run')

    // 6 bars at 140 after the count-in: about 10.3 s of song; nobody presses "End session".
    await run.page.waitForSelector('.sg-result', { timeout: 20_000 })
    expect(Date.now() - t0).toBeGreaterThan(8000)
    expect(await text('.sg-result-title')).toBe('Session complete')
    // (4 chord tones + 0.4 × 1 scale tone) / 6 notes = 0.73: an A (0.68 and up, short of 0.8).
    const grade = await text('.sg-grade')
    expect(grade).toBe('A')
    expect(await text('.sg-figures div:first-child b')).toBe('67%')
    const score = Number((await text('.sg-points b'))!.replace(/\D/g, ''))
    expect(score).toBeGreaterThan(300)

    const stored = await run.page.evaluate(() => ({
      runs: JSON.parse(localStorage.getItem('notewarden:game-scores:v1') ?? '{}'),
      bests: JSON.parse(localStorage.getItem('notewarden:sessionBests') ?? 'null'),
    }))
    expect(stored.runs.session).toEqual([expect.objectContaining({ score })])
    expect(stored.bests).toEqual({ 'two-five-one': { score, grade } })
    await screenshot(run, 'session-result')

    // Hear the take: the six notes come back through the midi store, then it stops by itself.
    const heardBefore: number[] = await run.page.evaluate(() => (window as any).__heard.slice())
    expect(heardBefore).toEqual([62, 65, 69, 72, 64, 61])
    await clickText(run.page, '.sg-take', '▶ Hear your take')
    await run.page.waitForFunction(() => document.querySelector('.sg-take')?.textContent?.trim() === '■ Stop')
    await run.page.waitForFunction(() => (window as any).__heard.length >= 12, { timeout: 15_000 })
    expect(await run.page.evaluate(() => (window as any).__heard.slice(6))).toEqual([62, 65, 69, 72, 64, 61])
    await run.page.waitForFunction(() => document.querySelector('.sg-take')?.textContent?.trim() === '▶ Hear your take', { timeout: 15_000 })
    // The replay changed nothing of the run.
    expect(Number((await text('.sg-points b'))!.replace(/\D/g, ''))).toBe(score)
    const runs = await run.page.evaluate(() => JSON.parse(localStorage.getItem('notewarden:game-scores:v1') ?? '{}'))
    expect(runs.session).toHaveLength(1)
  })
})
