// The on-screen keyboards and the pressed-note panel in the real program, as a training
// run shows them: the virtual keyboard while no port is connected, the MIDI keyboard
// strip while one is.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, type AppRun } from './harness'

let run: AppRun

async function stage(name: string) {
  await run.page.waitForFunction(
    (n: string) => document.querySelector('[data-screen="Train"]')?.getAttribute('data-stage') === n,
    { timeout: 5000 },
    name,
  )
}

// A note-flashcard training run: the screen that holds the keyboards and the pressed notes.
async function openSession() {
  await run.page.waitForFunction(() => !!(document.querySelector('#app') as any)?.__vue_app__)
  // Past the first-run overlay, which covers every screen.
  if (await run.page.evaluate(() => localStorage.getItem('notewarden:onboarded') !== '1')) {
    await run.page.evaluate(() => localStorage.setItem('notewarden:onboarded', '1'))
    await run.page.reload()
    await run.page.waitForFunction(() => !!(document.querySelector('#app') as any)?.__vue_app__)
  }
  await run.page.waitForFunction(() => {
    const w = window as any
    const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
    if (!midi) return false
    if (!w.__probe) {
      w.__midi = midi
      w.__probe = []
      midi.onNoteOn((note: number, velocity: number) => w.__probe.push(`on ${note} ${velocity}`))
      midi.onNoteOff((note: number) => w.__probe.push(`off ${note}`))
    }
    return true
  })
  await run.page.click('a[href="/train"]')
  await stage('hub')
  await (await run.page.waitForSelector('.mode-card[data-mode="notes"]'))!.click()
  await stage('setup')
  await (await run.page.waitForSelector('.session-card.train'))!.click()
  await stage('train')
  await run.page.waitForSelector('.session-keyboard')
}

const heard = () => run.page.evaluate(() => (window as any).__probe.splice(0) as string[])
const litNotes = (scope: string) =>
  run.page.$$eval(`${scope} .key.lit`, (els) => els.map((e) => Number(e.getAttribute('data-note'))))

async function keyCentre(selector: string, fromTop = 0.5) {
  const box = await (await run.page.waitForSelector(selector))!.boundingBox()
  return { x: box!.x + box!.width / 2, y: box!.y + box!.height * fromTop }
}

describe('on-screen keyboards with no port', () => {
  beforeAll(async () => {
    run = await launchApp()
    await openSession()
    await run.page.waitForSelector('.virtual-piano')
  })
  afterAll(async () => {
    await run?.stop()
  })

  it('plays computer keys, lights their keys, and shifts the octave with Z and X', async () => {
    await run.page.keyboard.down('a')
    await run.page.waitForSelector('.virtual-piano .key.lit')
    expect(await litNotes('.virtual-piano')).toEqual([60])
    await run.page.keyboard.up('a')
    await run.page.waitForFunction(() => !document.querySelector('.virtual-piano .key.lit'))

    await run.page.keyboard.press('x')
    await run.page.keyboard.down('k')
    await run.page.waitForSelector('.virtual-piano .key.lit')
    expect(await litNotes('.virtual-piano')).toEqual([84])
    await run.page.keyboard.up('k')
    await run.page.keyboard.press('z')
    await run.page.keyboard.press('z')
    await run.page.keyboard.press('w')
    expect(await heard()).toEqual(['on 60 100', 'off 60', 'on 84 100', 'off 84', 'on 49 100', 'off 49'])
    expect(await run.page.$eval('.virtual-piano', (e) => (e as HTMLElement).innerText)).toContain('A–K plays C3 – C4')
    await run.page.keyboard.press('x')
  })

  it('plays a clicked key, white or black, and lights it while held', async () => {
    const e4 = await keyCentre('.virtual-piano [data-note="64"]', 0.85)
    await run.page.mouse.move(e4.x, e4.y)
    await run.page.mouse.down()
    await run.page.waitForSelector('.virtual-piano [data-note="64"].lit')
    await run.page.mouse.up()
    await run.page.waitForFunction(() => !document.querySelector('.virtual-piano .key.lit'))

    const cSharp = await keyCentre('.virtual-piano [data-note="61"]', 0.4)
    await run.page.mouse.move(cSharp.x, cSharp.y)
    await run.page.mouse.down()
    await run.page.mouse.up()
    expect(await heard()).toEqual(['on 64 100', 'off 64', 'on 61 100', 'off 61'])
  })

  it('shows both names in the pressed-note panel while two notes are held', async () => {
    await run.page.keyboard.down('d')
    await run.page.keyboard.down('a')
    await run.page.waitForFunction(() => document.querySelectorAll('.pressed-panel .pressed-name').length === 2)
    const names = await run.page.$$eval('.pressed-panel .pressed-name', (els) => els.map((e) => e.textContent?.trim()))
    expect(names).toEqual(['C4', 'E4'])
    await run.page.keyboard.up('a')
    await run.page.keyboard.up('d')
    await run.page.waitForFunction(() => !document.querySelector('.pressed-panel'))
    await heard()
  })
})

describe('MIDI keyboard strip', () => {
  const PORT = 'nw-strip-piano'

  beforeAll(async () => {
    run = await launchApp()
    execFileSync('mkfifo', [path.join(run.midiDir, PORT)])
  })
  afterAll(async () => {
    await run?.stop()
    if (run) fs.rmSync(path.join(run.midiDir, PORT), { force: true })
  })

  it('keeps its chosen range across a restart', async () => {
    await openSession()
    await run.page.evaluate((name: string) => (window as any).__midi.connect(name), PORT)
    await run.page.waitForSelector('.midi-keyboard')
    expect(await run.page.$('.virtual-piano')).toBeNull()
    expect(await run.page.$eval('.midi-keyboard .summary', (e) => e.textContent?.trim())).toBe('37 notes · ~3.1 oct')

    await run.page.select('.midi-keyboard select.from', '36')
    await run.page.select('.midi-keyboard select.to', '96')
    await run.page.waitForFunction(
      () => document.querySelector('.midi-keyboard .summary')?.textContent?.trim() === '61 notes · ~5.1 oct',
    )

    run = await run.restart()
    await openSession()
    // The port comes back by itself, and with it the strip.
    await run.page.waitForSelector('.midi-keyboard', { timeout: 5000 })
    const range = await run.page.evaluate(() => ({
      from: (document.querySelector('.midi-keyboard select.from') as HTMLSelectElement).value,
      to: (document.querySelector('.midi-keyboard select.to') as HTMLSelectElement).value,
      keys: document.querySelectorAll('.midi-keyboard [data-note]').length,
    }))
    expect(range).toEqual({ from: '36', to: '96', keys: 61 })
  })
})
