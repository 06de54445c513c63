// Backup export and import in the real program, through the Settings screen's Data
// section. The test build's dialog answers every file dialog with one path, so one
// profile exports there and a fresh profile imports it; then damaged and hostile files
// are written to the same path and each must be refused, or taken as plain data,
// leaving the history there before it untouched row by row.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, dbPath, inStore, sqlRows } from './page-actions'

let run: AppRun
let dir: string
let file: string

const sql = <T = Record<string, unknown>>(query: string) => sqlRows<T>(dbPath(run), query)

const history = () => ({
  sessions: sql('SELECT * FROM sessions ORDER BY id'),
  attempts: sql('SELECT * FROM note_attempts ORDER BY id'),
})

const store = <T>(id: string, body: string) => inStore<T>(run.page, id, body)

async function launch(): Promise<void> {
  run = await launchApp({ env: { NOTEWARDEN_DIALOG_ANSWER: file } })
  await run.page.evaluate(() => localStorage.setItem('notewarden:onboarded', '1'))
  await run.page.reload({ waitUntil: 'load' })
  await run.page.waitForSelector('nav a')
  // Every message the page sends the host, to see the options it gives the file dialogs.
  await run.page.evaluate(() => {
    const transport = (window as any).qt.webChannelTransport
    const send = transport.send.bind(transport)
    ;(window as any).__sent = []
    transport.send = (text: string) => {
      ;(window as any).__sent.push(text)
      send(text)
    }
  })
  await clickText(run.page, 'nav a', 'Settings')
  await run.page.waitForSelector('.section-button[data-section="data"]')
  await run.page.click('.section-button[data-section="data"]')
  await run.page.waitForSelector('[data-pane="data"]')
}

/** Runs one backup action and returns its status line and whether it is marked as an error. */
async function action(label: 'Export backup' | 'Import backup'): Promise<{ text: string; error: boolean }> {
  await clickText(run.page, '[data-pane="data"] button', label)
  await run.page.waitForFunction(
    () => {
      const buttons = [...document.querySelectorAll<HTMLButtonElement>('[data-pane="data"] .st-card button')]
      return buttons.every((b) => !b.disabled) && !!document.querySelector('[data-testid="backup-status"]')
    },
    { timeout: 60_000 },
  )
  return run.page.$eval('[data-testid="backup-status"]', (el) => ({
    text: (el as HTMLElement).innerText.trim(),
    error: el.classList.contains('error'),
  }))
}

/** The dialog's options inside a channel message, wherever the channel nests them. */
function findOptions(text: string): unknown {
  const seen: unknown[] = []
  const walk = (v: unknown): unknown => {
    if (typeof v === 'string') {
      try {
        const parsed = JSON.parse(v)
        if (typeof parsed === 'object' && parsed !== null) return walk(parsed)
      } catch {
        return undefined
      }
      return undefined
    }
    if (typeof v !== 'object' || v === null || seen.includes(v)) return undefined
    seen.push(v)
    if ('defaultPath' in v) return v
    for (const x of Object.values(v)) {
      const found = walk(x)
      if (found) return found
    }
    return undefined
  }
  return walk(text)
}

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-backup-'))
  file = path.join(dir, 'chosen.json')
})

afterAll(async () => {
  await run?.stop()
  fs.rmSync(dir, { recursive: true, force: true })
})

