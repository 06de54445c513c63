// The home dashboard's rules as plain functions: the focus note, the tip of the day, the
// seven streak dots, the "time ago" text, and the page's fixed tables.
import { noteName } from '@/theory/note-names'
import type { NoteStat } from '@/screens/Analytics/analytics-store'

export interface DashboardTip {
  title: string
  body: string
}

export const DASHBOARD_TIPS: readonly DashboardTip[] = [
  {
    title: 'Treble = right hand',
    body: 'Treble clef is played with the right hand (C4 and above). Bass clef is the left hand (B3 and below). This maps to the natural split of the grand staff.',
  },
  {
    title: 'Middle C is your anchor',
    body: 'C4 sits on the first ledger line below the treble staff. Every note you learn should be measured relative to it.',
  },
  {
    title: 'Say the note name aloud',
    body: 'Naming the note before playing activates verbal encoding alongside motor memory — research shows this accelerates learning significantly.',
  },
  {
    title: 'Lines: Every Good Boy',
    body: 'Treble clef lines from bottom: E G B D F — "Every Good Boy Does Fine". Spaces spell FACE. Drill these until they\'re automatic.',
  },
  {
    title: 'Bass clef lines: Good Boys',
    body: 'Bass clef lines from bottom: G B D F A — "Good Boys Do Fine Always". Spaces: A C E G — "All Cows Eat Grass".',
  },
  {
    title: 'Train before you Exam',
    body: 'Use Train mode to build fluency with a note pool, then take an Exam. Jumping straight to Exam before fluency wastes attempts and inflates miss rate.',
  },
  {
    title: 'Master one pool at a time',
    body: "Don't expand to All 12 until Natural notes feel instant. Each new accidental (F# in G Major, Bb in F Major) is its own cognitive milestone.",
  },
  {
    title: "Don't look at your hands",
    body: 'The keyboard is fixed geography. Practice finding notes by touch — cover your hands with a sheet of paper if you need to break the habit.',
  },
  {
    title: 'Ledger lines last',
    body: 'Enable Extended range only after on-staff notes feel instant. Ledger lines require counting from the nearest line — a completely separate cognitive skill.',
  },
  {
    title: 'Short sessions beat long ones',
    body: 'Three 10-minute sessions spaced through the day outperform one 30-minute session. Spaced practice is scientifically superior for retention.',
  },
]

export const DEVICE_SETUP_STEPS = [
  { icon: 'plug', title: 'Connect your keyboard', body: 'Plug in via USB or use a MIDI interface' },
  { icon: 'settings-2', title: 'Open Settings', body: 'Select your device from the dropdown list' },
  { icon: 'circle-check', title: "You're ready", body: 'Come back here and start your first session' },
] as const

export const FOCUS_MIN_ATTEMPTS = 3
export const FOCUS_MIN_MISS_RATE = 0.1
const BLACK_PCS = new Set([1, 3, 6, 8, 10])

export type FocusNote = NoteStat & { name: string; pool: string }

/** The most-missed note of at least three attempts, the lower note on a tie; none under 10 %. */
export function dashboardFocusNote(stats: readonly NoteStat[]): FocusNote | null {
  const ranked = stats.filter((s) => s.attempts >= FOCUS_MIN_ATTEMPTS).sort((a, b) => b.missRate - a.missRate)
  const top = ranked[0]
  if (!top || top.missRate < FOCUS_MIN_MISS_RATE) return null
  return {
    ...top,
    name: noteName(top.note),
    pool: BLACK_PCS.has(top.note % 12) ? 'G Major or Chromatic' : 'Natural notes',
  }
}

/** Day of the year counted in elapsed milliseconds from the local midnight that begins 31 December before. */
export function dayOfYear(now: number): number {
  const y = new Date(now).getFullYear()
  return Math.floor((now - new Date(y - 1, 11, 31).getTime()) / 86_400_000)
}

export const tipIndex = (day: number) => ((day % DASHBOARD_TIPS.length) + DASHBOARD_TIPS.length) % DASHBOARD_TIPS.length

/** UTC day keys of the last seven local days (oldest first), each at the current clock time. */
export function lastSevenDayKeys(now: number): string[] {
  const keys: string[] = []
  for (let j = 1; j <= 7; j++) {
    const d = new Date(now)
    d.setDate(d.getDate() - (7 - j))
    keys.push(d.toISOString().slice(0, 10))
  }
  return keys
}

export function streakDots(sessions: readonly { date: string }[], now: number): boolean[] {
  return lastSevenDayKeys(now).map((key) => sessions.some((s) => s.date.startsWith(key)))
}

export function formatTimeAgo(date: string, now: number): string {
  if (!date) return ''
  const elapsed = now - Date.parse(date)
  const minutes = Math.floor(elapsed / 60_000)
  if (!(minutes >= 1)) return 'just now'
  if (minutes < 60) return `${minutes}m ago`
  const hours = Math.floor(elapsed / 3_600_000)
  if (hours < 24) return `${hours}h ago`
  return `${Math.floor(elapsed / 86_400_000)}d ago`
}
