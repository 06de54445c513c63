// The four repositories over the local database. Sessions, attempts and app state
// pass every failure to their caller, which decides what to fall back to; the card
// repository never fails outward, so a run can always start with fresh cards.

import { getDb } from './db'
import type { Database, Statements } from './db'
import { reportStorageFailure } from './storage-warning'
import { randomUuid } from '@/base/uuid'

export type SessionType = 'train' | 'exam'

export interface SessionRecord {
  id: string
  mode: string
  type: SessionType
  score: number
  accuracy: number
  notesAnswered: number
  difficulty: number
  durationSecs: number
  /** ISO-8601 UTC with milliseconds; its first 10 characters are the UTC date. */
  date: string
  clef?: string | null
  notePool?: string | null
  displayMode?: string | null
  extendedRange?: boolean
}

/** One answer as a training run logs it. */
export interface NoteAttempt {
  note: number
  clef: string
  correct: boolean
  firstTry: boolean
  responseMs: number
}

/** A `note_attempts` row read back. */
export interface AttemptRecord extends NoteAttempt {
  id: string
  sessionId: string
  date: string
  displayMode?: string
}

export interface CardState {
  /** The MIDI note number (not the row's own id). */
  id: number
  interval: number
  repetitions: number
  easeFactor: number
  nextReview: number
  totalAttempts: number
  totalCorrect: number
}

export type CardMap = Record<number, CardState>

export interface SessionRow {
  id: string
  mode: string
  type: string
  score: number
  accuracy: number
  notes_answered: number
  difficulty: number
  duration_secs: number
  date: string
  clef: string | null
  note_pool: string | null
  display_mode: string | null
  extended_range: number | null
}

interface AttemptRow {
  id: string
  session_id: string
  note: number
  clef: string
  correct: number
  first_try: number
  response_ms: number
  date: string
  display_mode: string | null
}

interface CardRow {
  note: number
  interval_days: number
  repetitions: number
  ease_factor: number
  next_review: number
  total_attempts: number
  total_correct: number
}

export function rowToSession(row: SessionRow): SessionRecord {
  const s: SessionRecord = {
    id: row.id,
    mode: row.mode,
    type: row.type as SessionType,
    score: row.score,
    accuracy: row.accuracy,
    notesAnswered: row.notes_answered,
    difficulty: row.difficulty,
    durationSecs: row.duration_secs,
    date: row.date,
    clef: row.clef ?? null,
    notePool: row.note_pool ?? null,
    displayMode: row.display_mode ?? null,
  }
  if (row.extended_range !== null && row.extended_range !== undefined) s.extendedRange = row.extended_range !== 0
  return s
}

function rowToAttempt(row: AttemptRow): AttemptRecord {
  const a: AttemptRecord = {
    id: row.id,
    sessionId: row.session_id,
    note: row.note,
    clef: row.clef,
    correct: row.correct !== 0,
    firstTry: row.first_try !== 0,
    responseMs: row.response_ms,
    date: row.date,
  }
  if (row.display_mode !== null && row.display_mode !== undefined) a.displayMode = row.display_mode
  return a
}

function extendedRangeValue(v: boolean | undefined): number | null {
  return v === undefined || v === null ? null : v ? 1 : 0
}

/**
 * The session row of a run, on the handle or inside a transaction. With `ignoreExisting` a
 * row whose id is already there is kept as it is (a backup restored twice adds nothing).
 * Resolves to the number of rows added.
 */
export async function insertSessionRow(st: Statements, s: SessionRecord, { ignoreExisting = false } = {}): Promise<number> {
  const r = await st.execute(
    `INSERT${ignoreExisting ? ' OR IGNORE' : ''} INTO sessions ` +
      '(id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date,clef,note_pool,display_mode,extended_range) ' +
      'VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)',
    [
      s.id,
      s.mode,
      s.type,
      s.score,
      s.accuracy,
      s.notesAnswered,
      s.difficulty,
      s.durationSecs,
      s.date,
      s.clef ?? null,
      s.notePool ?? null,
      s.displayMode ?? null,
      extendedRangeValue(s.extendedRange),
    ],
  )
  return r.rowsAffected
}

/**
 * A finished run, its session row and its attempts, in one transaction: a failure or a
 * killed program leaves the whole run or none of it, never a session without its answers.
 */
export async function saveRun(session: SessionRecord, attempts: readonly NoteAttempt[]): Promise<void> {
  const db = await getDb()
  await db.transaction(async (tx) => {
    await insertSessionRow(tx, session)
    await insertAttemptRows(tx, session.id, attempts, session.date, session.displayMode)
  })
}

/** Rewrites the counts of the session row `id`; answers how many rows changed (0 when it is not there). */
export async function updateSessionCounts(
  id: string,
  c: Pick<SessionRecord, 'score' | 'accuracy' | 'notesAnswered' | 'durationSecs'>,
): Promise<number> {
  const db = await getDb()
  const r = await db.execute('UPDATE sessions SET score = ?, accuracy = ?, notes_answered = ?, duration_secs = ? WHERE id = ?', [
    c.score,
    c.accuracy,
    c.notesAnswered,
    c.durationSecs,
    id,
  ])
  return r.rowsAffected
}

