// The SQL plug-in, page side: statements against a database the host has opened.
import { invoke } from './index'

export type SqlValue = string | number | null

/** Runs one statement; answers [rowsAffected, lastInsertId]. */
export function execute(db: string, query: string, values: readonly SqlValue[] = []): Promise<[number, number]> {
  return invoke<[number, number]>('plugin:sql|execute', { db, query, values })
}

/** Runs one statement; answers its rows keyed by column name or alias. */
export function select<T = Record<string, unknown>>(db: string, query: string, values: readonly SqlValue[] = []): Promise<T[]> {
  return invoke<T[]>('plugin:sql|select', { db, query, values })
}

export function close(db?: string): Promise<boolean> {
  return invoke<boolean>('plugin:sql|close', db === undefined ? {} : { db })
}
