// Letter grades of a practice run and their colours (those of the combo ranks).
import { COMBO_RANKS } from '@/base/constants'

export const GRADE_THRESHOLDS: readonly { letter: string; min: number }[] = [
  { letter: 'SSS', min: 99.5 },
  { letter: 'SS', min: 97 },
  { letter: 'S', min: 92 },
  { letter: 'A', min: 84 },
  { letter: 'B', min: 70 },
  { letter: 'C', min: 55 },
  { letter: 'D', min: 0 },
]

export const GRADE_HEADLINES: Readonly<Record<string, string>> = {
  SSS: 'Flawless!',
  SS: 'Brilliant!',
  S: 'Superb!',
  A: 'Great run!',
  B: 'Solid work',
  C: 'Score complete',
  D: 'Keep at it',
}

const FALLBACK_COLOR = '#71717a'

export interface Grade {
  letter: string
  color: string
}

export function gradeColor(letter: string): string {
  return COMBO_RANKS.find((r) => r.rank === letter)?.color ?? FALLBACK_COLOR
}

export function gradeFor(percent: number): Grade {
  const row = GRADE_THRESHOLDS.find((g) => percent >= g.min) ?? GRADE_THRESHOLDS[GRADE_THRESHOLDS.length - 1]
  return { letter: row.letter, color: gradeColor(row.letter) }
}

export function headlineFor(letter: string): string {
  return GRADE_HEADLINES[letter] ?? 'Score complete'
}
