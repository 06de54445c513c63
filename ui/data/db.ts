// The one shared handle on the local database. The host opens the file at start-up;
// the page only addresses it by its connection string, brings the schema up to date
// once per run, and sends every statement through the SQL plug-in's commands.

import { hostSqlDriver } from './sql-driver'
import type { SqlDriver, SqlValue } from './sql-driver'

export type { SqlDriver, SqlValue } from './sql-driver'

export const DB_PATH = 'sqlite:notewarden.db'
export const SCHEMA_VERSION = 5

export interface QueryResult {
  rowsAffected: number
  lastInsertId: number
}

// Bound values travel as JSON: booleans become 0/1 and a missing value NULL, so the
// page never depends on how the other side would coerce them.
function bindable(values: readonly unknown[]): SqlValue[] {
  return values.map((v) => {
    if (v === undefined || v === null) return null
    if (typeof v === 'boolean') return v ? 1 : 0
    if (typeof v === 'number' || typeof v === 'string') return v
    return String(v)
  })
}

/** What runs statements: the handle itself, or a transaction on it. */
export interface Statements {
  execute(query: string, values?: readonly unknown[]): Promise<QueryResult>
  select<T = Record<string, unknown>>(query: string, values?: readonly unknown[]): Promise<T[]>
}

export class Database implements Statements {
  /** Set while a transaction runs: other writes wait for it, so none lands inside it. */
  private held: Promise<void> | null = null

  constructor(
    readonly path: string,
    private readonly driver: SqlDriver,
  ) {}

  // With no transaction running a statement is sent at once, synchronously, so that
  // statements of this handle keep the order in which they were issued.
  async execute(query: string, values: readonly unknown[] = []): Promise<QueryResult> {
    while (this.held) await this.held
    return this.send(query, values)
  }

  // Reads are not held back: a transaction waiting for a database locked elsewhere must
  // not stall every screen's reads behind it, and a read changes nothing it could break.
  select<T = Record<string, unknown>>(query: string, values: readonly unknown[] = []): Promise<T[]> {
    return this.driver.select<T>(query, bindable(values))
  }

  private async send(query: string, values: readonly unknown[]): Promise<QueryResult> {
    const [rowsAffected, lastInsertId] = await this.driver.execute(query, bindable(values))
    return { rowsAffected, lastInsertId }
  }

  /**
   * Runs `work` in one transaction: all of its writes go in, or none. The host keeps one
   * connection per database, so the transaction spans separate statements; every other
   * write sent on this handle meanwhile waits until it has ended.
   */
  async transaction<T>(work: (tx: Statements) => Promise<T>): Promise<T> {
    while (this.held) await this.held
    let release!: () => void
    this.held = new Promise<void>((r) => (release = r))
    const tx: Statements = {
      execute: (query, values = []) => this.send(query, values),
      select: <R,>(query: string, values: readonly unknown[] = []) => this.driver.select<R>(query, bindable(values)),
    }
    try {
      // IMMEDIATE takes the write lock first: a database locked elsewhere fails here,
      // before anything is written, rather than half-way.
      await tx.execute('BEGIN IMMEDIATE')
      try {
        const result = await work(tx)
        await tx.execute('COMMIT')
        return result
      } catch (e) {
        await tx.execute('ROLLBACK').catch(() => {
          /* SQLite may already have rolled back on its own */
        })
        throw e
      }
    } finally {
      this.held = null
      release()
    }
  }
}

// ---- schema ----

export interface Migration {
  version: number
  up(db: Database): Promise<void>
}

/** Adds a column unless the table already has it. Names are fixed texts of the steps. */
export async function addColumnIfMissing(db: Database, table: string, column: string, type: string): Promise<void> {
  const cols = await db.select<{ name: string }>(`PRAGMA table_info(${table})`)
  if (cols.some((c) => c.name === column)) return
  await db.execute(`ALTER TABLE ${table} ADD COLUMN ${column} ${type}`)
}

