// Rules shared by the training engine, the screens and the progress store: the
// difficulty of a note configuration, the points of an exam answer, the rank ladder,
// the exam lengths and the practice-streak rule. Pure functions over plain data.

export interface Rank {
  id: 'novice' | 'apprentice' | 'musician' | 'virtuoso' | 'maestro'
  label: string
  minScore: number
  /** A glyph of the application's line-icon set. */
  icon: string
  color: string
}

export const RANKS: readonly Rank[] = [
  { id: 'novice', label: 'Novice', minScore: 0, icon: 'circle', color: '#71717a' },
  { id: 'apprentice', label: 'Apprentice', minScore: 1500, icon: 'star', color: '#7c3aed' },
  { id: 'musician', label: 'Musician', minScore: 7000, icon: 'music-2', color: '#8b5cf6' },
  { id: 'virtuoso', label: 'Virtuoso', minScore: 28000, icon: 'zap', color: '#a78bfa' },
  { id: 'maestro', label: 'Maestro', minScore: 100000, icon: 'crown', color: '#fbbf24' },
]

export const EXAM_DURATIONS: readonly { label: string; seconds: number }[] = [
  { label: '1 min', seconds: 60 },
  { label: '3 min', seconds: 180 },
  { label: '5 min', seconds: 300 },
]

export const POOL_DIFFICULTY: Readonly<Record<string, number>> = {
  cde: 0.7,
  natural: 1,
  pentatonic_major: 0.9,
  pentatonic_minor: 1,
  g_major: 1.1,
  f_major: 1.1,
  all_12: 1.3,
}

export const CLEF_DIFFICULTY: Readonly<Record<string, number>> = { treble: 1, bass: 1.1, both: 1.2 }

export const DISPLAY_DIFFICULTY: Readonly<Record<string, number>> = { letter: 0.8, notation: 1 }

export const EXTENDED_RANGE_DIFFICULTY = 1.2

/** The parts of a run's configuration that the difficulty and the session record read. */
export interface NoteConfigLike {
  notePool?: string | null
  clef?: string | null
  displayMode?: string | null
  extendedRange?: boolean | null
}

function factor(table: Readonly<Record<string, number>>, key: string | null | undefined): number {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : 1
}

export function difficultyMultiplier(config: NoteConfigLike): number {
  return (
    factor(POOL_DIFFICULTY, config.notePool) *
    factor(CLEF_DIFFICULTY, config.clef) *
    factor(DISPLAY_DIFFICULTY, config.displayMode) *
    (config.extendedRange === true ? EXTENDED_RANGE_DIFFICULTY : 1)
  )
}

/** Points of one correct exam answer: answers within 2.5 s double, 5 s or slower count once. */
export function pointsFor(firstTry: boolean, responseMs: number, difficulty: number): number {
  const base = firstTry ? 100 : 50
  const speed = Math.min(2, Math.max(1, 5000 / Math.max(responseMs, 500)))
  return Math.floor(base * difficulty * speed + 0.5)
}

export function rankForScore(score: number): Rank {
  let rank = RANKS[0]
  for (const r of RANKS) if (r.minScore <= score) rank = r
  return rank
}

export function nextRankFor(score: number): Rank | null {
  const i = RANKS.indexOf(rankForScore(score))
  return RANKS[i + 1] ?? null
}

/** "notes:letter", or the mode id alone for a run without a display mode. */
export function skillKey(mode: string, displayMode?: string | null): string {
  return displayMode ? `${mode}:${displayMode}` : mode
}

/** Every key of either map with the larger value; local keys keep their order first. */
export function maxMerge(local: Readonly<Record<string, number>>, remote: Readonly<Record<string, number>>): Record<string, number> {
  const out: Record<string, number> = { ...local }
  for (const [k, v] of Object.entries(remote))
    out[k] = Math.max(Object.prototype.hasOwnProperty.call(out, k) ? out[k] : 0, v)
  return out
}

// ---- streaks (UTC days) ----

export interface StreakInfo {
  current: number
  longest: number
  restDayActive: boolean
}

export const DAY_MS = 86_400_000
const DATE_KEY = /^\d{4}-\d{2}-\d{2}$/

/** The UTC date of an instant as YYYY-MM-DD. */
export function utcDateKey(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10)
}

function dayNumber(key: string): number {
  if (!DATE_KEY.test(key)) return NaN
  return Date.UTC(+key.slice(0, 4), +key.slice(5, 7) - 1, +key.slice(8, 10)) / DAY_MS
}

// A rest day is a single missing day the streak bridges without counting it; at
// most one per seven days.
export function computeStreak(days: Iterable<string>, now: number): StreakInfo {
  const set = new Set<number>()
  for (const key of days) {
    const n = dayNumber(key)
    if (Number.isFinite(n)) set.add(n)
  }

  const today = Math.floor(now / DAY_MS)
  const start = set.has(today) ? today : today - 1
  let current = 0
  let lastRest: number | null = null // distance from the start
  let restDayActive = false
  for (let i = 0; ; i++) {
    if (set.has(start - i)) {
      current++
      if (lastRest !== null) restDayActive = true
    } else if (current > 0 && (lastRest === null || i - lastRest >= 7)) {
      lastRest = i
      restDayActive = false
    } else {
      break
    }
  }

  let longest = 0
  let run = 0
  let prev: number | null = null
  let bridged: number | null = null
  for (const d of Array.from(set).sort((a, b) => a - b)) {
    if (prev !== null && d - prev === 1) {
      run++
    } else if (prev !== null && d - prev === 2 && run > 0 && (bridged === null || d - bridged >= 7)) {
      run++
      bridged = d - 1
    } else {
      run = 1
      bridged = null
    }
    prev = d
    if (run > longest) longest = run
  }

  return { current, longest: Math.max(longest, current), restDayActive }
}
