// The host's SQL plug-in: one statement per call, positional "?" values.
// Databases are preloaded by the host ("sqlite:notewarden.db"); the page never loads one.
import { invoke } from './index'

/** A value bound to a "?" mark. Booleans are stored as 1 and 0. */
export type SqlBindValue = string | number | boolean | null

/** A column value as it comes back: INTEGER and REAL as numbers, TEXT as strings, BLOB as bytes. */
export type SqlColumnValue = string | number | null | number[]

/**
 * Runs one statement and answers [rowsAffected, lastInsertId]. rowsAffected counts only
 * the rows this statement changed (0 for an ignored insert). Rejects with SQLite's text.
 */
export function execute(db: string, query: string, values: readonly SqlBindValue[] = []): Promise<[number, number]> {
  return invoke<[number, number]>('plugin:sql|execute', { db, query, values })
}

/** Runs one statement and answers its rows as objects keyed by column name or alias. */
export function select<T = Record<string, SqlColumnValue>>(
  db: string,
  query: string,
  values: readonly SqlBindValue[] = [],
): Promise<T[]> {
  return invoke<T[]>('plugin:sql|select', { db, query, values })
}

/** Closes the named database (every database when none is named); answers whether one was open. */
export function close(db?: string): Promise<boolean> {
  return invoke<boolean>('plugin:sql|close', db === undefined ? {} : { db })
}
