// The few parts of better-sqlite3 the tests use (the package ships no types).
declare module 'better-sqlite3' {
  interface Statement {
    readonly reader: boolean
    run(...params: unknown[]): { changes: number; lastInsertRowid: number | bigint }
    all(...params: unknown[]): unknown[]
    get(...params: unknown[]): unknown
  }
  class Database {
    constructor(filename?: string, options?: Record<string, unknown>)
    prepare(sql: string): Statement
    exec(sql: string): this
    pragma(source: string, options?: { simple?: boolean }): unknown
    close(): void
  }
  export default Database
}
