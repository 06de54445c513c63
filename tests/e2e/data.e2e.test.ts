// The local database and progress records on the real program: the schema a first start
// creates, the in-place upgrade of an older database, the single storage warning when the
// database cannot be used, history that survives a restart, and settings under their keys.
// The database is read back with the sqlite3 command-line tool.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { IDENTIFIER, launchApp, type AppRun } from './harness'
import { sqlRows } from './page-actions'

const DAY = 86_400_000
const fixtures = path.join(path.dirname(new URL(import.meta.url).pathname), 'fixtures')
const runs: AppRun[] = []

afterEach(async () => {
  for (const r of runs.splice(0)) await r.stop().catch(() => {})
})

async function launch(home?: string): Promise<AppRun> {
  const run = await launchApp(home ? { home } : {})
  runs.push(run)
  return run
}

function freshHome(): { home: string; dbFile: string } {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-e2e-data-'))
  const configDir = path.join(home, '.config', IDENTIFIER)
  fs.mkdirSync(configDir, { recursive: true })
  return { home, dbFile: path.join(configDir, 'notewarden.db') }
}

const dbOf = (run: AppRun) => path.join(run.configDir, 'notewarden.db')

const sql = sqlRows

// The progress store marks the end of its start-up load on the performance timeline.
async function progressLoaded(run: AppRun): Promise<void> {
  await run.page.waitForFunction(() => performance.getEntriesByName('progress:init:end').length > 0, { timeout: 20_000 })
}

interface ProgressView {
  sessions: number
  totalSessions: number
  totalNotes: number
  overallBest: number
  rank: string
  currentStreak: number
  longestStreak: number
  restDayActive: boolean
  personalBests: Record<string, number>
}

const progressView = (run: AppRun) =>
  run.page.evaluate((): ProgressView => {
    const pinia = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia
    const p = pinia._s.get('progress')
    return {
      sessions: p.sessions.length,
      totalSessions: p.totalSessions,
      totalNotes: p.totalNotes,
      overallBest: p.overallBest,
      rank: p.currentRank.id,
      currentStreak: p.currentStreak,
      longestStreak: p.longestStreak,
      restDayActive: p.restDayActive,
      personalBests: { ...p.personalBests },
    }
  })

const errorsShown = (run: AppRun) =>
  run.page.evaluate(() => {
    const pinia = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia
    const errors = pinia._s.get('error').errors as { context?: string; message: string }[]
    return {
      errors: errors.map((e) => ({ context: e.context, message: e.message })),
      toasts: [...document.querySelectorAll('[role="alert"]')].map((el) => (el as HTMLElement).innerText),
    }
  })

