// Backup export and import. A backup file is outside input: every field is checked for
// type and range before anything is written (the store sections by the same checks as a
// cloud copy), a file with any fault is refused whole, and rows go into the database with
// bound values only. Import only adds: history rows whose id is new (of two rows with one
// id, the first), and the store sections merged by the sync merge.

import { getDb } from '@/data/db'
import { readLegacySessions, useProgressStore } from '@/data/progress-store'
import { queuePendingRun } from '@/data/pending-runs'
import { attemptRepository, insertSessionRow, sessionRepository } from '@/data/repositories'
import type { AttemptRecord, SessionRecord } from '@/data/repositories'
import { open, save, type DialogFilter } from '@/host/dialog'
import { readTextFile, writeTextFile } from '@/host/fs'
import { useAchievementsStore } from '@/records/achievements-store'
import type { GameRun } from '@/records/game-scores-store'
import { clock } from '@/base/clock'
import { markDirty } from '@/data/change-stamps'
import { isObject } from '@/data/stored-json'
import {
  MAX_MAGNITUDE,
  MAX_TEXT,
  checkAchievements,
  checkGameScores,
  checkProgress,
  isDate,
  isNumberIn,
  isText,
  type AchievementsData,
  type ProgressData,
} from '@/sync/section-check'
import { applySnapshot, assembleSnapshot, localReset, mergeSnapshots, resetFields, type SyncSnapshot } from '@/sync/snapshot'

export { readLegacySessions }
export type { GameRun }

export const BACKUP_FORMAT = 'notewarden-export'
export const BACKUP_VERSION = 1
export const BACKUP_FILTERS: DialogFilter[] = [{ name: 'Notewarden backup', extensions: ['json'] }]

/** Files above this are refused before parsing (about 150,000 note records). */
export const MAX_BACKUP_BYTES = 40 * 1024 * 1024
export const TOO_LARGE_REASON = 'the file is too large (over 40 MB)'

export interface BackupData {
  sessions: SessionRecord[]
  noteAttempts: AttemptRecord[]
  achievements: AchievementsData
  gameScores: { runs: Record<string, GameRun[]> }
  progress: ProgressData
}

export interface BackupDocument {
  format: typeof BACKUP_FORMAT
  version: typeof BACKUP_VERSION
  exportedAt: string
  data: BackupData
}

export interface BackupSummary {
  sessionsAdded: number
  attemptsAdded: number
  historyDurable: boolean
}

export type ExportResult = { status: 'cancelled' } | { status: 'saved'; path: string }
export type ImportResult =
  | { status: 'cancelled' }
  | { status: 'invalid'; reason: string }
  | { status: 'imported'; summary: BackupSummary }
export type ValidationResult = { ok: true; doc: BackupDocument } | { ok: false; reason: string }

/**
 * The file's three store sections as a snapshot, stamped with the moment of the import and
 * carrying this device's last reset: the import is the newest change of those sections, so a
 * reset made before it does not clear what the player chose to restore.
 */
export function backupToSnapshot(data: Pick<BackupData, 'achievements' | 'gameScores' | 'progress'>): SyncSnapshot {
  const at = clock.now()
  return {
    ...resetFields(localReset()),
    stores: {
      achievements: { data: data.achievements, updated_at: at },
      'game-scores': { data: { runs: data.gameScores.runs }, updated_at: at },
      progress: { data: data.progress, updated_at: at },
    },
  }
}

// ---- export ----

export async function buildBackup(): Promise<BackupDocument> {
  let sessions: SessionRecord[]
  let noteAttempts: AttemptRecord[]
  try {
    sessions = await sessionRepository.findAll()
    noteAttempts = await attemptRepository.findAll()
  } catch {
    sessions = readLegacySessions()
    noteAttempts = []
  }
  const { stores } = assembleSnapshot()
  const games = stores['game-scores'].data as { runs: Record<string, GameRun[]> }
  return {
    format: BACKUP_FORMAT,
    version: BACKUP_VERSION,
    exportedAt: new Date(clock.now()).toISOString(),
    data: {
      sessions,
      noteAttempts,
      achievements: stores.achievements.data as AchievementsData,
      gameScores: { runs: games.runs },
      progress: stores.progress.data as ProgressData,
    },
  }
}