describe('backup', () => {
  let exported: { sessions: Record<string, unknown>[]; attempts: Record<string, unknown>[] }

  it('exports the whole history and the store sections in the backup format', async () => {
    await launch()
    await store(
      'progress',
      `return (async () => {
        const a = (n) => ({ note: n, clef: 'treble', correct: n % 2 === 0, firstTry: true, responseMs: 700 + n })
        await s.record({ mode: 'notes', type: 'train', score: 140, accuracy: 1, notesAnswered: 2, difficulty: 1, durationSecs: 30, displayMode: 'staff' }, [a(60), a(61)])
        await s.record({ mode: 'intervals', type: 'exam', score: 880, accuracy: 0.8, notesAnswered: 1, difficulty: 1.2, durationSecs: 60 }, [a(64)])
      })()`,
    )
    await store('achievements', "s.applySynced({ 'first-steps': 1700000000000 })")
    await store('game-scores', "s.record('blitz', { score: 420, peakCombo: 'A', durationSecs: 75, date: '2026-12-01T09:00:00.000Z' })")
    exported = history()
    expect(exported.sessions).toHaveLength(2)
    expect(exported.attempts).toHaveLength(3)

    expect(await action('Export backup')).toEqual({ text: 'Backup saved. Keep the file somewhere safe.', error: false })
    const text = fs.readFileSync(file, 'utf8')
    const doc = JSON.parse(text)
    expect(text).toBe(JSON.stringify(doc, null, 2))
    expect(Object.keys(doc)).toEqual(['format', 'version', 'exportedAt', 'data'])
    expect(doc.format).toBe('notewarden-export')
    expect(doc.version).toBe(1)
    expect(doc.exportedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
    expect(Object.keys(doc.data)).toEqual(['sessions', 'noteAttempts', 'achievements', 'gameScores', 'progress'])
    expect(doc.data.sessions.map((s: { id: string }) => s.id).sort()).toEqual(exported.sessions.map((s) => s.id))
    expect(doc.data.noteAttempts).toHaveLength(3)
    expect(doc.data.achievements.unlocked).toMatchObject({ 'first-steps': 1700000000000 })
    expect(doc.data.progress.totalSessions).toBe(2)
    expect(doc.data.gameScores.runs).toEqual({
      blitz: [{ score: 420, peakCombo: 'A', durationSecs: 75, date: '2026-12-01T09:00:00.000Z' }],
    })

    const saveArgs = await run.page.evaluate(() => {
      for (const text of (window as any).__sent as string[]) {
        const hit = text.indexOf('plugin:dialog|save')
        if (hit >= 0) return text
      }
      return null
    })
    expect(saveArgs).not.toBeNull()
    const dialogOptions = findOptions(saveArgs!)
    expect(dialogOptions).toEqual({
      defaultPath: `notewarden-backup-${doc.exportedAt.slice(0, 10)}.json`,
      filters: [{ name: 'Notewarden backup', extensions: ['json'] }],
    })
    await run.stop()
  })

  it('imports it into a fresh profile, and a second time adds nothing', async () => {
    await launch()
    expect(history()).toEqual({ sessions: [], attempts: [] })
    expect(await action('Import backup')).toEqual({
      text: 'Import complete: 2 new sessions and 3 new note records added.',
      error: false,
    })
    expect(history()).toEqual(exported)
    await screenshot(run, 'settings-data-imported')
    expect(await store('progress', 'return s.sessions.length')).toBe(2)
    // the file's unlock, kept with its time (the silent refresh may add what the history earns)
    expect(await store('achievements', 'return JSON.parse(JSON.stringify(s.unlocked))')).toMatchObject({
      'first-steps': 1700000000000,
    })
    expect(await store('game-scores', 'return s.bestScore("blitz")')).toBe(420)

    expect(await action('Import backup')).toEqual({
      text: 'Import complete: 0 new sessions and 0 new note records added.',
      error: false,
    })
    expect(history()).toEqual(exported)
    expect(await store('game-scores', 'return s.totalGamesPlayed()')).toBe(1)
  })

  it('refuses damaged and hostile files whole, leaving the history intact', async () => {
    const good = JSON.parse(fs.readFileSync(file, 'utf8'))
    const withData = (data: Record<string, unknown>) => JSON.stringify({ ...good, data: { ...good.data, ...data } })
    const session = { ...good.data.sessions[0], id: 'brand-new' }
    const attempt = { ...good.data.noteAttempts[0], id: 'brand-new-attempt' }
    const cases: [string, string | Buffer, string][] = [
      ['not JSON', 'this is not a backup', 'not a JSON file'],
      ['an empty file', '', 'not a JSON file'],
      ['a list', '[1,2]', 'not a JSON object'],
      ['another format', JSON.stringify({ ...good, format: 'other-export' }), 'not a Notewarden backup file'],
      ['version 2', JSON.stringify({ ...good, version: 2 }), 'unsupported backup version (2)'],
      ['version as text', JSON.stringify({ ...good, version: '1' }), 'unsupported backup version (1)'],
      ['sessions as an object', withData({ sessions: { a: session } }), 'sessions is not a list'],
      ['a string where a number belongs', withData({ sessions: [{ ...session, score: '880' }] }), 'a session row is malformed'],
      ['a huge number', withData({ sessions: [{ ...session, durationSecs: 1e308 }] }), 'a session row is malformed'],
      ['a note beyond MIDI', withData({ sessions: [session], noteAttempts: [{ ...attempt, note: 1000 }] }), 'a note attempt row is malformed'],
      ['SQL in a date', withData({ sessions: [{ ...session, date: "2026'); DELETE FROM sessions; --" }] }), 'a session row is malformed'],
      ['a day February lacks', withData({ sessions: [{ ...session, date: '2026-02-30T10:00:00.000Z' }] }), 'a session row is malformed'],
      ['a game run on 2026-02-31', withData({ sessions: [session], gameScores: { runs: { blitz: [{ score: 1, peakCombo: 'D', durationSecs: 1, date: '2026-02-31T08:00:00.000Z' }] } } }), 'game scores section is malformed'],
      ['toString and valueOf unlocks', withData({ sessions: [session], achievements: { unlocked: { toString: 1, valueOf: 2 }, travelLaps: 0 } }), 'achievements section is malformed'],
      ['a hasOwnProperty best', withData({ sessions: [session], progress: { personalBests: { hasOwnProperty: 5 } } }), 'progress section is malformed'],
      ['totals of 1e308', withData({ sessions: [session], progress: { ...good.data.progress, totalNotes: 1e308 } }), 'progress section is malformed'],
      ['unlocks as a list', withData({ sessions: [session], achievements: { unlocked: [], travelLaps: 0 } }), 'achievements section is malformed'],
      ['progress totals as text', withData({ sessions: [session], progress: { ...good.data.progress, totalNotes: 'many' } }), 'progress section is malformed'],
      ['a 50 MB file', Buffer.alloc(50 * 1000 * 1000, 0x20), 'the file is too large (over 40 MB)'],
    ]
    const before = history()
    for (const [name, content, reason] of cases) {
      fs.writeFileSync(file, content)
      expect(await action('Import backup'), name).toEqual({ text: `That file didn't import: ${reason}.`, error: true })
      expect(history(), name).toEqual(before)
    }
    expect(await store('progress', 'return s.sessions.length')).toBe(2)

    // SQL-looking text in a valid file is only ever data.
    const sneaky = { ...session, id: "x'); DROP TABLE sessions; --", mode: "notes' OR 1=1 --" }
    fs.writeFileSync(file, withData({ sessions: [sneaky], noteAttempts: [] }))
    expect(await action('Import backup')).toEqual({
      text: 'Import complete: 1 new session and 0 new note records added.',
      error: false,
    })
    const after = history()
    expect(after.attempts).toEqual(before.attempts)
    expect(after.sessions.filter((s) => s.id !== sneaky.id)).toEqual(before.sessions)
    expect(after.sessions.find((s) => s.id === sneaky.id)).toMatchObject({ id: sneaky.id, mode: sneaky.mode })
  })

  it('an import whose history earns achievements unlocks them all without a toast', async () => {
    await run.stop()
    await launch()
    const day = (n: number) => new Date(Date.now() - n * 86_400_000).toISOString().slice(0, 10)
    const row = (id: string, n: number, extra: Record<string, unknown> = {}) => ({
      id, mode: 'notes', type: 'train', score: 0, accuracy: 0.9, notesAnswered: 12, difficulty: 1, durationSecs: 60,
      date: `${day(n)}T12:00:00.000Z`, clef: 'treble', notePool: null, displayMode: null, ...extra,
    })
    const sessions = [row('e1', 2), row('e2', 1), row('e3', 0, { type: 'exam', score: 1600, clef: 'bass' })]
    const earns = ['first-steps', 'test-subject', 'threes-company', 'apprenticed', 'bass-face']
    fs.writeFileSync(file, JSON.stringify({
      format: 'notewarden-export', version: 1, exportedAt: new Date().toISOString(),
      data: { sessions, noteAttempts: [], achievements: { unlocked: {} }, gameScores: { runs: {} }, progress: {} },
    }))
    expect(await action('Import backup')).toEqual({ text: 'Import complete: 3 new sessions and 0 new note records added.', error: false })
    expect(Object.keys(await store<Record<string, number>>('achievements', 'return JSON.parse(JSON.stringify(s.unlocked))'))).toEqual(
      expect.arrayContaining(earns),
    )
    await new Promise((r) => setTimeout(r, 1000))
    expect(await store('achievements', 'return s.queue.length')).toBe(0)
    expect(await run.page.$('.achievement-toast')).toBeNull()
  })

  it('imports the shapes the format allows: plain-day dates, an empty progress section, ids given twice', async () => {
    const base = {
      mode: 'notes', type: 'train', score: 10, accuracy: 1, notesAnswered: 3, difficulty: 1, durationSecs: 20,
      clef: 'treble', notePool: null, displayMode: null,
    }
    const attempt = { note: 60, clef: 'treble', correct: true, firstTry: true, responseMs: 500, date: '2026-12-10' }
    const fileOf = (sessions: unknown[], noteAttempts: unknown[], sections: Record<string, unknown> = {}) =>
      JSON.stringify({
        format: 'notewarden-export', version: 1, exportedAt: '2026-12-14',
        data: { sessions, noteAttempts, achievements: { unlocked: {} }, gameScores: { runs: {} }, progress: {}, ...sections },
      })
    const cases: [string, string, string, string[]][] = [
      ['plain-day dates', fileOf([{ ...base, id: 'day', date: '2026-12-10' }], [{ ...attempt, id: 'day-a', sessionId: 'day' }]),
        '1 new session and 1 new note record', ['day']],
      ['an empty progress section and runs by day', fileOf([], [], { gameScores: { runs: { blitz: [{ score: 7, peakCombo: 'C', durationSecs: 9, date: '2026-12-09' }] } } }),
        '0 new sessions and 0 new note records', []],
      ['a session and an attempt given twice', fileOf(
        [{ ...base, id: 'twice', date: '2026-12-11T08:00:00Z' }, { ...base, id: 'twice', mode: 'intervals', date: '2026-12-11T09:00:00Z' }],
        [{ ...attempt, id: 'twice-a', sessionId: 'twice' }, { ...attempt, id: 'twice-a', sessionId: 'twice', note: 61 }],
      ), '1 new session and 1 new note record', ['twice']],
    ]
    for (const [name, content, counts, ids] of cases) {
      const before = history().sessions.length
      fs.writeFileSync(file, content)
      expect(await action('Import backup'), name).toEqual({ text: `Import complete: ${counts} added.`, error: false })
      expect(history().sessions.length - before, name).toBe(ids.length)
    }
    expect(sql("SELECT mode FROM sessions WHERE id = 'twice'")).toEqual([{ mode: 'notes' }])
    expect(sql("SELECT note FROM note_attempts WHERE id = 'twice-a'")).toEqual([{ note: 60 }])
    expect(await store('game-scores', 'return s.bestScore("blitz")')).toBe(7)
  })
})
