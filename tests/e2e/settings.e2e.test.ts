// The Settings screen in the real program: every section, the MIDI pane against virtual
// ports (listing, connecting, hot-plug, the host's failure texts), the soundbank choice
// heard on the running audio graph and kept over a restart, the calibration field,
// the diagnostics copied to the clipboard, the credits, "Replay intro", and the reset
// dialog read back from the database.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { SCORE_CATALOGUE } from '../../ui/screens/Practice/score-library/catalogue'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, dbPath, inStore, sendMidi, sqlRows } from './page-actions'
import { reloadWithProbe } from './audio-kit'

const KEYS = 'nw-settings-keys'
const SPARE = 'nw-settings-spare'
let run: AppRun

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

const sql = <T = Record<string, unknown>>(query: string) => sqlRows<T>(dbPath(run), query)

const play = (bytes: number[]) => sendMidi(run, KEYS, bytes)

const text = (selector: string) =>
  run.page.$eval(selector, (el) => (el as HTMLElement).innerText.trim()).catch(() => null)
const texts = (selector: string) => run.page.$$eval(selector, (els) => els.map((el) => (el as HTMLElement).innerText.trim()))

const store = <T>(id: string, body: string) => inStore<T>(run.page, id, body)

/** What the system clipboard holds, pasted into a field of the page as a player would. */
async function pasted(): Promise<string> {
  await run.page.evaluate(() => {
    const area = document.createElement('textarea')
    area.id = 'e2e-paste'
    document.body.appendChild(area)
    area.focus()
  })
  await run.page.keyboard.press('KeyV', { commands: ['paste'] })
  return run.page.evaluate(() => {
    const area = document.getElementById('e2e-paste') as HTMLTextAreaElement
    area.remove()
    return area.value
  })
}

async function openSettings(): Promise<void> {
  await run.page.waitForSelector('nav a')
  await clickText(run.page, 'nav a', 'Settings')
  await run.page.waitForSelector('.settings-screen [data-pane="midi"]')
}

async function openSection(id: string): Promise<void> {
  await run.page.click(`.section-button[data-section="${id}"]`)
  await run.page.waitForFunction(
    (id: string) => !!document.querySelector(`[data-pane="${id}"]`) && !document.querySelector('.pane-leave-active'),
    { timeout: 5000 },
    id,
  )
}

/** Onboarding done, and the audio probe in place from the page's first script on. */
async function prepare(): Promise<void> {
  await run.page.evaluate(() => localStorage.setItem('notewarden:onboarded', '1'))
  await reloadWithProbe(run.page)
  await run.invoke('disconnect_midi_input').catch(() => {})
  await openSettings()
}

let openerLog: string

beforeAll(async () => {
  openerLog = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nw-opener-')), 'opened.txt')
  // Update checks go to a loopback port that nothing listens on: a check from About fails.
  run = await launchApp({ env: { NOTEWARDEN_OPENER_LOG: openerLog, NOTEWARDEN_TEST_UPDATE_ENDPOINT: 'http://127.0.0.1:9/latest.json' } })
  await prepare()
})

afterAll(async () => {
  await run?.stop()
  fs.rmSync(path.dirname(openerLog), { recursive: true, force: true })
})