export async function exportBackup(): Promise<ExportResult> {
  const doc = await buildBackup()
  const path = await save({ defaultPath: `notewarden-backup-${doc.exportedAt.slice(0, 10)}.json`, filters: BACKUP_FILTERS })
  if (!path) return { status: 'cancelled' }
  await writeTextFile(path, JSON.stringify(doc, null, 2))
  return { status: 'saved', path }
}

// ---- validation ----

const MAX_POOL_TEXT = 16_384

function isOptionalText(v: unknown, max = MAX_TEXT): boolean {
  return v === undefined || v === null || (typeof v === 'string' && v.length <= max)
}

export function isBackupSessionRow(v: unknown): boolean {
  if (!isObject(v)) return false
  return (
    isText(v.id) &&
    isText(v.mode) &&
    isDate(v.date) &&
    (v.type === 'train' || v.type === 'exam') &&
    isNumberIn(v.score, -MAX_MAGNITUDE, MAX_MAGNITUDE) &&
    isNumberIn(v.accuracy, 0, MAX_MAGNITUDE) &&
    isNumberIn(v.notesAnswered, 0, MAX_MAGNITUDE) &&
    isNumberIn(v.difficulty, -MAX_MAGNITUDE, MAX_MAGNITUDE) &&
    isNumberIn(v.durationSecs, 0, MAX_MAGNITUDE) &&
    isOptionalText(v.clef) &&
    isOptionalText(v.notePool, MAX_POOL_TEXT) &&
    isOptionalText(v.displayMode) &&
    (v.extendedRange === undefined || v.extendedRange === null || typeof v.extendedRange === 'boolean')
  )
}

export function isBackupAttemptRow(v: unknown): boolean {
  if (!isObject(v)) return false
  return (
    isText(v.id) &&
    isText(v.sessionId) &&
    isText(v.clef) &&
    isDate(v.date) &&
    Number.isInteger(v.note) &&
    isNumberIn(v.note, 0, 127) &&
    isNumberIn(v.responseMs, 0, MAX_MAGNITUDE) &&
    typeof v.correct === 'boolean' &&
    typeof v.firstTry === 'boolean' &&
    isOptionalText(v.displayMode)
  )
}

export function validateBackup(value: unknown): ValidationResult {
  const fail = (reason: string): ValidationResult => ({ ok: false, reason })
  if (!isObject(value)) return fail('not a JSON object')
  if (value.format !== BACKUP_FORMAT) return fail('not a Notewarden backup file')
  if (value.version !== BACKUP_VERSION) return fail(`unsupported backup version (${versionText(value.version)})`)
  const data = value.data
  if (!isObject(data)) return fail('backup has no data section')
  if (!Array.isArray(data.sessions)) return fail('sessions is not a list')
  if (!Array.isArray(data.noteAttempts)) return fail('noteAttempts is not a list')
  if (!data.sessions.every(isBackupSessionRow)) return fail('a session row is malformed')
  if (!data.noteAttempts.every(isBackupAttemptRow)) return fail('a note attempt row is malformed')
  const achievements = checkAchievements(data.achievements)
  if (achievements.faults.length > 0) return fail('achievements section is malformed')
  const gameScores = checkGameScores(data.gameScores)
  if (gameScores.faults.length > 0) return fail('game scores section is malformed')
  const progress = checkProgress(data.progress)
  if (progress.faults.length > 0) return fail('progress section is malformed')
  return {
    ok: true,
    doc: {
      format: BACKUP_FORMAT,
      version: BACKUP_VERSION,
      exportedAt: typeof value.exportedAt === 'string' ? value.exportedAt : '',
      data: {
        sessions: data.sessions as SessionRecord[],
        noteAttempts: data.noteAttempts as AttemptRecord[],
        achievements: achievements.value,
        gameScores: gameScores.value,
        progress: progress.value,
      },
    },
  }
}

// The reason quotes the value; a long or odd one is cut so the message stays a line.
function versionText(v: unknown): string {
  let text: string
  try {
    text = typeof v === 'object' && v !== null ? JSON.stringify(v) : String(v)
  } catch {
    text = '?'
  }
  return text.length > 20 ? `${text.slice(0, 20)}…` : text
}

