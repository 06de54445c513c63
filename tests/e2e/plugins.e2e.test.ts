// The sql, opener, fs and dialog plug-ins and the app-data migration, on the real program.
// The test build's dialog answers with NOTEWARDEN_DIALOG_ANSWER and its opener records the
// addresses in NOTEWARDEN_OPENER_LOG instead of starting a browser.
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, type AppRun } from './harness'
import { rejection } from './page-actions'

const DB = 'sqlite:notewarden.db'

describe('plug-ins in the running program', () => {
  let app: AppRun
  let home: string
  let chosen: string
  let openerLog: string

  beforeAll(async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-e2e-'))
    chosen = path.join(home, 'picked', 'notewarden-backup.json')
    fs.mkdirSync(path.dirname(chosen))
    openerLog = path.join(home, 'opened.txt')
    app = await launchApp({ home, env: { NOTEWARDEN_DIALOG_ANSWER: chosen, NOTEWARDEN_OPENER_LOG: openerLog } })
  })
  afterAll(async () => {
    await app?.stop()
  })

  const sql = <T>(command: 'execute' | 'select', query: string, values: unknown[] = []) =>
    app.invoke<T>(`plugin:sql|${command}`, { db: DB, query, values })

  it('sql: the preloaded database round-trips every type exactly', async () => {
    expect(fs.existsSync(path.join(app.configDir, 'notewarden.db'))).toBe(true)
    await sql('execute', 'CREATE TABLE e2e_types (id TEXT PRIMARY KEY, n INTEGER, r REAL, t TEXT, z TEXT, b BLOB)')
    const rows: unknown[][] = [
      ['a', 9007199254740991, 0.1, 'Ünïcødé ♯ 🎹 "quoted" \\ back\nline', null],
      ['b', -42, -1.5e-7, '', null],
      ['c', 0, 2.5, 'x', 'not null'],
    ]
    for (const [i, r] of rows.entries())
      expect(await sql('execute', 'INSERT INTO e2e_types (id, n, r, t, z) VALUES (?, ?, ?, ?, ?)', r)).toEqual([1, i + 1])
    await sql('execute', "UPDATE e2e_types SET b = x'00ff7f' WHERE id = 'c'")
    const got = await sql<Record<string, unknown>[]>('select', 'SELECT * FROM e2e_types ORDER BY id')
    expect(got).toEqual([
      { id: 'a', n: 9007199254740991, r: 0.1, t: 'Ünïcødé ♯ 🎹 "quoted" \\ back\nline', z: null, b: null },
      { id: 'b', n: -42, r: -1.5e-7, t: '', z: null, b: null },
      { id: 'c', n: 0, r: 2.5, t: 'x', z: 'not null', b: [0, 255, 127] },
    ])
    expect(await sql('select', 'SELECT count(*) AS count, 1.0 AS one FROM e2e_types WHERE n > ?', [-100])).toEqual([
      { count: 3, one: 1 },
    ])
  })

  it('sql: an ignored insert reports 0 rows; failures carry SQLite’s text', async () => {
    await sql('execute', 'CREATE TABLE e2e_ignore (id TEXT PRIMARY KEY)')
    expect((await sql<number[]>('execute', 'INSERT OR IGNORE INTO e2e_ignore VALUES (?)', ['x']))[0]).toBe(1)
    expect((await sql<number[]>('execute', 'INSERT OR IGNORE INTO e2e_ignore VALUES (?)', ['x']))[0]).toBe(0)
    expect(await rejection(sql('select', 'SELECT * FROM nope'))).toBe('no such table: nope')
    expect(await rejection(sql('execute', 'INSERT INTO e2e_ignore VALUES (?)', ['x']))).toBe(
      'UNIQUE constraint failed: e2e_ignore.id',
    )
    // Two statements in one call are refused as a whole: nothing of either runs.
    expect(
      await rejection(sql('execute', "INSERT INTO e2e_ignore VALUES ('y'); INSERT INTO e2e_ignore VALUES ('z')")),
    ).toBe('only one SQL statement per call is allowed')
    expect(await sql('select', 'SELECT id FROM e2e_ignore ORDER BY id')).toEqual([{ id: 'x' }])
    // The page cannot load another database.
    await expect(app.invoke('plugin:sql|load', { db: 'sqlite:other.db' })).rejects.toBeTypeOf('string')
    expect(await rejection(app.invoke('plugin:sql|select', { db: 'sqlite:other.db', query: 'SELECT 1', values: [] }))).toBe(
      'sqlite:other.db not loaded',
    )
  })

  it('opener: opens addresses inside its scope and refuses every other one', async () => {
    const allowed = [
      'https://studios.example/notewarden',
      'https://www.studios.example/help?x=1',
      'https://github.com/notewarden',
      'https://creativecommons.org/licenses/by/3.0/',
    ]
    const refused = [
      'http://studios.example/',
      'mailto:support@studios.example',
      'https://example.org/',
      'https://studios.example.evil.test/',
      'https://evilstudios.example/',
      'https://studios.example@evil.test/',
      'https://user:pw@studios.example/',
      'file:///etc/passwd',
    ]
    for (const url of allowed) await app.invoke('plugin:opener|open_url', { url })
    for (const url of refused) expect(await rejection(app.invoke('plugin:opener|open_url', { url }))).toMatch(/not allowed/)
    expect(fs.readFileSync(openerLog, 'utf8')).toBe(allowed.map((u) => u + '\n').join(''))
  })

  it('fs: a path chosen in a dialog can be written and read back; any other path is refused', async () => {
    const other = path.join(home, 'other.json')
    fs.writeFileSync(other, 'untouched')
    // Nothing has been chosen yet.
    expect(await rejection(app.invoke('plugin:fs|write_text_file', { path: chosen, contents: 'x' }))).toMatch(
      /not chosen in a file dialog/,
    )
    const filters = [{ name: 'Notewarden backup', extensions: ['json'] }]
    const saved = await app.invoke<string>('plugin:dialog|save', { defaultPath: 'notewarden-backup.json', filters })
    expect(saved).toBe(chosen)
    const text = JSON.stringify({ format: 'notewarden-export', version: 1, note: 'é ♯' }, null, 2)
    expect(await app.invoke('plugin:fs|write_text_file', { path: saved, contents: text })).toBeNull()
    expect(fs.readFileSync(chosen, 'utf8')).toBe(text)
    expect(await app.invoke('plugin:fs|read_text_file', { path: saved })).toBe(text)
    expect(await app.invoke('plugin:dialog|open', { filters })).toBe(chosen)

    for (const p of [other, '/etc/passwd', path.join(home, 'picked'), 'notewarden-backup.json']) {
      expect(await rejection(app.invoke('plugin:fs|read_text_file', { path: p }))).toMatch(/not chosen in a file dialog/)
      expect(await rejection(app.invoke('plugin:fs|write_text_file', { path: p, contents: 'x' }))).toMatch(
        /not chosen in a file dialog/,
      )
    }
    expect(fs.readFileSync(other, 'utf8')).toBe('untouched')
    // Other file commands are not granted at all.
    await expect(app.invoke('plugin:fs|read_file', { path: chosen })).rejects.toBeTypeOf('string')
    await expect(app.invoke('plugin:fs|remove', { path: chosen })).rejects.toBeTypeOf('string')
    expect(fs.existsSync(chosen)).toBe(true)
  })
})

