// Backup export and import. A backup file is outside input: every field is checked for
// type and range before anything is written, a file with any fault is refused whole,
// and rows go into the database with bound values only. Import only adds: history rows
// whose id is new, and the store sections merged by the sync rules.

import { getDb } from '@/data/db'
import { readLegacySessions, useProgressStore } from '@/data/progress-store'
import { queuePendingRun } from '@/data/pending-runs'
import type { ProgressAggregates } from '@/data/progress-store'
import { attemptRepository, insertSessionRow, sessionRepository } from '@/data/repositories'
import type { AttemptRecord, SessionRecord } from '@/data/repositories'
import { open, save, type DialogFilter } from '@/host/dialog'
import { readTextFile, writeTextFile } from '@/host/fs'
import { useAchievementsStore } from '@/screens/Progress/achievements-store'
import { useGameScoresStore, type GameRun } from '@/screens/Progress/game-scores-store'
import { clock } from '@/shell/clock'
import { COMBO_RANKS } from '@/shell/constants'
import { markDirty } from '@/sync/change-stamps'

export { readLegacySessions }
export type { GameRun }

export const BACKUP_FORMAT = 'notewarden-export'
export const BACKUP_VERSION = 1
export const BACKUP_FILTERS: DialogFilter[] = [{ name: 'Notewarden backup', extensions: ['json'] }]
export const TRAVEL_LAPS_KEY = 'notewarden:travelLaps'

/** Files above this are refused before parsing (about 150,000 note records). */
export const MAX_BACKUP_BYTES = 40 * 1024 * 1024
export const TOO_LARGE_REASON = 'the file is too large (over 40 MB)'

