// The progress screen and the achievements in the real program: a seeded history
// unlocks what it earns silently at start-up, the screen shows its rank, bests and
// streaks, a training run that crosses a threshold brings the toast, and the unlocks
// are still there after a restart.
import fs from 'node:fs'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, connectMidiPort, dbPath, skipOnboarding, sqlRows, tapNote } from './page-actions'

const PORT = 'nw-progress-keys'
const DAY = 86_400_000
const PCS: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 }
let run: AppRun

const sql = (query: string) => sqlRows<unknown>(dbPath(run), query)

const play = (note: number) => tapNote(run, PORT, note)

const text = (selector: string) => run.page.$eval(selector, (el) => (el as HTMLElement).innerText.trim()).catch(() => null)
const texts = (selector: string) => run.page.$$eval(selector, (els) => els.map((el) => (el as HTMLElement).innerText.trim()))
const flat = (selector: string) => run.page.$eval(selector, (el) => el.textContent!.replace(/\s+/g, ' ').trim()).catch(() => null)
const unlockedIds = () => run.page.evaluate(() => Object.keys(JSON.parse(localStorage.getItem('notewarden:achievements:v1') ?? '{}')).sort())

async function ready(): Promise<void> {
  await run.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 20_000 })
}

async function openProgress(): Promise<void> {
  await clickText(run.page, 'nav a', 'Progress')
  await run.page.waitForSelector('[data-screen="Progress"]')
}

/** Nine sessions: today and the two days before (a streak of 3), four days in a row two weeks ago. */
function seed(): string[] {
  const now = Date.now()
  const rows: string[] = []
  const dates: string[] = []
  const add = (id: string, daysAgo: number, mode: string, type: string, score: number, display: string | null, notes = 12) => {
    const date = new Date(now - daysAgo * DAY - 60_000).toISOString()
    dates.push(date)
    rows.push(
      `('${id}','${mode}','${type}',${score},0.9,${notes},1,120,'${date}',${display === null ? 'NULL' : `'${display}'`},'treble','natural')`,
    )
  }
  add('a', 0, 'notes', 'exam', 7300, 'notation')
  add('b', 1, 'notes', 'exam', 2000, 'letter')
  add('c', 2, 'intervals', 'train', 0, 'notation')
  for (const [i, d] of [10, 11, 12, 13].entries()) add(`d${i}`, d, 'chords', 'exam', 1000 + i, 'notation')
  add('e', 20, 'scales', 'train', 0, null)
  add('f', 25, 'notes', 'train', 0, 'letter')
  sql(
    'INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date,display_mode,clef,note_pool) VALUES ' +
      rows.join(','),
  )
  return dates
}

/** What those sessions earn; the secret ones depend on the hours and weekdays the run falls on. */
function earned(dates: string[]): string[] {
  const hours = dates.map((d) => new Date(d).getHours())
  const days = new Set(dates.map((d) => new Date(d).getDay()))
  const ids = ['first-steps', 'test-subject', 'threes-company', 'apprenticed', 'card-carrying', 'welcome-back']
  if (hours.some((h) => h < 7)) ids.push('early-bird')
  if (hours.some((h) => h <= 4)) ids.push('midnight-oil')
  if (days.has(0) && days.has(6)) ids.push('weekend-warrior')
  return ids.sort()
}
let seeded: string[] = []

/** A training run in Letter mode: one note answered right, then stopped. */
async function trainOneNote(): Promise<void> {
  expect(await connectMidiPort(run, PORT)).toBeNull()
  await clickText(run.page, 'nav a', 'Train')
  await run.page.waitForSelector('.mode-card[data-mode="notes"]')
  await run.page.click('.mode-card[data-mode="notes"]')
  await run.page.waitForSelector('.config-panel')
  await clickText(run.page, '.config-panel button', 'Letter')
  await run.page.click('.session-card.train')
  await run.page.waitForSelector('.note-letter')
  const shown = await run.page.$eval('.note-letter', (el) => ({
    letter: el.querySelector('.letter')!.textContent!.trim(),
    accidental: el.querySelector('.accidental')?.textContent?.trim() ?? '',
    octave: Number(el.querySelector('.octave')!.textContent!.trim().replace('OCTAVE ', '')),
  }))
  play(PCS[shown.letter] + (shown.accidental === '♯' ? 1 : shown.accidental === '♭' ? -1 : 0) + 12 * (shown.octave + 1))
  await run.page.waitForFunction(() => document.querySelector('.stat-correct')?.textContent?.includes('1'))
  await clickText(run.page, '.session-stats button', 'stop')
}

