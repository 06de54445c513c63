// Test-only: runs the page's statements against an in-process SQLite, one statement
// per call and asynchronously, as the host's SQL plug-in does. Failures can be
// injected per statement; every statement sent is logged.

import BetterSqlite from 'better-sqlite3'
import type { SqlDriver, SqlValue } from '../sql-driver'

export interface TestDb {
  driver: SqlDriver
  raw: BetterSqlite
  /** Every statement sent, in order. */
  log: string[]
  /** While set, matching statements reject with a plug-in-like error text. */
  failWhen: ((query: string) => boolean) | null
  close(): void
}

export function openTestDb(file = ':memory:', options?: Record<string, unknown>): TestDb {
  const raw = new BetterSqlite(file, options)
  const t: TestDb = {
    raw,
    log: [],
    failWhen: null,
    close: () => raw.close(),
    driver: {
      async execute(query: string, values: SqlValue[]): Promise<[number, number]> {
        await Promise.resolve()
        t.log.push(query)
        if (t.failWhen?.(query)) throw 'disk I/O error'
        try {
          const r = raw.prepare(query).run(values)
          return [r.changes, Number(r.lastInsertRowid)]
        } catch (e) {
          throw e instanceof Error ? e.message : String(e)
        }
      },
      async select<T>(query: string, values: SqlValue[]): Promise<T[]> {
        await Promise.resolve()
        t.log.push(query)
        if (t.failWhen?.(query)) throw 'disk I/O error'
        try {
          const stmt = raw.prepare(query)
          if (!stmt.reader) {
            stmt.run(values)
            return []
          }
          return stmt.all(values) as T[]
        } catch (e) {
          throw e instanceof Error ? e.message : String(e)
        }
      },
    },
  }
  return t
}

/** A driver whose every statement fails, as when the database cannot be used at all. */
export function brokenDriver(): SqlDriver & { calls: number } {
  const d = {
    calls: 0,
    async execute(): Promise<[number, number]> {
      d.calls++
      throw 'unable to open database file'
    },
    async select<T>(): Promise<T[]> {
      d.calls++
      throw 'unable to open database file'
    },
  }
  return d
}