describe('Settings screen', () => {
  it('opens every section with its header', async () => {
    const sections = [
      ['midi', 'MIDI Device', 'Connect and select your keyboard.'],
      ['sound', 'Soundbank', 'Choose how notes sound.'],
      ['practice', 'Practice', 'Score play-through preferences.'],
      ['account', 'Account & Sync', 'Sign in and sync your progress between devices.'],
      ['data', 'Data', 'Manage your saved progress.'],
      ['diagnostics', 'Diagnostics', 'Get help, see recent errors.'],
      ['about', 'About', "Version and what's new."],
    ]
    expect(await texts('.section-button')).toEqual(sections.map((s) => s[1]))
    for (const [id, label, sub] of sections) {
      await openSection(id)
      expect(await text('.pane-header h2')).toBe(label)
      expect(await text('.pane-header p')).toBe(sub)
      expect(await run.page.$eval(`.section-button[data-section="${id}"]`, (el) => el.classList.contains('active'))).toBe(true)
    }
    await openSection('midi')
  })

  it('lists, connects and disconnects ports, sees hot-plugged ones and shows the host failure texts', async () => {
    expect(await text('[data-pane="midi"] .st-muted')).toBe('No MIDI devices found. Connect a device and refresh.')
    execFileSync('mkfifo', [path.join(run.midiDir, KEYS)])
    await clickText(run.page, '[data-pane="midi"] .st-link', 'refresh')
    await run.page.waitForSelector(`[data-port="${KEYS}"]`)

    await run.page.click(`[data-port="${KEYS}"]`)
    await run.page.waitForFunction((p: string) => document.querySelector(`[data-port="${p}"] .st-mark`)?.textContent === 'connected', {}, KEYS)
    expect(await store('midi', 'return s.connected')).toBe(KEYS)
    await run.page.click(`[data-port="${KEYS}"]`)
    await run.page.waitForFunction((p: string) => !document.querySelector(`[data-port="${p}"] .st-mark`), {}, KEYS)
    expect(await store('midi', 'return s.connected')).toBeNull()

    // Plugged in while the screen is open: listed by the port watcher, no refresh.
    execFileSync('mkfifo', [path.join(run.midiDir, SPARE)])
    await run.page.waitForSelector(`[data-port="${SPARE}"]`, { timeout: 8000 })
    expect(await texts('[data-pane="midi"] .st-option .st-name')).toEqual([KEYS, SPARE])

    // The port the host holds already (opened behind the page's back): the same connection,
    // taken over without a refusal.
    await run.invoke('connect_midi_input', { portName: SPARE })
    await run.page.click(`[data-port="${SPARE}"]`)
    await run.page.waitForFunction((p: string) => document.querySelector(`[data-port="${p}"] .st-mark`)?.textContent === 'connected', {}, SPARE)
    expect(await run.page.$('[data-testid="midi-error"]')).toBeNull()
    await run.page.click(`[data-port="${SPARE}"]`)
    await run.page.waitForFunction((p: string) => !document.querySelector(`[data-port="${p}"] .st-mark`), {}, SPARE)

    // A port unplugged before the list caught up.
    await store('midi', 's.stopWatching()')
    fs.rmSync(path.join(run.midiDir, SPARE))
    await run.page.click(`[data-port="${SPARE}"]`)
    await run.page.waitForFunction(
      (p: string) => document.querySelector('[data-testid="midi-error"]')?.textContent === `MIDI port '${p}' not found`,
      { timeout: 5000 },
      SPARE,
    )
    expect(await run.page.$eval('[data-testid="midi-error"]', (el) => getComputedStyle(el).color)).toBe('rgb(248, 113, 113)')
    await store('midi', 's.startWatching()')
    await clickText(run.page, '[data-pane="midi"] .st-underlined', 'Refresh devices')
    await run.page.waitForFunction(() => !document.querySelector('[data-testid="midi-error"]'))
    expect(await texts('[data-pane="midi"] .st-option .st-name')).toEqual([KEYS])

    await run.page.click(`[data-port="${KEYS}"]`)
    await run.page.waitForFunction((p: string) => document.querySelector(`[data-port="${p}"] .st-mark`)?.textContent === 'connected', {}, KEYS)
    await screenshot(run, 'settings-midi')
  })

  it('moves the ACTIVE mark to the soundbank chosen and plays notes on it', async () => {
    await openSection('sound')
    expect(await texts('[data-pane="sound"] .st-option .st-name')).toEqual([
      'Grand Piano',
      'Synth Piano',
      'Electric Piano',
      'Organ',
      'Bell',
    ])
    const active = () =>
      run.page.$$eval('[data-pane="sound"] .st-option', (els) =>
        els.filter((el) => el.querySelector('.st-mark')?.textContent === 'ACTIVE').map((el) => el.getAttribute('data-bank')),
      )
    expect(await active()).toEqual(['grand-piano'])
    await run.page.click('[data-bank="organ"]')
    await run.page.waitForFunction(() => localStorage.getItem('notewarden:soundbank') === 'organ')
    expect(await active()).toEqual(['organ'])

    const before = await run.page.evaluate(() => (window as any).__audioProbe.oscillators.length)
    play([0x90, 69, 127])
    await run.page.waitForFunction((n) => (window as any).__audioProbe.oscillators.length >= n + 8, { timeout: 5000 }, before)
    const voices = await run.page.evaluate(
      (n) => (window as any).__audioProbe.oscillators.slice(n).map((o: OscillatorNode) => [o.type, Math.round(o.frequency.value)]),
      before,
    )
    // the organ's drawbars over A3..: its sine partials and the percussion square
    expect(voices).toEqual(expect.arrayContaining([['sine', 220], ['sine', 440], ['sine', 880], ['square', 1320]]))
    play([0x80, 69, 0])
  })

  it('keeps the combo switch and the calibration the player enters', async () => {
    await openSection('practice')
    const sw = '[data-pane="practice"] [role="switch"]'
    expect(await run.page.$eval(sw, (el) => el.getAttribute('aria-checked'))).toBe('true')
    await run.page.click(sw)
    expect(await run.page.$eval(sw, (el) => el.getAttribute('aria-checked'))).toBe('false')
    await run.page.waitForFunction(() => localStorage.getItem('notewarden:practiceCombo') === '0')

    const field = '[data-pane="practice"] input[type="number"]'
    await run.page.click(field, { clickCount: 3 })
    await run.page.keyboard.type('35')
    await run.page.waitForFunction(() => localStorage.getItem('notewarden:calibrationMs') === '35')
    expect(await store('settings', 'return s.calibrationMs')).toBe(35)
    // Beyond the limits: held at the limit at once, as the next start would read it.
    await run.page.click(field, { clickCount: 3 })
    await run.page.keyboard.type('-250')
    await run.page.waitForFunction(() => localStorage.getItem('notewarden:calibrationMs') === '-200')
    expect(await run.page.$eval(field, (el) => (el as HTMLInputElement).value)).toBe('-200')
    await run.page.click(field, { clickCount: 3 })
    await run.page.keyboard.type('40')
    await run.page.waitForFunction(() => localStorage.getItem('notewarden:calibrationMs') === '40')
  })

  it('copies the diagnostics with the real log and database folders', async () => {
    await openSection('diagnostics')
    expect(await texts('[data-pane="diagnostics"] .facts dd')).toEqual(['v0.7.3', 'Linux', KEYS, 'off'])
    expect(await text('[data-pane="diagnostics"] .st-card:last-child .st-muted')).toBe('Nothing recorded this session.')
    const logFolder = path.join(run.dataDir, 'logs') + '/'
    const dbFolder = run.configDir + '/'
    expect(fs.existsSync(path.join(run.configDir, 'notewarden.db'))).toBe(true)
    await run.page.waitForFunction(
      (f: string) => document.querySelector('[data-pane="diagnostics"] .st-code')?.textContent === f,
      { timeout: 5000 },
      logFolder,
    )

    await run.page.click('[data-copy="diag"]')
    await run.page.waitForFunction(() => document.querySelector('[data-copy="diag"]')?.textContent?.trim() === 'Copied')
    const copied = await pasted()
    expect(copied).toBe(
      [
        'Notewarden v0.7.3 on Linux',
        `MIDI device: ${KEYS}`,
        'Sync: off',
        `Log folder: ${logFolder}`,
        `Database folder: ${dbFolder}`,
        '',
        'Recent errors:',
        '  none this session',
      ].join('\n'),
    )
    // The mark moves to the button used last, and goes after two seconds.
    await run.page.click('[data-copy="email"]')
    await run.page.waitForFunction(() => document.querySelector('[data-copy="email"]')?.textContent?.trim() === 'Copied')
    expect(await text('[data-copy="diag"]')).toBe('Copy diagnostics for support')
    expect(await pasted()).toBe('support@studios.example')
    await screenshot(run, 'settings-diagnostics')
    await run.page.waitForFunction(() => document.querySelector('[data-copy="email"]')?.textContent?.trim() === 'Copy address', {
      timeout: 3000,
    })
  })

  it('shows the credits of what ships', async () => {
    await openSection('about')
    const rows = (license: string) => SCORE_CATALOGUE.filter((e) => e.license === license)
    expect(await text('[data-pane="about"] .ack:nth-of-type(2)')).toContain(`${SCORE_CATALOGUE.length} bundled scores`)
    await screenshot(run, 'settings-about')
    await clickText(run.page, '[data-pane="about"] button', 'Per-piece credits & licenses')
    await run.page.waitForSelector('[role="dialog"][aria-label="Credits & licenses"]')
    for (const [section, license] of [
      ['own', 'own-encoding'],
      ['editions', 'cc0-edition'],
      ['openscore', 'cc0-openscore'],
    ]) {
      const shown = await texts(`[data-section="${section}"] .row .title`)
      expect(shown).toEqual(rows(license).map((e) => e.title))
    }
    const bylines = await texts('[data-section="editions"] .row .by')
    expect(bylines).toEqual(rows('cc0-edition').map((e) => `${e.composer} · ${e.editionSource}`))
    expect(await texts('[data-section="fonts"] .row .title')).toContain('Bravura')
    expect(await text('.dialog .body section:first-child .by')).toBe(
      'recorded by Alexander Holm · samples re-encoded for bundling',
    )
    await screenshot(run, 'settings-credits')
    // Links leave through the system's opener, never by navigating the page.
    await clickText(run.page, '.dialog button', 'CC BY 3.0')
    await clickText(run.page, '.dialog button', 'OpenScore Lieder Corpus')
    const deadline = Date.now() + 5000
    while (!fs.existsSync(openerLog) || fs.readFileSync(openerLog, 'utf8').split('\n').length < 3) {
      if (Date.now() > deadline) break
      await sleep(50)
    }
    expect(fs.readFileSync(openerLog, 'utf8')).toBe(
      'https://creativecommons.org/licenses/by/3.0/\nhttps://github.com/OpenScore/Lieder\n',
    )
    expect(await run.page.evaluate(() => location.pathname)).toBe('/settings')
    await clickText(run.page, '.dialog button', 'Done')
    await run.page.waitForFunction(() => !document.querySelector('[aria-label="Credits & licenses"]'))
  })

  it('says in red that a check for updates failed', async () => {
    await openSection('about')
    await clickText(run.page, '[data-pane="about"] button', 'Check for updates')
    await run.page.waitForFunction(() => document.querySelector('.update-note')?.textContent?.startsWith("Couldn't check"), { timeout: 10_000 })
    const colour = (sel: string) => run.page.$eval(sel, (e) => getComputedStyle(e).color)
    expect(await colour('.update-note')).toBe('rgb(248, 113, 113)')
    await screenshot(run, 'settings-about-check-failed')
  })

  it('resets all progress after two questions, leaving the settings alone', async () => {
    // Some history to erase: two recorded runs with their attempts, cards, an unlock and a game run.
    await store(
      'progress',
      `return (async () => {
        const a = [{ note: 60, clef: 'treble', correct: true, firstTry: true, responseMs: 800 }]
        await s.record({ mode: 'notes', type: 'train', score: 120, accuracy: 1, notesAnswered: 1, difficulty: 1, durationSecs: 30, displayMode: 'staff' }, a)
        await s.record({ mode: 'notes', type: 'exam', score: 900, accuracy: 0.9, notesAnswered: 10, difficulty: 1, durationSecs: 60, displayMode: 'staff' }, a)
        await s.saveCards('notes', { 60: { id: 60, interval: 1, repetitions: 1, easeFactor: 2.5, nextReview: 0, totalAttempts: 1, totalCorrect: 1 } })
      })()`,
    )
    await store('achievements', "s.applySynced({ 'first-steps': 1700000000000 })")
    await store('game-scores', "s.record('blitz', { score: 10, peakCombo: 'D', durationSecs: 30, date: '2026-01-01T00:00:00.000Z' })")
    const counts = () => ({
      sessions: sql('SELECT id FROM sessions').length,
      attempts: sql('SELECT id FROM note_attempts').length,
      cards: sql('SELECT note FROM card_states').length,
    })
    expect(counts()).toEqual({ sessions: 2, attempts: 2, cards: 1 })
    await clickText(run.page, 'nav a', 'Progress')
    await run.page.waitForFunction(() => document.querySelector('[data-stat="sessions"] .tile-value')?.textContent === '2', {
      timeout: 5000,
    })
    await openSettings()

    await openSection('data')
    await clickText(run.page, '[data-pane="data"] button', 'Reset all progress')
    await run.page.waitForSelector('.box h2')
    expect(await text('.box h2')).toBe('Reset all progress?')
    await clickText(run.page, '.box button', 'Cancel')
    await run.page.waitForFunction(() => !document.querySelector('.box'))
    expect(counts()).toEqual({ sessions: 2, attempts: 2, cards: 1 })

    await clickText(run.page, '[data-pane="data"] button', 'Reset all progress')
    await clickText(run.page, '.box button', 'Reset progress')
    expect(await text('.box h2')).toBe('Are you absolutely sure?')
    expect(await text('.box p')).toBe("This is permanent. All your data will be erased and you'll start from a clean slate.")
    await screenshot(run, 'settings-reset-dialog')
    await clickText(run.page, '.box button', 'Yes, delete everything')
    await run.page.waitForFunction(() => document.querySelector('.box h2')?.textContent === 'Progress cleared')
    expect(await text('.box p')).toBe("Everything's been reset. Have a good session.")
    await clickText(run.page, '.box button', 'Done')
    await run.page.waitForFunction(() => !document.querySelector('.box'))

    expect(counts()).toEqual({ sessions: 0, attempts: 0, cards: 0 })
    expect(await store('progress', 'return [s.sessions.length, s.totalSessions, s.overallBest]')).toEqual([0, 0, 0])
    expect(await store('achievements', 'return Object.keys(s.unlocked).length')).toBe(0)
    expect(await store('game-scores', 'return s.totalGamesPlayed()')).toBe(0)
    expect(await run.page.evaluate(() => localStorage.getItem('notewarden:game-scores:v1'))).toBe('{}')
    // Preferences are not progress.
    expect(await run.page.evaluate(() => [localStorage.getItem('notewarden:soundbank'), localStorage.getItem('notewarden:calibrationMs')])).toEqual([
      'organ',
      '40',
    ])
    await clickText(run.page, 'nav a', 'Progress')
    await run.page.waitForFunction(() => document.querySelector('.progress-screen .empty h2')?.textContent === 'No progress yet', {
      timeout: 5000,
    })
    // The Train hub reads the same store: no exam best, the first rank.
    await clickText(run.page, 'nav a', 'Train')
    await run.page.waitForSelector('.mode-card')
    expect(new Set(await texts('.mode-card .card-footer'))).toEqual(new Set(['No exam yet']))
    expect(await text('.rank-chip')).toBe('NOVICE')
  })

  it('keeps the soundbank and the calibration over a restart', async () => {
    run = await run.restart()
    await prepare()
    await openSection('sound')
    expect(
      await run.page.$$eval('[data-pane="sound"] .st-option', (els) =>
        els.filter((el) => el.querySelector('.st-mark')).map((el) => el.getAttribute('data-bank')),
      ),
    ).toEqual(['organ'])
    await openSection('practice')
    expect(await run.page.$eval('[data-pane="practice"] input[type="number"]', (el) => (el as HTMLInputElement).value)).toBe('40')
    expect(await run.page.$eval('[data-pane="practice"] [role="switch"]', (el) => el.getAttribute('aria-checked'))).toBe('false')
  })

  it('replays the intro: the page starts afresh at home with the onboarding', async () => {
    await openSection('about')
    await clickText(run.page, '[data-pane="about"] button', 'Replay intro')
    await run.page.waitForFunction(() => location.pathname === '/' && document.body.innerText.includes('Skip setup'), {
      timeout: 10_000,
    })
    expect(await run.page.evaluate(() => localStorage.getItem('notewarden:onboarded'))).toBeNull()
  })
})