describe('progress screen and achievements', () => {
  beforeAll(async () => {
    run = await launchApp()
    await skipOnboarding(run.page)
    await ready()
    await run.stop()
    seeded = seed()
    run = await run.restart()
    await ready()
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('unlocks what the stored history earns without a toast, and shows rank, bests and streaks', async () => {
    await run.page.waitForFunction(() => localStorage.getItem('notewarden:achievements:v1') !== null)
    const ids = earned(seeded)
    expect(await unlockedIds()).toEqual(ids)
    expect(await run.page.$('.achievement-toast')).toBeNull()

    await openProgress()
    await run.page.waitForFunction(() => getComputedStyle(document.querySelector('.recent')!).opacity === '1', { timeout: 5000 })
    await run.page.waitForFunction(() => document.querySelector('.best-points .num')?.textContent === '7,300', { timeout: 5000 })
    expect(await text('.rank-label')).toBe('Musician')
    expect(await flat('.to-next')).toBe('20,700 to Virtuoso')
    const tile = async (stat: string) => [await flat(`[data-stat="${stat}"] .tile-value`), await flat(`[data-stat="${stat}"] .tile-label`)]
    expect(await tile('sessions')).toEqual(['9', 'Sessions'])
    expect(await tile('practiced')).toEqual(['18m', 'Practiced'])
    expect(await tile('streak')).toEqual(['3', 'Day streak · best 4'])
    expect(await texts('.rung .rung-label')).toEqual(['Maestro', 'Virtuoso', 'Musician', 'Apprentice', 'Novice'])
    expect(await run.page.$eval('.rung.current', (el) => el.getAttribute('data-rank'))).toBe('musician')
    const bests = await run.page.$$eval('.best-row', (els) =>
      els.map((el) => [...el.children].map((c) => c.textContent!.replace(/\s+/g, ' ').trim()).filter(Boolean).join(' | ')),
    )
    expect(bests.slice(0, 4)).toEqual([
      'Note Flashcards · Staff | 7,300 | Musician',
      'Note Flashcards · Letter | 2,000 | Apprentice',
      'Graded Reading | no exam yet',
      'Interval Training | no exam yet',
    ])
    expect(bests[4]).toBe('Chord Flashcards · Notation | 1,003 | Novice')
    expect(await flat('.achievements .count')).toBe(`${ids.length} / 51`)
    const done = await run.page.$$eval('.cell.done', (els) => els.map((el) => el.getAttribute('data-achievement')!))
    expect(done.sort()).toEqual(ids)
    expect((await texts('.cell.done .cell-title')).slice(0, 5)).toEqual(['First Steps', 'Test Subject', "Three's Company", 'Apprenticed', 'Card-Carrying Musician'])
    expect(await run.page.$eval('.cell.locked[data-achievement="note-to-self"] .cell-fill', (el) => (el as HTMLElement).style.width)).toBe('11%')
    expect(await texts('.session-row .session-mode')).toHaveLength(9)
    await screenshot(run, 'progress-screen')
  })

  it('a training run that crosses a threshold shows the toast, and the unlock survives a restart', async () => {
    await trainOneNote()

    // The tenth session: "Warming Up".
    await run.page.waitForSelector('.achievement-toast[data-achievement="warming-up"]', { timeout: 5000 })
    expect(await text('.achievement-toast .name')).toBe('Warming Up')
    expect(await text('.achievement-toast .kicker-text')).toBe('ACHIEVEMENT UNLOCKED')
    await new Promise((r) => setTimeout(r, 600))
    await screenshot(run, 'progress-achievement-toast')
    // Shown for 5.2 s, then gone.
    await run.page.waitForFunction(() => !document.querySelector('.achievement-toast[data-achievement="warming-up"]'), { timeout: 8000 })

    run = await run.restart()
    await ready()
    await run.page.waitForFunction(() => !!(document.querySelector('#app') as any)?.__vue_app__)
    expect(await unlockedIds()).toContain('warming-up')
    await openProgress()
    await run.page.waitForSelector('.cell.done[data-achievement="warming-up"]')
    expect(await flat('.achievements .count')).toBe(`${earned(seeded).length + 1} / 51`)
    expect(await run.page.$('.achievement-toast')).toBeNull()
  })

  it('the run that crosses 1,000 notes brings "Note to Self" at its own end', async () => {
    await run.stop()
    const [{ notes }] = sql('SELECT SUM(notes_answered) AS notes FROM sessions') as { notes: number }[]
    sql(
      'INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date) ' +
        `VALUES ('many-notes','notes','train',0,0.9,${999 - notes},1,60,'${new Date(Date.now() - DAY).toISOString()}')`,
    )
    run = await run.restart()
    await ready()
    expect(await unlockedIds()).not.toContain('note-to-self')
    fs.rmSync(path.join(run.midiDir, PORT), { force: true }) // made by the run before the restart
    await trainOneNote()
    await run.page.waitForFunction(
      () => {
        const s = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('achievements')
        return s.queue.some((a: { id: string }) => a.id === 'note-to-self')
      },
      { timeout: 5000 },
    )
    await run.page.waitForSelector('.achievement-toast[data-achievement="note-to-self"]', { timeout: 20_000 })
    expect(await text('.achievement-toast .name')).toBe('Note to Self')
  })
})
