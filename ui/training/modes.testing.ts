// Shared by the mode tests: the clock they set (a fixed time, chance scripted or seeded;
// each test file still resets the clock after every test) and a player that answers
// a mode's validator the way the session store does.
import { seededRandom, setClockForTesting } from '@/base/clock'
import type { ValidationResult } from './contract'

export const NOW = 1_700_000_000_000

/** Random numbers handed out in order, then 0. */
export function script(...values: number[]): void {
  let i = 0
  setClockForTesting({ random: () => (i < values.length ? values[i++] : 0), now: () => NOW })
}

export function seeded(seed = 1): void {
  setClockForTesting({ random: seededRandom(seed), now: () => NOW })
}

/** Random value that picks index i of n. */
export const at = (i: number, n: number) => (i + 0.5) / n

/**
 * Plays the notes one after another as the store would, collecting right notes under
 * `accumulate`'s key; by default the pressed set grows by one per right note (in order).
 */
export function play<E>(
  validate: (note: number, ex: E, hadWrong: boolean, pressed: ReadonlySet<number>) => ValidationResult,
  ex: E,
  notes: number[],
  accumulate: (note: number, pressed: Set<number>) => number = (_n, pressed) => pressed.size,
): string[] {
  const pressed = new Set<number>()
  let hadWrong = false
  return notes.map((n) => {
    const r = validate(n, ex, hadWrong, pressed)
    if (r.correct) return 'correct'
    if (r.partial) {
      pressed.add(accumulate(n, pressed))
      return 'partial'
    }
    hadWrong = true
    return 'wrong'
  })
}
