import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { useCountUp } from './count-up'

// A hand-cranked animation-frame queue: frame(t) runs every callback queued so far.
let queue: Map<number, FrameRequestCallback>
let nextId = 1
function frame(t: number) {
  const due = [...queue.values()]
  queue.clear()
  for (const cb of due) cb(t)
}

beforeEach(() => {
  queue = new Map()
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => {
    queue.set(nextId, cb)
    return nextId++
  })
  vi.stubGlobal('cancelAnimationFrame', (id: number) => queue.delete(id))
})
afterEach(() => vi.unstubAllGlobals())

const ease = (p: number) => 1 - (1 - p) ** 3

describe('useCountUp', () => {
  it('counts from 0 to a source already at 120 over 900 ms, fast first and slow at the end', () => {
    const scope = effectScope()
    const shown = scope.run(() => useCountUp(() => 120))!
    expect(shown.value).toBe(0)
    frame(1000)
    expect(shown.value).toBe(0)
    frame(1300)
    const third = shown.value
    frame(1600)
    const twoThirds = shown.value
    expect(third).toBeCloseTo(120 * ease(1 / 3))
    expect(third).toBeGreaterThan(twoThirds - third)
    frame(1900)
    expect(shown.value).toBe(120)
    expect(queue.size).toBe(0)
    scope.stop()
  })

  it('a change mid-way restarts from the value shown then and takes another full duration', async () => {
    const src = ref(120)
    const scope = effectScope()
    const shown = scope.run(() => useCountUp(src))!
    frame(0)
    frame(450)
    const mid = shown.value
    src.value = 200
    await nextTick()
    frame(500) // first frame of the new run: start time
    expect(shown.value).toBeCloseTo(mid)
    frame(950)
    expect(shown.value).toBeCloseTo(mid + (200 - mid) * ease(0.5))
    frame(1400)
    expect(shown.value).toBe(200)
    scope.stop()
  })

  it('cancels its pending frame when its owner goes away', () => {
    const scope = effectScope()
    scope.run(() => useCountUp(() => 5))
    expect(queue.size).toBe(1)
    scope.stop()
    expect(queue.size).toBe(0)
  })
})