// Every statement of a step is safe to run twice: a step that failed half-way is
// simply run again at the next opening.
export const MIGRATIONS: readonly Migration[] = [
  {
    version: 1,
    async up(db) {
      await db.execute(`CREATE TABLE IF NOT EXISTS sessions (
        id TEXT PRIMARY KEY,
        mode TEXT NOT NULL,
        type TEXT NOT NULL,
        score INTEGER NOT NULL DEFAULT 0,
        accuracy REAL NOT NULL DEFAULT 0,
        notes_answered INTEGER NOT NULL DEFAULT 0,
        difficulty REAL NOT NULL DEFAULT 1,
        duration_secs INTEGER NOT NULL DEFAULT 0,
        date TEXT NOT NULL,
        clef TEXT,
        note_pool TEXT,
        display_mode TEXT,
        extended_range INTEGER
      )`)
      await db.execute(`CREATE TABLE IF NOT EXISTS note_attempts (
        id TEXT PRIMARY KEY,
        session_id TEXT NOT NULL,
        note INTEGER NOT NULL,
        clef TEXT NOT NULL,
        correct INTEGER NOT NULL DEFAULT 1,
        first_try INTEGER NOT NULL DEFAULT 1,
        response_ms INTEGER NOT NULL DEFAULT 0,
        date TEXT NOT NULL
      )`)
      await db.execute(`CREATE TABLE IF NOT EXISTS card_states (
        id TEXT PRIMARY KEY,
        mode TEXT NOT NULL,
        note INTEGER NOT NULL,
        interval_days INTEGER NOT NULL DEFAULT 1,
        repetitions INTEGER NOT NULL DEFAULT 0,
        ease_factor REAL NOT NULL DEFAULT 2.5,
        next_review INTEGER NOT NULL DEFAULT 0,
        total_attempts INTEGER NOT NULL DEFAULT 0,
        total_correct INTEGER NOT NULL DEFAULT 0,
        UNIQUE(mode, note)
      )`)
      await db.execute('CREATE INDEX IF NOT EXISTS idx_sessions_mode ON sessions(mode)')
      await db.execute('CREATE INDEX IF NOT EXISTS idx_sessions_date ON sessions(date)')
      await db.execute('CREATE INDEX IF NOT EXISTS idx_attempts_session ON note_attempts(session_id)')
      await db.execute('CREATE INDEX IF NOT EXISTS idx_attempts_note   ON note_attempts(note)')
      await db.execute('CREATE INDEX IF NOT EXISTS idx_cards_mode_note ON card_states(mode, note)')
    },
  },
  {
    version: 2,
    async up(db) {
      await addColumnIfMissing(db, 'note_attempts', 'display_mode', 'TEXT')
    },
  },
  {
    version: 3,
    async up(db) {
      // Databases of older releases at version 1 or 2 may lack the configuration columns.
      await addColumnIfMissing(db, 'sessions', 'clef', 'TEXT')
      await addColumnIfMissing(db, 'sessions', 'note_pool', 'TEXT')
      await addColumnIfMissing(db, 'sessions', 'display_mode', 'TEXT')
      await addColumnIfMissing(db, 'sessions', 'extended_range', 'INTEGER')
      await addColumnIfMissing(db, 'note_attempts', 'display_mode', 'TEXT')
    },
  },
  {
    version: 4,
    async up(db) {
      await db.execute('CREATE TABLE IF NOT EXISTS app_state (key TEXT PRIMARY KEY, value TEXT NOT NULL)')
    },
  },
  {
    version: 5,
    async up(db) {
      // For the analytics: per-note statistics read only an index (the first without a
      // mode filter, the second with one, a session at a time); the recall figures find the
      // attempts of the last 90 days by date and each one's previous sighting of the same
      // note, clef and display.
      await db.execute(
        'CREATE INDEX IF NOT EXISTS idx_attempts_note_stats ON note_attempts(note, display_mode, session_id, correct, response_ms)',
      )
      await db.execute(
        'CREATE INDEX IF NOT EXISTS idx_attempts_session_stats ON note_attempts(session_id, display_mode, note, correct, response_ms)',
      )
      await db.execute(
        'CREATE INDEX IF NOT EXISTS idx_attempts_date ON note_attempts(date, note, clef, display_mode, session_id, first_try)',
      )
      await db.execute(
        'CREATE INDEX IF NOT EXISTS idx_attempts_recall ON note_attempts(note, clef, display_mode, date, session_id)',
      )
    },
  },
]

/**
 * Runs every step above the stored version, writing the version after each one.
 * Answers how many steps ran.
 */
export async function runMigrations(db: Database): Promise<number> {
  const rows = await db.select<{ user_version?: unknown }>('PRAGMA user_version')
  const stored = Number(rows[0]?.user_version ?? 0)
  const current = Number.isFinite(stored) ? stored : 0
  openedVersion = current
  let ran = 0
  for (const step of MIGRATIONS) {
    if (step.version <= current) continue
    await step.up(db)
    await db.execute(`PRAGMA user_version = ${step.version}`)
    ran++
  }
  return ran
}

/** The newest schema this program knows. */
export const LATEST_SCHEMA_VERSION = Math.max(...MIGRATIONS.map((m) => m.version))

/** The version the database had when it was last opened this run (0 before). */
let openedVersion = 0

/**
 * Whether the database was written by a newer release of the program: this one uses it
 * as it is, but its writes may be refused by columns this release does not know.
 */
export function databaseIsNewer(): boolean {
  return openedVersion > LATEST_SCHEMA_VERSION
}

// ---- the shared handle ----

interface Opening {
  db: Database
  ready: Promise<Database>
  /** Resolves true when the opening changed nothing in the schema. */
  unchanged: Promise<boolean>
  done: boolean
}

let driverOverride: SqlDriver | null = null
let opening: Opening | null = null

function open(): Opening {
  if (opening) return opening
  const db = new Database(DB_PATH, driverOverride ?? hostSqlDriver(DB_PATH))
  const steps = runMigrations(db)
  const o: Opening = { db, ready: steps.then(() => db), unchanged: steps.then((n) => n === 0), done: false }
  opening = o
  steps.then(
    () => {
      o.done = true
    },
    () => {
      if (opening === o) opening = null
    },
  )
  o.unchanged.catch(() => {}) // the failure reaches callers through `ready`
  return o
}

/** The shared, migrated handle. A failed opening is forgotten, so the next call retries. */
export function getDb(): Promise<Database> {
  return open().ready
}

/**
 * The shared handle for reads sent before its opening has finished, so that they travel
 * together with the opening's own first statement instead of after its answer. The
 * statements of one handle run in the order they are sent, so such reads run before any
 * migration step. `valid` resolves true when they therefore see the schema as `getDb`
 * leaves it (the opening had finished, or found the schema current and changed nothing),
 * false when the reads must be sent again; it rejects as `getDb` does.
 */
export function getDbForEarlyReads(): { db: Database; valid: Promise<boolean> } {
  const o = open()
  return { db: o.db, valid: o.done ? Promise.resolve(true) : o.ready.then(() => o.unchanged) }
}

/** Tests run the same statements against another SQLite; this also forgets the handle. */
export function setSqlDriverForTesting(driver: SqlDriver | null): void {
  driverOverride = driver
  opening = null
  openedVersion = 0
}
