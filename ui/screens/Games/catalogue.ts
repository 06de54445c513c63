// The games the hub offers, the game rank ladder, the combo multipliers and the
// daily challenge's seed: the tables every game shares.

export interface GameCatalogueEntry {
  id: 'blitz' | 'cascade' | 'session'
  name: string
  description: string
  /** A glyph of the application's line-icon set. */
  icon: string
  available: boolean
}

export const GAME_CATALOGUE: readonly GameCatalogueEntry[] = Object.freeze([
  {
    id: 'blitz',
    name: 'Blitz',
    icon: 'zap',
    available: true,
    description:
      'Read and play each note before the timer drains. The pace keeps climbing and combos stack — how long can you last?',
  },
  {
    id: 'cascade',
    name: 'Cascade',
    icon: 'waves',
    available: true,
    description: 'Notes scroll toward the line, and each one must be played before it breaches it. The full sight-reading gauntlet.',
  },
  {
    id: 'session',
    name: 'The Session',
    icon: 'audio-lines',
    available: true,
    description:
      'The band loops the changes — you improvise over them. Chord tones, guide-tone landings, and real phrasing score; outside notes are a choice, never a mistake.',
  },
])

export interface GameRank {
  label: string
  minScore: number
  color: string
  icon: string
}

/** Applied to game scores only; separate from the training ranks. */
export const GAME_RANKS: readonly GameRank[] = Object.freeze([
  { label: 'Rookie', minScore: 0, color: '#71717a', icon: 'circle' },
  { label: 'Sharp', minScore: 4000, color: '#60a5fa', icon: 'chevrons-up' },
  { label: 'Pro', minScore: 10000, color: '#34d399', icon: 'star' },
  { label: 'Elite', minScore: 22000, color: '#8b5cf6', icon: 'zap' },
  { label: 'Master', minScore: 40000, color: '#f59e0b', icon: 'flame' },
  { label: 'Legend', minScore: 75000, color: '#ef4444', icon: 'crown' },
])

export function gameRankIndex(score: number): number {
  for (let i = GAME_RANKS.length - 1; i >= 0; i--) if (GAME_RANKS[i].minScore <= score) return i
  return 0
}

export function gameRankFor(score: number): GameRank {
  return GAME_RANKS[gameRankIndex(score)]
}

export const COMBO_RANK_ORDER = ['D', 'C', 'B', 'A', 'S', 'SS', 'SSS'] as const

export const COMBO_MULTIPLIERS: Readonly<Record<string, number>> = { D: 1, C: 1.25, B: 1.5, A: 2, S: 2.5, SS: 3.5, SSS: 5 }

/** 0 for D up to 6 for SSS; an unknown letter counts as D. */
export function comboIndex(letter: string): number {
  return Math.max(0, COMBO_RANK_ORDER.indexOf(letter as (typeof COMBO_RANK_ORDER)[number]))
}

export function comboMultiplier(letter: string): number {
  return Object.prototype.hasOwnProperty.call(COMBO_MULTIPLIERS, letter) ? COMBO_MULTIPLIERS[letter] : 1
}

/** 0 for D up to 1 for SSS: how strongly a game's stage glows. */
export function comboGlow(letter: string): number {
  return comboIndex(letter) / 6
}

/** The box shadow of a game's stage at the current combo rank: none below C. */
export function comboStageShadow(rank: { rank: string; color: string }): string {
  const e = comboGlow(rank.rank)
  return e < 0.01 ? 'none' : `0 0 ${14 + 46 * e}px ${rank.color}55`
}

/** The note pools of the treble games: C4 to C5, white keys or all thirteen. */
export const WHITE_KEYS_C4_C5 = [60, 62, 64, 65, 67, 69, 71, 72] as const
export const CHROMATIC_C4_C5 = Array.from({ length: 13 }, (_, i) => 60 + i)

/** Today's local date as yyyymmdd. */
export function dailySeed(now: Date = new Date()): number {
  return now.getFullYear() * 10000 + (now.getMonth() + 1) * 100 + now.getDate()
}

export function dailyScoreId(now: Date = new Date()): string {
  return `daily-${dailySeed(now)}`
}

export function todayLabel(now: Date = new Date()): string {
  return now.toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' })
}
