// What the database handle needs of SQLite: one statement at a time, with positional
// values. The program sends it to the host's SQL plug-in; tests hand the very same
// statements to an in-process SQLite.

import * as hostSql from '@/host/sql'

export type SqlValue = string | number | null

export interface SqlDriver {
  /** Answers [rowsAffected, lastInsertId]. */
  execute(query: string, values: SqlValue[]): Promise<[number, number]>
  select<T>(query: string, values: SqlValue[]): Promise<T[]>
}

export function hostSqlDriver(db: string): SqlDriver {
  return {
    execute: (query, values) => hostSql.execute(db, query, values),
    select: <T>(query: string, values: SqlValue[]) => hostSql.select<T>(db, query, values),
  }
}
