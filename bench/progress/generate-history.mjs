// Writes a notewarden.db with a long history: by default 5,000 sessions and 100,000
// note attempts spread over the two years before now, plus a few cards. The schema
// is the current one (user_version 5), so the program opens it without migrating.
//
//   node bench/progress/generate-history.mjs <file> [sessions] [attempts] [seed]

import { randomUUID } from 'node:crypto'
import Database from 'better-sqlite3'

const [file, sessionsArg = '5000', attemptsArg = '100000', seedArg = '7'] = process.argv.slice(2)
if (!file) {
  console.error('usage: generate-history.mjs <file> [sessions] [attempts] [seed]')
  process.exit(2)
}
const SESSIONS = Number(sessionsArg)
const ATTEMPTS = Number(attemptsArg)

let seed = Number(seedArg) >>> 0
const random = () => {
  seed = (seed + 0x6d2b79f5) >>> 0
  let t = seed
  t = Math.imul(t ^ (t >>> 15), t | 1)
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296
}
const pick = (list) => list[Math.floor(random() * list.length)]

const MODES = ['notes', 'graded-reading', 'intervals', 'chords', 'arpeggios', 'harmony-compass', 'key-signatures', 'scales', 'chord-progressions']
const DISPLAY = ['notation', 'letter']
const DAY = 86_400_000
const now = Date.now()
const span = 730 * DAY

const db = new Database(file)
db.exec(`
CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, mode TEXT NOT NULL, type TEXT NOT NULL,
  score INTEGER NOT NULL DEFAULT 0, accuracy REAL NOT NULL DEFAULT 0, notes_answered INTEGER NOT NULL DEFAULT 0,
  difficulty REAL NOT NULL DEFAULT 1, duration_secs INTEGER NOT NULL DEFAULT 0, date TEXT NOT NULL,
  clef TEXT, note_pool TEXT, display_mode TEXT, extended_range INTEGER);
CREATE TABLE IF NOT EXISTS note_attempts (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, note INTEGER NOT NULL,
  clef TEXT NOT NULL, correct INTEGER NOT NULL DEFAULT 1, first_try INTEGER NOT NULL DEFAULT 1,
  response_ms INTEGER NOT NULL DEFAULT 0, date TEXT NOT NULL, display_mode TEXT);
CREATE TABLE IF NOT EXISTS card_states (id TEXT PRIMARY KEY, mode TEXT NOT NULL, note INTEGER NOT NULL,
  interval_days INTEGER NOT NULL DEFAULT 1, repetitions INTEGER NOT NULL DEFAULT 0, ease_factor REAL NOT NULL DEFAULT 2.5,
  next_review INTEGER NOT NULL DEFAULT 0, total_attempts INTEGER NOT NULL DEFAULT 0, total_correct INTEGER NOT NULL DEFAULT 0,
  UNIQUE(mode, note));
CREATE INDEX IF NOT EXISTS idx_sessions_mode ON sessions(mode);
CREATE INDEX IF NOT EXISTS idx_sessions_date ON sessions(date);
CREATE INDEX IF NOT EXISTS idx_attempts_session ON note_attempts(session_id);
CREATE INDEX IF NOT EXISTS idx_attempts_note   ON note_attempts(note);
CREATE INDEX IF NOT EXISTS idx_cards_mode_note ON card_states(mode, note);
CREATE TABLE IF NOT EXISTS app_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);
PRAGMA user_version = 5;
`)

const insertSession = db.prepare(
  'INSERT INTO sessions (id,mode,type,score,accuracy,notes_answered,difficulty,duration_secs,date,clef,note_pool,display_mode,extended_range) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)',
)
const insertAttempt = db.prepare(
  'INSERT INTO note_attempts (id,session_id,note,clef,correct,first_try,response_ms,date,display_mode) VALUES (?,?,?,?,?,?,?,?,?)',
)
const insertCard = db.prepare(
  'INSERT OR REPLACE INTO card_states (id,mode,note,interval_days,repetitions,ease_factor,next_review,total_attempts,total_correct) VALUES (?,?,?,?,?,?,?,?,?)',
)

db.transaction(() => {
  const noteSessions = []
  for (let i = 0; i < SESSIONS; i++) {
    const date = new Date(now - span + Math.floor((span * (i + random())) / SESSIONS)).toISOString()
    const mode = pick(MODES)
    const exam = random() < 0.4
    const notes = mode === 'notes'
    const id = randomUUID()
    const displayMode = pick(DISPLAY)
    insertSession.run(
      id, mode, exam ? 'exam' : 'train', exam ? Math.floor(random() * 6000) : 0, random(), 10 + Math.floor(random() * 40),
      1, exam ? 60 : 60 + Math.floor(random() * 600), date,
      notes ? pick(['treble', 'bass', 'both']) : null, notes ? pick(['natural', 'all_12', 'cde']) : null, displayMode,
      notes ? (random() < 0.3 ? 1 : 0) : null,
    )
    if (notes) noteSessions.push({ id, date, displayMode })
  }
  const clefs = ['treble', 'bass']
  for (let i = 0; i < ATTEMPTS; i++) {
    const s = noteSessions[i % noteSessions.length]
    insertAttempt.run(randomUUID(), s.id, 36 + Math.floor(random() * 48), pick(clefs), random() < 0.85 ? 1 : 0, random() < 0.8 ? 1 : 0, 300 + Math.floor(random() * 4000), s.date, s.displayMode)
  }
  for (let note = 36; note <= 84; note++)
    insertCard.run(randomUUID(), 'notes', note, 1 + Math.floor(random() * 20), Math.floor(random() * 6), 1.3 + random() * 1.5, now + Math.floor(random() * 10 * DAY), 10, 8)
})()
db.exec(`
CREATE INDEX IF NOT EXISTS idx_attempts_note_stats ON note_attempts(note, display_mode, session_id, correct, response_ms);
CREATE INDEX IF NOT EXISTS idx_attempts_session_stats ON note_attempts(session_id, display_mode, note, correct, response_ms);
CREATE INDEX IF NOT EXISTS idx_attempts_date ON note_attempts(date, note, clef, display_mode, session_id, first_try);
CREATE INDEX IF NOT EXISTS idx_attempts_recall ON note_attempts(note, clef, display_mode, date, session_id);
`)
db.close()
console.log(`wrote ${SESSIONS} sessions and ${ATTEMPTS} note attempts to ${file}`)
