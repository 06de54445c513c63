// The short effects on a game's stage (a border flash, a shake, floating texts) each end
// on their own timer; a game's dispose clears what is still armed, so a screen left
// mid-effect leaves no timer behind.

import { timerSet } from '@/shell/timer-set'

export interface Pop {
  id: number
  text: string
  cls: string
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

/** Floating texts in `host.pops`, each taken off `ms` after it appears. */
export function createPops(host: { pops: Pop[] }, ms: number) {
  let seq = 0
  const timers = timerSet()
  function pop(text: string, cls: string): void {
    const id = ++seq
    host.pops.push({ id, text, cls })
    timers.after(ms, () => {
      host.pops = host.pops.filter((p) => p.id !== id)
    })
  }
  return { pop, clear: timers.clear }
}
