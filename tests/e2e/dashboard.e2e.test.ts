// The first-run onboarding and the home dashboard on the real program. A fresh profile
// shows the wizard under nothing but the error toast; it is finished without a device (the
// computer keys) and, after the stored flag is removed as "Replay intro" does, again with a
// virtual MIDI port; it never returns once done, also after a restart. The dashboard is
// checked on the empty profile and over a generated history of a few hundred sessions,
// its numbers read back from the database. Screenshots at 1400 × 900 and 900 × 600.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { connectMidiPort, dbPath, sendMidi, sqlRows } from './page-actions'

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const PORT = 'nw-onboarding-keys'
let run: AppRun

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))
const bodyHas = (t: string) => run.page.evaluate((x) => document.body.innerText.includes(x), t)
const text = (sel: string) => run.page.$eval(sel, (e) => (e as HTMLElement).innerText.trim())
const texts = (sel: string) => run.page.$$eval(sel, (es) => es.map((e) => (e as HTMLElement).innerText.trim()))
const onboarded = () => run.page.evaluate(() => localStorage.getItem('notewarden:onboarded'))
// The step on screen once a change of step has faded through (none without the wizard).
const shownStep = () => {
  const steps = document.querySelectorAll('.onboarding .step')
  if (!document.querySelector('.onboarding')) return null
  return steps.length === 1 ? steps[0].getAttribute('data-step') : 'changing'
}
const step = () => run.page.evaluate(shownStep)
const dbFile = () => path.join(run.configDir, 'notewarden.db')

const sql = <T = Record<string, unknown>>(query: string) => sqlRows<T>(dbPath(run), query)

async function clickButton(label: string): Promise<void> {
  await run.page.waitForFunction(
    (t) => [...document.querySelectorAll('button')].some((b) => b.textContent?.trim() === t && !(b as HTMLButtonElement).disabled),
    { timeout: 5000 },
    label,
  )
  await run.page.evaluate((t) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === t)!.click(), label)
}

async function waitForStep(name: string | null): Promise<void> {
  if (name === null) await run.page.waitForFunction(() => !document.querySelector('.onboarding'), { timeout: 5000 })
  else {
    await run.page.waitForSelector(`.onboarding .step[data-step="${name}"]`, { timeout: 15_000 })
    await run.page.waitForFunction(() => document.querySelectorAll('.onboarding .step').length === 1, { timeout: 5000 })
  }
}

async function appReady(): Promise<void> {
  await run.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 20_000 })
}

// What "Replay intro" in Settings does: remove the stored flag and reload the page at "/".
async function replayIntro(): Promise<void> {
  await run.page.evaluate(() => {
    localStorage.removeItem('notewarden:onboarded')
    history.replaceState(null, '', '/')
  })
  await run.page.reload()
}

const play = (bytes: number[]) => sendMidi(run, PORT, bytes)

