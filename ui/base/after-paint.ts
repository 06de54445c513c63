// A hidden window may never draw a frame: the timer starts the work all the same.
const FIRST_PAINT_FALLBACK_MS = 500

/** Runs `work` once, just after the next frame has been drawn (or after a fallback delay). */
export function afterFirstPaint(work: () => void, fallbackMs = FIRST_PAINT_FALLBACK_MS): void {
  let done = false
  const run = () => {
    if (done) return
    done = true
    work()
  }
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0))
  setTimeout(run, fallbackMs)
}