// ---- import ----

/** Only the fields the document defines are kept; anything else in a row is dropped. */
function sessionOf(r: SessionRecord): SessionRecord {
  const s: SessionRecord = {
    id: r.id,
    mode: r.mode,
    type: r.type,
    score: r.score,
    accuracy: r.accuracy,
    notesAnswered: r.notesAnswered,
    difficulty: r.difficulty,
    durationSecs: r.durationSecs,
    date: r.date,
    clef: r.clef ?? null,
    notePool: r.notePool ?? null,
    displayMode: r.displayMode ?? null,
  }
  if (typeof r.extendedRange === 'boolean') s.extendedRange = r.extendedRange
  return s
}

export async function restoreHistoryToDb(data: BackupData): Promise<{ sessionsAdded: number; attemptsAdded: number }> {
  const db = await getDb()
  let sessionsAdded = 0
  let attemptsAdded = 0
  for (const s of data.sessions) {
    sessionsAdded += await insertSessionRow(db, s, { ignoreExisting: true })
  }
  for (const a of data.noteAttempts) {
    const r = await db.execute(
      'INSERT OR IGNORE INTO note_attempts (id,session_id,note,clef,correct,first_try,response_ms,date,display_mode) ' +
        'VALUES (?,?,?,?,?,?,?,?,?)',
      [a.id, a.sessionId, a.note, a.clef, a.correct ? 1 : 0, a.firstTry ? 1 : 0, a.responseMs, a.date, a.displayMode ?? null],
    )
    attemptsAdded += r.rowsAffected
  }
  return { sessionsAdded, attemptsAdded }
}

/**
 * Used only when the database refused the history: the sessions join the copy of runs waiting
 * for the database (attempts are not kept there, so a later import cannot write them twice),
 * which goes in at the next start or the next save that works.
 */
export function restoreHistoryToLocal(data: BackupData): { sessionsAdded: number; attemptsAdded: 0 } {
  const ids = new Set(readLegacySessions().map((s) => s.id))
  let sessionsAdded = 0
  for (const s of data.sessions) {
    if (ids.has(s.id)) continue
    ids.add(s.id)
    if (queuePendingRun(sessionOf(s), [])) sessionsAdded++
  }
  return { sessionsAdded, attemptsAdded: 0 }
}

/** Applies a document that passed `validateBackup`. */
export async function importBackupDocument(doc: BackupDocument): Promise<BackupSummary> {
  let counts: { sessionsAdded: number; attemptsAdded: number }
  let historyDurable = true
  try {
    counts = await restoreHistoryToDb(doc.data)
  } catch {
    counts = restoreHistoryToLocal(doc.data)
    historyDurable = false
  }
  await applySnapshot(mergeSnapshots(assembleSnapshot(), backupToSnapshot(doc.data)))
  markDirty('achievements')
  markDirty('game-scores')
  markDirty('progress')
  await useProgressStore().init()
  useAchievementsStore().refresh({ silent: true })
  return { ...counts, historyDurable }
}

/** Whether the text takes more than `limit` bytes in UTF-8, counting only as far as needed. */
export function exceedsUtf8Bytes(text: string, limit: number): boolean {
  if (text.length > limit) return true
  if (text.length * 3 <= limit) return false
  let n = 0
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (c < 0x80) n += 1
    else if (c < 0x800) n += 2
    else if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length) {
      n += 4
      i++
    } else n += 3
    if (n > limit) return true
  }
  return false
}

export async function importBackup(): Promise<ImportResult> {
  const path = await open({ filters: BACKUP_FILTERS })
  if (!path) return { status: 'cancelled' }
  const text = await readTextFile(path)
  if (exceedsUtf8Bytes(text, MAX_BACKUP_BYTES)) return { status: 'invalid', reason: TOO_LARGE_REASON }
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return { status: 'invalid', reason: 'not a JSON file' }
  }
  const checked = validateBackup(value)
  if (!checked.ok) return { status: 'invalid', reason: checked.reason }
  return { status: 'imported', summary: await importBackupDocument(checked.doc) }
}
