// Values shared across the user interface. Kept free of imports so any module
// (stores, screens, workers) can read them without pulling in the shell.

export const ACCENT_COLOR = '#8b5cf6'

/** Pause after a correct answer, and how long wrong-answer feedback stays up. */
export const FEEDBACK_TIMINGS = {
  CORRECT_ADVANCE_MS: 800,
  WRONG_FEEDBACK_MS: 1000,
} as const

/** Grades handed to the SM-2 scheduler. */
export const SM2_GRADES = {
  PERFECT: 5,
  CORRECT_RETRY: 3,
  WRONG: 1,
} as const

export const ROUTES = {
  HOME: '/',
  PRACTICE: '/practice',
  TRAIN: '/train',
  GAMES: '/games',
  LESSONS: '/lessons',
  PROGRESS: '/progress',
  ANALYTICS: '/analytics',
  SETTINGS: '/settings',
} as const

export type RouteKey = keyof typeof ROUTES
export type RoutePath = (typeof ROUTES)[RouteKey]

export const AUDIO_DEFAULTS = {
  DEFAULT_VOLUME: 0.8,
  SOFTCLIP_KNEE: 0.85,
  SOFTCLIP_CURVE_POINTS: 4096,
} as const

export const COMBO_METER = {
  HIT: 15,
  FAST_BONUS: 10,
  RETRY: 0,
  MISS: -50,
  DECAY_PER_SEC: 5,
  FAST_RESPONSE_MS: 2000,
  DECAY_TICK_MS: 100,
  MIN: 0,
  MAX: 1600,
} as const

export type ComboRankLetter = 'D' | 'C' | 'B' | 'A' | 'S' | 'SS' | 'SSS'

export interface ComboRank {
  readonly rank: ComboRankLetter
  /** Lowest meter value that reaches this rank. */
  readonly min: number
  readonly color: string
}

/** Ascending by `min`; a letter's position here is its combo index (D 0 … SSS 6). */
export const COMBO_RANKS: readonly ComboRank[] = Object.freeze([
  { rank: 'D', min: 0, color: '#71717a' },
  { rank: 'C', min: 100, color: '#a1a1aa' },
  { rank: 'B', min: 250, color: '#60a5fa' },
  { rank: 'A', min: 450, color: '#34d399' },
  { rank: 'S', min: 700, color: '#8b5cf6' },
  { rank: 'SS', min: 1000, color: '#f59e0b' },
  { rank: 'SSS', min: 1400, color: '#ef4444' },
] as const)

/** The 88-key range. */
export const KEYBOARD = {
  MIN_MIDI: 21,
  MAX_MIDI: 108,
} as const

/** Brand colour channels, as the style sheets' --brand-rgb. */
export const BRAND_RGB = '139 92 246'
export const BRAND_STRONG = '#7c3aed'

// Set once the first-run wizard has been completed; Settings › About clears it to replay it.
export const ONBOARDED_KEY = 'notewarden:onboarded'