describe('schema', () => {
  it('a first start creates notewarden.db at version 5 with its tables and indexes', async () => {
    const run = await launch()
    await progressLoaded(run)
    const file = dbOf(run)
    expect(sql(file, 'PRAGMA user_version')).toEqual([{ user_version: 5 }])
    const objects = sql<{ type: string; name: string }>(
      file,
      "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name",
    )
    expect(objects).toEqual([
      { type: 'index', name: 'idx_attempts_date' },
      { type: 'index', name: 'idx_attempts_note' },
      { type: 'index', name: 'idx_attempts_note_stats' },
      { type: 'index', name: 'idx_attempts_recall' },
      { type: 'index', name: 'idx_attempts_session' },
      { type: 'index', name: 'idx_attempts_session_stats' },
      { type: 'index', name: 'idx_cards_mode_note' },
      { type: 'index', name: 'idx_sessions_date' },
      { type: 'index', name: 'idx_sessions_mode' },
      { type: 'table', name: 'app_state' },
      { type: 'table', name: 'card_states' },
      { type: 'table', name: 'note_attempts' },
      { type: 'table', name: 'sessions' },
    ])
    const attemptCols = sql<{ cid: number; name: string }>(file, 'PRAGMA table_info(note_attempts)')
    expect(attemptCols[8]).toMatchObject({ cid: 8, name: 'display_mode' })
    expect(sql<{ name: string }>(file, 'PRAGMA table_info(sessions)').map((c) => c.name)).toEqual([
      'id', 'mode', 'type', 'score', 'accuracy', 'notes_answered', 'difficulty', 'duration_secs', 'date',
      'clef', 'note_pool', 'display_mode', 'extended_range',
    ])
    expect(sql(file, "SELECT sql FROM sqlite_master WHERE name = 'card_states'")[0].sql).toContain('UNIQUE(mode, note)')
    expect(await errorsShown(run)).toEqual({ errors: [], toasts: [] })
  })

  it('upgrades a database of an older version in place and keeps its rows', async () => {
    const { home, dbFile } = freshHome()
    execFileSync('sqlite3', [dbFile], { input: fs.readFileSync(path.join(fixtures, 'notewarden-v1.sql')) })
    expect(sql(dbFile, 'PRAGMA user_version')).toEqual([{ user_version: 1 }])

    const run = await launch(home)
    await progressLoaded(run)
    expect(sql(dbFile, 'PRAGMA user_version')).toEqual([{ user_version: 5 }])
    expect(sql(dbFile, 'SELECT id, mode, score, clef, note_pool, display_mode, extended_range FROM sessions ORDER BY date')).toEqual([
      { id: '0b6f6a52-1111-4c3e-9d55-000000000001', mode: 'notes', score: 2400, clef: null, note_pool: null, display_mode: null, extended_range: null },
      { id: '0b6f6a52-1111-4c3e-9d55-000000000002', mode: 'intervals', score: 0, clef: null, note_pool: null, display_mode: null, extended_range: null },
      { id: '0b6f6a52-1111-4c3e-9d55-000000000003', mode: 'notes', score: 1800, clef: null, note_pool: null, display_mode: null, extended_range: null },
    ])
    expect(sql(dbFile, 'SELECT COUNT(*) AS n FROM note_attempts')).toEqual([{ n: 2 }])
    expect(sql(dbFile, 'SELECT note, interval_days FROM card_states')).toEqual([{ note: 60, interval_days: 6 }])
    expect(sql(dbFile, "SELECT name FROM sqlite_master WHERE name = 'app_state'")).toHaveLength(1)

    // The upgraded history is what the player sees.
    expect(await progressView(run)).toMatchObject({ sessions: 3, totalSessions: 3, totalNotes: 67, overallBest: 2400, rank: 'apprentice' })
  })
})

describe('an unusable database', () => {
  it('shows exactly one storage warning and the run goes on', async () => {
    const { home, dbFile } = freshHome()
    fs.writeFileSync(dbFile, 'not a database, only text that fills the header page\n'.repeat(200))

    const run = await launch(home)
    await progressLoaded(run)
    // More failing work: a recorded run and two card loads.
    const after = await run.page.evaluate(async () => {
      const pinia = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia
      const p = pinia._s.get('progress')
      await p.record({ mode: 'notes', type: 'exam', score: 1700, accuracy: 1, notesAnswered: 12, difficulty: 1, durationSecs: 60 }, [
        { note: 60, clef: 'treble', correct: true, firstTry: true, responseMs: 640 },
      ])
      const cards = await p.loadCards('notes')
      await p.saveCards('notes', { 60: { id: 60, interval: 1, repetitions: 1, easeFactor: 2.5, nextReview: 0, totalAttempts: 1, totalCorrect: 1 } })
      await p.loadCards('notes')
      return {
        cards: Object.keys(cards).length,
        sessions: p.sessions.length,
        fallback: JSON.parse(localStorage.getItem('notewarden:progress:v1') ?? '[]').length,
      }
    })
    expect(after).toEqual({ cards: 0, sessions: 1, fallback: 1 })

    const shown = await errorsShown(run)
    expect(shown.errors).toHaveLength(1)
    expect(shown.errors[0].context).toBe('progress')
    expect(shown.errors[0].message).toMatch(/^Heads up: practice history is not being saved to permanent storage right now\. .*support@studios\.example/)
    expect(shown.toasts).toHaveLength(1)
    expect(shown.toasts[0]).toContain('Heads up: practice history is not being saved')

    // The run goes on: the recorded run counts and the screens still open.
    expect(await progressView(run)).toMatchObject({ totalSessions: 1, overallBest: 1700, rank: 'apprentice' })
    await run.page.evaluate(() => [...document.querySelectorAll<HTMLAnchorElement>('nav a')].find((a) => a.textContent!.trim() === 'Progress')!.click())
    await run.page.waitForFunction(() => location.pathname === '/progress')
    expect((await errorsShown(run)).errors).toHaveLength(1)
    // ...and the host's log holds the one warning too.
    const warnings = () =>
      fs.existsSync(run.logFile) ? fs.readFileSync(run.logFile, 'utf8').split('\n').filter((l) => l.includes('[progress] Heads up:')) : []
    await expect.poll(() => warnings().length, { timeout: 5000 }).toBe(1)
  })
})