describe('first-run onboarding', () => {
  beforeAll(async () => {
    run = await launchApp({ width: 1400, height: 900 })
  })
  afterAll(async () => {
    await run?.stop()
  })

  it('stands above everything but the error toast on a fresh profile', async () => {
    await waitForStep('welcome')
    expect(await onboarded()).toBeNull()
    // A stray failure at start-up: its toast must be seen, not hidden under the wizard.
    await run.page.evaluate(() => {
      void window.__NOTEWARDEN_HOST__!.invoke('no_such_command')
    })
    await run.page.waitForSelector('[role="alert"]')
    const top = await run.page.evaluate(() => {
      const r = document.querySelector('[role="alert"]')!.getBoundingClientRect()
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
      const nav = document.querySelector('nav')!.getBoundingClientRect()
      const overNav = document.elementFromPoint(nav.left + nav.width / 2, nav.top + nav.height / 2)
      return { toast: !!hit?.closest('[role="alert"]'), navCovered: !!overNav?.closest('.onboarding') }
    })
    expect(top).toEqual({ toast: true, navCovered: true })
    await run.page.evaluate(() => document.fonts.ready.then(() => undefined))
    await screenshot(run, 'onboarding-welcome-1400x900')
    await run.page.click('[role="alert"] button')
    await run.invoke('test:resize_window', { width: 900, height: 600 })
    await run.page.waitForFunction(() => innerWidth === 900)
    await sleep(300)
    await screenshot(run, 'onboarding-welcome-900x600')
    await run.invoke('test:resize_window', { width: 1400, height: 900 })
    await run.page.waitForFunction(() => innerWidth === 1400)
  })

  it('keeps the keyboard focus inside it at both window sizes: Tab and Enter never reach the screen behind', async () => {
    // What each press of Tab (with Shift: backwards) focuses; anything outside the wizard is named as such.
    const tabs = async (times: number, shift = false) => {
      const seen: string[] = []
      for (let i = 0; i < times; i++) {
        if (shift) await run.page.keyboard.down('Shift')
        await run.page.keyboard.press('Tab')
        if (shift) await run.page.keyboard.up('Shift')
        seen.push(
          await run.page.evaluate(() => {
            const a = document.activeElement as HTMLElement | null
            return a?.closest('.onboarding') ? a.innerText.trim() : `outside: ${a?.tagName} "${a?.innerText?.trim().slice(0, 20) ?? ''}"`
          }),
        )
      }
      return seen
    }
    for (const [width, height] of [
      [1400, 900],
      [900, 600],
    ]) {
      await run.invoke('test:resize_window', { width, height })
      await run.page.waitForFunction((w: number) => innerWidth === w, {}, width)
      await waitForStep('welcome')
      const forth = await tabs(7)
      const back = await tabs(5, true)
      expect([...forth, ...back].filter((t) => t.startsWith('outside')), `${width} × ${height}`).toEqual([])
      expect(new Set(forth), `${width} × ${height}`).toEqual(new Set(['Skip setup', 'Get started']))
    }
    // Enter on what Tab reaches acts in the wizard: "Get started", then "Refresh" on the next step.
    const to = async (label: string) => {
      for (let i = 0; i < 8 && (await run.page.evaluate(() => (document.activeElement as HTMLElement | null)?.innerText.trim())) !== label; i++)
        await run.page.keyboard.press('Tab')
    }
    await to('Get started')
    await run.page.keyboard.press('Enter')
    await waitForStep('connect')
    const onConnect = await tabs(8)
    expect(onConnect.filter((t) => t.startsWith('outside'))).toEqual([])
    expect(new Set(onConnect)).toEqual(new Set(['Skip setup', 'Refresh', 'Continue without a device']))
    await to('Refresh')
    await run.page.keyboard.press('Enter')
    await sleep(300)
    expect(await step()).toBe('connect')
    expect(await run.page.evaluate(() => location.pathname)).toBe('/')
    await run.invoke('test:resize_window', { width: 1400, height: 900 })
    await run.page.waitForFunction(() => innerWidth === 1400)
  })

  it('runs every step without a device and ends on the Train screen', async () => {
    await waitForStep('connect')
    expect(await text('.onboarding .number')).toBe('01')
    expect(await bodyHas('No MIDI device detected.')).toBe(true)
    await clickButton('Continue without a device')
    await waitForStep('play')
    expect(await text('.onboarding .number')).toBe('02')
    expect(await bodyHas('Press a key on your MIDI keyboard, or click the piano below.')).toBe(true)
    expect(await run.page.$eval('.onboarding .main', (b) => (b as HTMLButtonElement).disabled)).toBe(true)
    await run.page.keyboard.down('a')
    await run.page.keyboard.up('a')
    await run.page.waitForFunction(() => document.querySelector('.onboarding .heard')?.textContent === 'C4')
    await screenshot(run, 'onboarding-play-1400x900')
    await clickButton('Continue')
    await waitForStep('ready')
    expect(await bodyHas("You're ready.")).toBe(true)
    await clickButton('Start training')
    await waitForStep(null)
    await run.page.waitForFunction(() => location.pathname === '/train')
    expect(await onboarded()).toBe('1')
  })

  it('stays away after a restart, and comes back at its first step when the stored flag is removed', async () => {
    run = await run.restart()
    await appReady()
    await sleep(300)
    expect(await step()).toBeNull()
    await replayIntro()
    await waitForStep('welcome')
  })

  it('connects a virtual port, hears a note from it, and finishes on the lessons screen', async () => {
    execFileSync('mkfifo', [path.join(run.midiDir, PORT)])
    await clickButton('Get started')
    await waitForStep('connect')
    await run.page.waitForSelector(`.onboarding [data-port="${PORT}"]`, { timeout: 8000 })
    await run.page.click(`.onboarding [data-port="${PORT}"]`)
    await run.page.waitForFunction((p) => document.querySelector(`.onboarding [data-port="${p}"] .mark`)?.textContent === 'connected ✓', {}, PORT)
    await screenshot(run, 'onboarding-connect-1400x900')
    await clickButton('Continue')
    await waitForStep('play')
    expect(await bodyHas('Press any note on your keyboard.')).toBe(true)
    expect(await run.page.$('.onboarding .virtual-piano')).toBeNull()
    play([0x90, 67, 90, 0x80, 67, 0])
    await run.page.waitForFunction(() => document.querySelector('.onboarding .heard')?.textContent === 'G4')
    await clickButton('Continue')
    await waitForStep('ready')
    await clickButton('New to sheet music? Start with the lessons')
    await waitForStep(null)
    await run.page.waitForFunction(() => location.pathname === '/lessons')
    expect(await onboarded()).toBe('1')
  })

  it('skips from its first step without leaving the screen under it', async () => {
    await replayIntro()
    await waitForStep('welcome')
    await clickButton('Skip setup')
    await waitForStep(null)
    expect(await run.page.evaluate(() => location.pathname)).toBe('/')
    expect(await onboarded()).toBe('1')
  })
})