export interface BackupData {
  sessions: SessionRecord[]
  noteAttempts: AttemptRecord[]
  achievements: { unlocked: Record<string, number>; travelLaps: number }
  gameScores: { runs: Record<string, GameRun[]> }
  progress: ProgressAggregates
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

// ---- the three store sections (the same data a sync upload carries) ----

function readTravelLaps(): number {
  try {
    const n = Number.parseInt(localStorage.getItem(TRAVEL_LAPS_KEY) ?? '', 10)
    return Number.isFinite(n) ? n : 0
  } catch {
    return 0
  }
}

function assembleSections(): Pick<BackupData, 'achievements' | 'gameScores' | 'progress'> {
  const achievements = useAchievementsStore()
  const progress = useProgressStore()
  return {
    achievements: { unlocked: { ...achievements.unlocked }, travelLaps: readTravelLaps() },
    gameScores: { runs: JSON.parse(JSON.stringify(useGameScoresStore().runs)) as Record<string, GameRun[]> },
    progress: {
      personalBests: { ...progress.personalBests },
      skillBests: { ...progress.skillBests },
      longestStreak: progress.longestStreak,
      totalSessions: progress.totalSessions,
      totalNotes: progress.totalNotes,
      totalPracticeSecs: progress.totalPracticeSecs,
    },
  }
}

function maxMerge(a: Record<string, number>, b: Record<string, number>): Record<string, number> {
  const out: Record<string, number> = { ...a }
  for (const [k, v] of Object.entries(b)) out[k] = Math.max(out[k] ?? 0, v)
  return out
}

const RUNS_KEPT = 20

/** Union without duplicates (same date, score, rank and duration), best first, 20 kept. */
export function mergeGameRuns(local: readonly GameRun[], other: readonly GameRun[]): GameRun[] {
  const byKey = new Map<string, GameRun>()
  for (const r of [...local, ...other]) {
    if (!r || typeof r.score !== 'number') continue
    byKey.set([r.date, r.score, r.peakCombo, r.durationSecs].join('|'), r)
  }
  return [...byKey.values()]
    .sort(
      (x, y) =>
        y.score - x.score ||
        (x.date < y.date ? -1 : x.date > y.date ? 1 : 0) ||
        (x.durationSecs ?? 0) - (y.durationSecs ?? 0),
    )
    .slice(0, RUNS_KEPT)
}

/** The file's sections folded into the local ones: earliest unlocks, best runs, largest aggregates. */
export function mergeSections(
  local: Pick<BackupData, 'achievements' | 'gameScores' | 'progress'>,
  file: Pick<BackupData, 'achievements' | 'gameScores' | 'progress'>,
): Pick<BackupData, 'achievements' | 'gameScores' | 'progress'> {
  const unlocked: Record<string, number> = { ...local.achievements.unlocked }
  for (const [id, t] of Object.entries(file.achievements.unlocked)) unlocked[id] = id in unlocked ? Math.min(unlocked[id], t) : t
  const runs: Record<string, GameRun[]> = {}
  const listOf = (v: unknown): GameRun[] => (Array.isArray(v) ? (v as GameRun[]) : [])
  for (const id of new Set([...Object.keys(local.gameScores.runs), ...Object.keys(file.gameScores.runs)]))
    runs[id] = mergeGameRuns(listOf(local.gameScores.runs[id]), listOf(file.gameScores.runs[id]))
  const a = local.progress
  const b = file.progress
  return {
    achievements: { unlocked, travelLaps: Math.max(local.achievements.travelLaps, file.achievements.travelLaps) },
    gameScores: { runs },
    progress: {
      personalBests: maxMerge(a.personalBests, b.personalBests),
      skillBests: maxMerge(a.skillBests, b.skillBests),
      longestStreak: Math.max(a.longestStreak, b.longestStreak),
      totalSessions: Math.max(a.totalSessions, b.totalSessions),
      totalNotes: Math.max(a.totalNotes, b.totalNotes),
      totalPracticeSecs: Math.max(a.totalPracticeSecs, b.totalPracticeSecs),
    },
  }
}

function applySections(s: Pick<BackupData, 'achievements' | 'gameScores' | 'progress'>): void {
  useAchievementsStore().applySynced(s.achievements.unlocked)
  localStorage.setItem(TRAVEL_LAPS_KEY, String(s.achievements.travelLaps))
  useGameScoresStore().applySynced(s.gameScores.runs)
  useProgressStore().applySyncedAggregates(s.progress)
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
  return {
    format: BACKUP_FORMAT,
    version: BACKUP_VERSION,
    exportedAt: new Date(clock.now()).toISOString(),
    data: { sessions, noteAttempts, ...assembleSections() },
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

const MAX_TEXT = 256
const MAX_POOL_TEXT = 16_384
const MAX_MAGNITUDE = 1e9
const MAX_COUNT = 1e12
const MAX_EPOCH_MS = 8.64e15
const MAX_MAP_KEYS = 10_000
const MAX_RUNS_PER_GAME = 100
const COMBO_LETTERS: readonly string[] = COMBO_RANKS.map((r) => r.rank)

type Obj = Record<string, unknown>

function isPlainObject(v: unknown): v is Obj {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}

function isText(v: unknown, max = MAX_TEXT): v is string {
  return typeof v === 'string' && v.length > 0 && v.length <= max
}

function isOptionalText(v: unknown, max = MAX_TEXT): boolean {
  return v === undefined || v === null || (typeof v === 'string' && v.length <= max)
}

function isNumberIn(v: unknown, min: number, max: number): v is number {
  return typeof v === 'number' && Number.isFinite(v) && v >= min && v <= max
}

// ISO-8601 date and time, as every record is written: the days of the streaks and
// the calendar are its first ten characters.
const ISO_DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}:\d{2})$/

function isDate(v: unknown): v is string {
  return isText(v, 64) && ISO_DATE_TIME.test(v) && Number.isFinite(Date.parse(v))
}

// A key like "__proto__" would change what later code sees when the map is copied.
function isMapKey(k: string): boolean {
  return k.length > 0 && k.length <= MAX_TEXT && k !== '__proto__' && k !== 'constructor' && k !== 'prototype'
}

function isNumberMap(v: unknown, min: number, max: number): boolean {
  if (!isPlainObject(v)) return false
  const entries = Object.entries(v)
  return entries.length <= MAX_MAP_KEYS && entries.every(([k, n]) => isMapKey(k) && isNumberIn(n, min, max))
}

export function isBackupSessionRow(v: unknown): boolean {
  if (!isPlainObject(v)) return false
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
  if (!isPlainObject(v)) return false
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

function isGameRun(v: unknown): boolean {
  return (
    isPlainObject(v) &&
    isNumberIn(v.score, 0, MAX_MAGNITUDE) &&
    typeof v.peakCombo === 'string' &&
    COMBO_LETTERS.includes(v.peakCombo) &&
    isNumberIn(v.durationSecs, 0, MAX_MAGNITUDE) &&
    isDate(v.date)
  )
}

function isAchievementsSection(v: unknown): boolean {
  return (
    isPlainObject(v) &&
    isNumberMap(v.unlocked, 0, MAX_EPOCH_MS) &&
    (v.travelLaps === undefined || (Number.isInteger(v.travelLaps) && isNumberIn(v.travelLaps, 0, MAX_MAGNITUDE)))
  )
}

function isGameScoresSection(v: unknown): boolean {
  if (!isPlainObject(v) || !isPlainObject(v.runs)) return false
  const entries = Object.entries(v.runs)
  return (
    entries.length <= MAX_MAP_KEYS &&
    entries.every(([k, list]) => isMapKey(k) && Array.isArray(list) && list.length <= MAX_RUNS_PER_GAME && list.every(isGameRun))
  )
}

function isProgressSection(v: unknown): boolean {
  return (
    isPlainObject(v) &&
    isNumberMap(v.personalBests, -MAX_MAGNITUDE, MAX_MAGNITUDE) &&
    isNumberMap(v.skillBests, -MAX_MAGNITUDE, MAX_MAGNITUDE) &&
    ['longestStreak', 'totalSessions', 'totalNotes', 'totalPracticeSecs'].every((k) => isNumberIn(v[k], 0, MAX_COUNT))
  )
}

function firstDuplicate(rows: readonly Obj[]): boolean {
  const seen = new Set<unknown>()
  for (const r of rows) {
    if (seen.has(r.id)) return true
    seen.add(r.id)
  }
  return false
}

export function validateBackup(value: unknown): ValidationResult {
  const fail = (reason: string): ValidationResult => ({ ok: false, reason })
  if (!isPlainObject(value)) return fail('not a JSON object')
  if (value.format !== BACKUP_FORMAT) return fail('not a Notewarden backup file')
  if (value.version !== BACKUP_VERSION) return fail(`unsupported backup version (${versionText(value.version)})`)
  const data = value.data
  if (!isPlainObject(data)) return fail('backup has no data section')
  if (!Array.isArray(data.sessions)) return fail('sessions is not a list')
  if (!Array.isArray(data.noteAttempts)) return fail('noteAttempts is not a list')
  if (!data.sessions.every(isBackupSessionRow)) return fail('a session row is malformed')
  if (!data.noteAttempts.every(isBackupAttemptRow)) return fail('a note attempt row is malformed')
  if (firstDuplicate(data.sessions as Obj[])) return fail('a session id appears twice')
  if (firstDuplicate(data.noteAttempts as Obj[])) return fail('a note attempt id appears twice')
  if (!isAchievementsSection(data.achievements)) return fail('achievements section is malformed')
  if (!isGameScoresSection(data.gameScores)) return fail('game scores section is malformed')
  if (!isProgressSection(data.progress)) return fail('progress section is malformed')
  return { ok: true, doc: value as unknown as BackupDocument }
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
  const d = doc.data
  const fromFile = {
    achievements: { unlocked: { ...d.achievements.unlocked }, travelLaps: d.achievements.travelLaps ?? 0 },
    gameScores: { runs: d.gameScores.runs },
    progress: d.progress,
  }
  applySections(mergeSections(assembleSections(), fromFile))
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