describe('history across a restart', () => {
  it('keeps recorded sessions, and shows the right totals, rank and streak after a restart', async () => {
    const run = await launch()
    await progressLoaded(run)
    await run.page.evaluate(async () => {
      const pinia = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia
      const p = pinia._s.get('progress')
      const attempts = Array.from({ length: 5 }, (_, i) => ({ note: 60 + i, clef: 'treble', correct: true, firstTry: i !== 2, responseMs: 700 + i }))
      await p.record(
        { mode: 'notes', type: 'exam', score: 7300, accuracy: 0.8, notesAnswered: 5, difficulty: 1.1, durationSecs: 60 },
        attempts,
        { clef: 'treble', notePool: 'g_major', displayMode: 'notation', extendedRange: false },
      )
      await p.record({ mode: 'intervals', type: 'train', score: 0, accuracy: 0.5, notesAnswered: 8, difficulty: 1, durationSecs: 240, displayMode: 'notation' })
    })
    const file = dbOf(run)
    const rows = sql<Record<string, unknown>>(file, 'SELECT mode, type, score, notes_answered, clef, note_pool, display_mode, extended_range, date FROM sessions ORDER BY mode')
    expect(rows).toMatchObject([
      { mode: 'intervals', type: 'train', score: 0, notes_answered: 8, clef: null, note_pool: null, display_mode: 'notation', extended_range: null },
      { mode: 'notes', type: 'exam', score: 7300, notes_answered: 5, clef: 'treble', note_pool: 'g_major', display_mode: 'notation', extended_range: 0 },
    ])
    expect(String(rows[0].date)).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/)
    expect(sql(file, 'SELECT COUNT(*) AS n, SUM(first_try) AS first, COUNT(DISTINCT session_id) AS s FROM note_attempts')).toEqual([{ n: 5, first: 4, s: 1 }])

    // Two older sessions on the two UTC days before today, written while the program is down.
    await run.stop()
    const now = Date.now()
    for (const [i, daysAgo] of [1, 2].entries()) {
      const date = new Date(now - daysAgo * DAY).toISOString()
      sql(file, `INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date) VALUES ('old-${i}','chords','exam',${1000 + i},1,10,1,60,'${date}')`)
    }

    const again = await launch(run.home)
    await progressLoaded(again)
    expect(await progressView(again)).toEqual({
      sessions: 4,
      totalSessions: 4,
      totalNotes: 33,
      overallBest: 7300,
      rank: 'musician',
      currentStreak: 3,
      longestStreak: 3,
      restDayActive: false,
      personalBests: { notes: 7300, chords: 1001 },
    })
    expect((await errorsShown(again)).errors).toEqual([])
  })
})

