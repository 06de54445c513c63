// The local database and progress records, in one import.
export { DB_PATH, SCHEMA_VERSION, Database, MIGRATIONS, addColumnIfMissing, getDb, runMigrations } from './db'
export type { Migration, QueryResult, SqlDriver, SqlValue } from './db'
export { appStateRepository, attemptRepository, cardRepository, rowToSession, sessionRepository } from './repositories'
export type { AttemptRecord, CardMap, CardState, NoteAttempt, SessionRecord, SessionType } from './repositories'
export { STORAGE_WARNING, reportStorageFailure } from './storage-warning'
export * from './scoring'
export * from './active-days'
export {
  AGGREGATES_KEY,
  LEGACY_PROGRESS_KEY,
  SESSION_CACHE_LIMIT,
  migrateLegacySessions,
  readLegacySessions,
  useProgressStore,
} from './progress-store'
export type { ProgressAggregates, SessionResult, SkillScore } from './progress-store'
export * from './settings-store'
export * from './reflection-store'
