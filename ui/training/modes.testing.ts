// The clock the mode tests set: a fixed time and chance either scripted or seeded.
// Each test file still resets the clock after every test.
import { seededRandom, setClockForTesting } from '@/shell/clock'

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
