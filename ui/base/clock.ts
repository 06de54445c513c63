// The one place stores take time and chance from, so tests (and end-to-end runs)
// can pin them. Timers themselves are faked with the test runner's fake timers.

export interface Clock {
  /** Wall clock, epoch milliseconds. */
  now(): number
  /** Page performance clock, milliseconds. */
  perf(): number
  /** Uniform random number in [0, 1). */
  random(): number
}

const system: Clock = {
  now: () => Date.now(),
  perf: () => performance.now(),
  random: () => Math.random(),
}

let current: Clock = system

export const clock: Clock = {
  now: () => current.now(),
  perf: () => current.perf(),
  random: () => current.random(),
}

export function setClockForTesting(partial: Partial<Clock>): void {
  current = { ...system, ...partial }
}

export function resetClock(): void {
  current = system
}

/** A seeded generator (mulberry32) for reproducible runs. */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}