describe('app-data migration', () => {
  it('moves the former identifier’s folder with its database before the database opens', async () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-e2e-'))
    const former = path.join(home, '.config', 'example.works.notewarden')
    fs.mkdirSync(former, { recursive: true })
    // A database made by an earlier release, with one session in it.
    const { default: Database } = await import('better-sqlite3')
    const old = new Database(path.join(former, 'notewarden.db'))
    old.exec("CREATE TABLE sessions (id TEXT PRIMARY KEY, mode TEXT NOT NULL); INSERT INTO sessions VALUES ('s1', 'notes')")
    old.close()

    const app = await launchApp({ home })
    try {
      expect(fs.existsSync(former)).toBe(false)
      expect(
        await app.invoke('plugin:sql|select', { db: DB, query: 'SELECT id, mode FROM sessions', values: [] }),
      ).toEqual([{ id: 's1', mode: 'notes' }])
    } finally {
      await app.stop()
    }
  })

  it('logs one warning when the move fails, and starts anyway', async (ctx) => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-e2e-'))
    const former = path.join(home, '.config', 'example.works.notewarden')
    fs.mkdirSync(former, { recursive: true })
    fs.writeFileSync(path.join(former, 'notewarden.db'), '')
    // An immutable folder cannot be renamed, not even by root.
    if (spawnSync('chattr', ['+i', former]).status !== 0) ctx.skip()
    try {
      const app = await launchApp({ home })
      try {
        expect(await app.invoke('plugin:sql|select', { db: DB, query: 'SELECT 1 AS one', values: [] })).toEqual([{ one: 1 }])
      } finally {
        await app.stop()
      }
      const records = fs
        .readFileSync(path.join(home, '.local', 'share', 'example.studios.notewarden', 'logs', 'notewarden.log'), 'utf8')
        .split('\n')
        .filter((l) => l.includes('[notewarden_app_lib]'))
      expect(records).toHaveLength(1)
      expect(records[0]).toMatch(/^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[notewarden_app_lib\]\[WARN\] /)
      expect(records[0].slice(records[0].indexOf('] ') + 2)).toBe(
        `app-data migration from "${former}" failed: Operation not permitted (os error 1)`,
      )
      expect(fs.existsSync(former)).toBe(true)
    } finally {
      spawnSync('chattr', ['-i', former])
    }
  })
})
