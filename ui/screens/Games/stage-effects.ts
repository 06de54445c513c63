// The short effects on a game's stage (a border flash, a shake, floating texts) each end
// on their own timer; a game's dispose clears what is still armed, so a screen left
// mid-effect leaves no timer behind.

import { timerSet } from '@/base/timer-set'

export interface Pop {
  id: number
  text: string
  cls: string
  /** Where the text floats: the lowest lane no other text on the stage holds. */
  lane: number
}

/** One pending action at a time: a later `after` drops the one still waiting. */
export function restartableTimeout() {
  let timer: ReturnType<typeof setTimeout> | null = null
  function clear(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }
  function after(ms: number, action: () => void): void {
    clear()
    timer = setTimeout(() => {
      timer = null
      action()
    }, ms)
  }
  return { after, clear }
}

/**
 * Floating texts in `host.pops`, each taken off `ms` after it appears. Each takes a lane of
 * its own; with every one of `lanes` taken, the oldest text leaves at once to make room, so
 * the texts of quick hits never pile up on one another however fast they come.
 */
export function createPops(host: { pops: Pop[] }, ms: number, lanes = Infinity) {
  let seq = 0
  const timers = timerSet()
  function pop(text: string, cls: string): void {
    const id = ++seq
    const taken = new Set(host.pops.map((p) => p.lane))
    let lane = 0
    while (taken.has(lane)) lane += 1
    if (lane >= lanes && host.pops.length > 0) {
      const oldest = host.pops[0]
      lane = oldest.lane
      host.pops = host.pops.slice(1)
    }
    host.pops.push({ id, text, cls, lane })
    timers.after(ms, () => {
      host.pops = host.pops.filter((p) => p.id !== id)
    })
  }
  return { pop, clear: timers.clear }
}