export const sessionRepository = {
  async insert(s: SessionRecord): Promise<void> {
    await insertSessionRow(await getDb(), s)
  },

  async findRecent(limit = 200): Promise<SessionRecord[]> {
    return sessionReads.findRecent(await getDb(), limit)
  },

  async findAll(): Promise<SessionRecord[]> {
    const db = await getDb()
    const rows = await db.select<SessionRow>('SELECT * FROM sessions ORDER BY date ASC')
    return rows.map(rowToSession)
  },

  async count(): Promise<number> {
    return sessionReads.count(await getDb())
  },
}

/** The session reads on a given handle (the progress store sends them while the handle opens). */
export const sessionReads = {
  async findRecent(db: Database, limit = 200): Promise<SessionRecord[]> {
    const rows = await db.select<SessionRow>('SELECT * FROM sessions ORDER BY date DESC LIMIT ?', [limit])
    return rows.map(rowToSession)
  },

  async count(db: Database): Promise<number> {
    const rows = await db.select<{ count: number }>('SELECT COUNT(*) as count FROM sessions')
    return Number(rows[0]?.count ?? 0)
  },
}

/** Attempt rows per statement: 9 values each, within the 999 values any SQLite build takes. */
export const ATTEMPT_ROWS_PER_STATEMENT = 100

/**
 * One row per attempt, in order, written ATTEMPT_ROWS_PER_STATEMENT rows to a statement:
 * each statement is one round trip to the host, where one per row made a run's save slow.
 * The first failure stops the loop and is passed on.
 */
async function insertAttemptRows(
  st: Statements,
  sessionId: string,
  attempts: readonly NoteAttempt[],
  date: string,
  displayMode?: string | null,
): Promise<void> {
  for (let from = 0; from < attempts.length; from += ATTEMPT_ROWS_PER_STATEMENT) {
    const chunk = attempts.slice(from, from + ATTEMPT_ROWS_PER_STATEMENT)
    const values: unknown[] = []
    for (const a of chunk)
      values.push(randomUuid(), sessionId, a.note, a.clef, a.correct ? 1 : 0, a.firstTry ? 1 : 0, a.responseMs, date, displayMode ?? null)
    await st.execute(
      'INSERT INTO note_attempts (id,session_id,note,clef,correct,first_try,response_ms,date,display_mode) VALUES ' +
        chunk.map(() => '(?,?,?,?,?,?,?,?,?)').join(','),
      values,
    )
  }
}

export const attemptRepository = {
  /**
   * One row per attempt, in order, written ATTEMPT_ROWS_PER_STATEMENT rows to a statement:
   * each statement is one round trip to the host, where one per row made a run's save slow.
   * A statement writes all of its rows or none; the first failure stops the loop and is
   * passed on, and the rows of the statements before it stay.
   */
  async insertMany(
    sessionId: string,
    attempts: readonly NoteAttempt[],
    date: string,
    displayMode?: string | null,
  ): Promise<void> {
    if (attempts.length === 0) return
    await insertAttemptRows(await getDb(), sessionId, attempts, date, displayMode)
  },

  async findAll(): Promise<AttemptRecord[]> {
    const db = await getDb()
    const rows = await db.select<AttemptRow>('SELECT * FROM note_attempts ORDER BY date ASC')
    return rows.map(rowToAttempt)
  },
}

export const cardRepository = {
  async load(mode: string): Promise<CardMap> {
    try {
      const db = await getDb()
      const rows = await db.select<CardRow>('SELECT * FROM card_states WHERE mode = ?', [mode])
      const cards: CardMap = {}
      for (const r of rows) {
        cards[r.note] = {
          id: r.note,
          interval: r.interval_days,
          repetitions: r.repetitions,
          easeFactor: r.ease_factor,
          nextReview: r.next_review,
          totalAttempts: r.total_attempts,
          totalCorrect: r.total_correct,
        }
      }
      return cards
    } catch {
      reportStorageFailure('cards')
      return {}
    }
  },

  /** Upserts every card; an existing (mode, note) row keeps its id. Never fails outward. */
  async save(mode: string, cards: CardMap): Promise<void> {
    try {
      const db = await getDb()
      const notes = Object.keys(cards)
        .map(Number)
        .sort((a, b) => a - b)
      for (const note of notes) {
        const c = cards[note]
        await db.execute(
          'INSERT INTO card_states (id, mode, note, interval_days, repetitions, ease_factor, next_review, total_attempts, total_correct) ' +
            'VALUES (?,?,?,?,?,?,?,?,?) ' +
            'ON CONFLICT(mode,note) DO UPDATE SET interval_days=excluded.interval_days, repetitions=excluded.repetitions, ' +
            'ease_factor=excluded.ease_factor, next_review=excluded.next_review, total_attempts=excluded.total_attempts, ' +
            'total_correct=excluded.total_correct',
          [randomUuid(), mode, note, c.interval, c.repetitions, c.easeFactor, c.nextReview, c.totalAttempts, c.totalCorrect],
        )
      }
    } catch (e) {
      console.error('[cardRepository] Failed to save card states:', e)
      reportStorageFailure('cards')
    }
  },
}

export const appStateRepository = {
  async get(key: string): Promise<string | null> {
    const db = await getDb()
    const rows = await db.select<{ value: string }>('SELECT value FROM app_state WHERE key = ?', [key])
    return rows.length > 0 ? rows[0].value : null
  },

  async set(key: string, value: string): Promise<void> {
    const db = await getDb()
    await db.execute('INSERT INTO app_state (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value', [
      key,
      value,
    ])
  },

  async remove(key: string): Promise<void> {
    const db = await getDb()
    await db.execute('DELETE FROM app_state WHERE key = ?', [key])
  },
}
