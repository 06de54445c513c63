// Timeouts that can all be withdrawn at once (a stop, a dispose, a screen left): each
// leaves the set when it fires, so nothing armed outlives its owner.

export interface TimerSet {
  /** Runs `action` after `ms` unless the set is cleared first. */
  after(ms: number, action: () => void): void
  /** Withdraws every timeout still waiting. */
  clear(): void
  /** How many are still waiting. */
  readonly size: number
}

export function timerSet(): TimerSet {
  const timers = new Set<ReturnType<typeof setTimeout>>()
  return {
    after(ms, action) {
      const t = setTimeout(() => {
        timers.delete(t)
        action()
      }, ms)
      timers.add(t)
    },
    clear() {
      for (const t of timers) clearTimeout(t)
      timers.clear()
    },
    get size() {
      return timers.size
    },
  }
}