describe('settings', () => {
  const PORT = 'nw-data-settings'

  // The settings store comes to life with its first user: here the MIDI keyboard strip of
  // a training run, which shows while a port is connected.
  async function openStrip(run: AppRun): Promise<void> {
    await run.page.waitForFunction(() => !!(document.querySelector('#app') as any)?.__vue_app__)
    if (await run.page.evaluate(() => localStorage.getItem('notewarden:onboarded') !== '1')) {
      await run.page.evaluate(() => localStorage.setItem('notewarden:onboarded', '1'))
      await run.page.reload()
      await run.page.waitForFunction(() => !!(document.querySelector('#app') as any)?.__vue_app__)
    }
    const stage = (name: string) =>
      run.page.waitForFunction(
        (n: string) => document.querySelector('[data-screen="Train"]')?.getAttribute('data-stage') === n,
        { timeout: 5000 },
        name,
      )
    await run.page.click('a[href="/train"]')
    await stage('hub')
    await (await run.page.waitForSelector('.mode-card[data-mode="notes"]'))!.click()
    await stage('setup')
    await (await run.page.waitForSelector('.session-card.train'))!.click()
    await stage('train')
    await run.page.evaluate((name: string) => {
      const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('midi')
      if (!midi.connected) void midi.connect(name)
    }, PORT)
    await run.page.waitForSelector('.midi-keyboard', { timeout: 5000 })
  }

  const readSettings = (run: AppRun) =>
    run.page.evaluate(() => {
      const s = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('settings')
      return [s.keyboardStart, s.keyboardEnd, s.scoreTheme, s.scoreMode, s.scoreBpm, s.calibrationMs, s.practiceCombo, s.practiceKeyboardCollapsed]
    })

  const stripRange = (run: AppRun) =>
    run.page.evaluate(() => [
      (document.querySelector('.midi-keyboard select.from') as HTMLSelectElement).value,
      (document.querySelector('.midi-keyboard select.to') as HTMLSelectElement).value,
    ])

  it('keeps changed settings under their keys across a restart, and bad stored values give the defaults', async () => {
    const run = await launch()
    execFileSync('mkfifo', [path.join(run.midiDir, PORT)])
    await openStrip(run)

    const written = await run.page.evaluate(async () => {
      const s = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('settings')
      s.keyboardStart = 36
      s.keyboardEnd = 96
      s.scoreTheme = 'dark'
      s.scoreMode = 'tempo'
      s.scoreBpm = 120
      s.calibrationMs = -35
      s.practiceCombo = false
      s.practiceKeyboardCollapsed = true
      await new Promise((r) => setTimeout(r, 50))
      const keys = ['kbStart', 'kbEnd', 'scoreTheme', 'scoreMode', 'scoreBpm', 'calibrationMs', 'practiceCombo', 'practiceKbCollapsed']
      return Object.fromEntries(keys.map((k) => [k, localStorage.getItem(`notewarden:${k}`)]))
    })
    expect(written).toEqual({
      kbStart: '36',
      kbEnd: '96',
      scoreTheme: 'dark',
      scoreMode: 'tempo',
      scoreBpm: '120',
      calibrationMs: '-35',
      practiceCombo: '0',
      practiceKbCollapsed: '1',
    })

    const second = await run.restart()
    runs.push(second)
    await openStrip(second)
    expect(await readSettings(second)).toEqual([36, 96, 'dark', 'tempo', 120, -35, false, true])
    expect(await stripRange(second)).toEqual(['36', '96'])

    // Bad stored values, as another release or a hand edit might leave them.
    await second.page.evaluate(() => {
      localStorage.setItem('notewarden:kbStart', '90')
      localStorage.setItem('notewarden:kbEnd', '60')
      localStorage.setItem('notewarden:scoreTheme', 'Dark')
      localStorage.setItem('notewarden:scoreMode', 'fast')
      localStorage.setItem('notewarden:scoreBpm', '250')
      localStorage.setItem('notewarden:calibrationMs', '-201')
      localStorage.setItem('notewarden:practiceCombo', 'no')
      localStorage.setItem('notewarden:practiceKbCollapsed', 'yes')
      localStorage.setItem('notewarden:scoreZoom', '1.5')
    })
    const third = await second.restart()
    runs.push(third)
    await openStrip(third)
    expect(await readSettings(third)).toEqual([48, 84, 'light', 'wait', 90, 0, true, false])
    expect(await stripRange(third)).toEqual(['48', '84'])
    expect(await third.page.evaluate(() => localStorage.getItem('notewarden:scoreZoom'))).toBeNull()
  })
})