describe('home dashboard', () => {
  beforeAll(async () => {
    run = await launchApp({ width: 1400, height: 900 })
    await waitForStep('welcome')
    await clickButton('Skip setup')
    await appReady()
  })
  afterAll(async () => {
    await run?.stop()
  })

  it('shows the cards of an empty profile', async () => {
    await run.page.waitForSelector('[data-screen="Dashboard"]')
    for (const t of ['No MIDI device connected', 'Connect your keyboard', 'Open Settings', "You're ready", 'Welcome to Notewarden'])
      expect(await bodyHas(t), t).toBe(true)
    expect(await texts('[data-card="quick-start"] li')).toEqual(['Connect a MIDI device', 'Complete your first session', 'Pass your first exam'])
    expect(await run.page.$$eval('[data-card="quick-start"] li[data-done="1"]', (l) => l.length)).toBe(0)
    expect(await text('[data-card="rank"] .rank-label')).toBe('Novice')
    expect(await text('[data-card="rank"] .points')).toBe('0 pts')
    expect(await text('[data-card="rank"] .to-next')).toBe('1,500 to Apprentice')
    expect(await text('[data-card="streak"] .streak-number')).toBe('0')
    expect(await text('[data-card="streak"] .unit')).toBe('days')
    expect(await run.page.$$eval('[data-card="streak"] .dots i.lit', (d) => d.length)).toBe(0)
    expect(await bodyHas('Practice today to start a streak')).toBe(true)
    expect(await bodyHas('What are you working on this week? Tap to set a small goal.')).toBe(true)
    expect(await bodyHas('Complete a training session to see your weak spots.')).toBe(true)
    expect(await run.page.$('[data-card="recent"]')).toBeNull()
    await run.page.evaluate(() => document.fonts.ready.then(() => undefined))
    await sleep(700)
    await screenshot(run, 'dashboard-empty-1400x900')
    await run.invoke('test:resize_window', { width: 900, height: 600 })
    await run.page.waitForFunction(() => innerWidth === 900)
    await sleep(300)
    await screenshot(run, 'dashboard-empty-900x600')
    await run.invoke('test:resize_window', { width: 1400, height: 900 })
    await run.page.waitForFunction(() => innerWidth === 1400)

    // A port connecting switches the hero and ticks the first line.
    await connectMidiPort(run, PORT)
    await run.page.waitForFunction(() => document.body.innerText.includes('Connected · Ready to play'))
    expect(await text('.hero .port')).toBe(PORT)
    expect(await texts('[data-card="quick-start"] li[data-done="1"]')).toEqual(['Connect a MIDI device'])
  })

  it('sets a weekly goal with Enter', async () => {
    await run.page.click('[data-card="goal"] button')
    await run.page.waitForSelector('.goal-field')
    await run.page.keyboard.type('Clean F major scale')
    expect(await text('[data-card="goal"] .counter')).toBe('19/80 · Enter saves, Esc cancels')
    await run.page.keyboard.press('Enter')
    await run.page.waitForSelector('[data-card="goal"] .goal-text')
    expect(await text('[data-card="goal"] .goal-text')).toBe('Clean F major scale')
    const stored = await run.page.evaluate(() => JSON.parse(localStorage.getItem('notewarden:reflection:v1') ?? '{}'))
    expect(stored.goal.text).toBe('Clean F major scale')
  })

  it('sums up a history of a few hundred sessions, read back against the database', async () => {
    // The generated history replaces the program's database between two runs.
    await run.stop()
    fs.rmSync(dbFile(), { force: true })
    for (const f of ['-wal', '-shm']) fs.rmSync(dbFile() + f, { force: true })
    execFileSync('node', [path.join(repo, 'bench/progress/generate-history.mjs'), dbFile(), '300', '6000', '11'], { stdio: 'ignore' })
    // The last week made known: the generated days moved eight days back, then practice on
    // today, 1, 2, 4 and 5 days ago (UTC). Day 3 is a rest day the streak bridges; day 6,
    // a second gap within a week, ends it: a streak of 5.
    const midnight = Math.floor(Date.now() / 86_400_000) * 86_400_000
    const week = [0, 1, 2, 4, 5].map((k) => `('recent-${k}', 'notes', 'train', 0, 0.9, 10, '${new Date(midnight - k * 86_400_000).toISOString()}')`)
    execFileSync('sqlite3', [
      dbFile(),
      `UPDATE sessions SET date = strftime('%Y-%m-%dT%H:%M:%fZ', date, '-8 days');
       INSERT INTO sessions (id, mode, type, score, accuracy, notes_answered, date) VALUES ${week.join(', ')};`,
    ])
    run = await run.restart()
    await appReady()
    await run.page.waitForSelector('[data-card="recent"]')

    const best = sql<{ best: number }>("SELECT MAX(score) AS best FROM sessions WHERE type = 'exam'")[0].best
    expect(await text('[data-card="rank"] .points')).toBe(`${best.toLocaleString('en-US')} pts`)
    expect(await bodyHas('Continue Note Flashcards')).toBe(true)

    const recent = sql<{ type: string; score: number; accuracy: number }>('SELECT type, score, accuracy FROM sessions ORDER BY date DESC LIMIT 5')
    const rows = await run.page.$$eval('[data-card="recent"] .recent-row', (rs) =>
      rs.map((r) => ({
        badge: r.querySelector('.badge')!.textContent!.trim(),
        score: r.querySelector('.score')?.textContent?.trim() ?? null,
        acc: r.querySelector('.acc')!.textContent!.trim(),
      })),
    )
    expect(rows).toEqual(
      recent.map((s) => ({
        badge: s.type.toUpperCase(),
        score: s.score !== 0 ? `${s.score.toLocaleString('en-US')} pts` : null,
        acc: `${Math.round(s.accuracy * 100)}%`,
      })),
    )

    const days = sql<{ day: string }>('SELECT DISTINCT substr(date,1,10) AS day FROM sessions').map((d) => d.day)
    expect(await text('[data-card="streak"] .streak-number')).toBe('5')
    const lit = await run.page.$$eval('[data-card="streak"] .dots i', (d) => d.map((x) => x.classList.contains('lit')))
    const dayKeys = Array.from({ length: 7 }, (_, i) => {
      const d = new Date()
      d.setDate(d.getDate() - (6 - i))
      return d.toISOString().slice(0, 10)
    })
    expect(lit).toEqual(dayKeys.map((k) => days.includes(k)))

    const focus = sql<{ note: number; miss: number }>(
      'SELECT note, 1.0 - SUM(correct) * 1.0 / COUNT(*) AS miss FROM note_attempts GROUP BY note HAVING COUNT(*) >= 3 ORDER BY miss DESC, note ASC LIMIT 1',
    )[0]
    await run.page.waitForSelector('[data-card="focus"] .focus-name')
    const NAMES = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B']
    expect(await text('[data-card="focus"] .focus-name')).toBe(`${NAMES[focus.note % 12]}${Math.floor(focus.note / 12) - 1}`)
    expect(await text('[data-card="focus"] .miss')).toBe(`${Math.round(focus.miss * 100)}% miss`)

    await sleep(700)
    await screenshot(run, 'dashboard-history-1400x900')
    await run.invoke('test:resize_window', { width: 900, height: 600 })
    await run.page.waitForFunction(() => innerWidth === 900)
    await sleep(300)
    await screenshot(run, 'dashboard-history-900x600')
  })
})
