import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetClock, setClockForTesting } from '@/base/clock'
import { STAMPS_KEY, getStamp, markDirty, onDirty, setStamp, withStampsSuppressed } from './change-stamps'

let off: () => void
const heard = vi.fn()
beforeEach(() => {
  localStorage.clear()
  heard.mockClear()
  off = onDirty(heard)
  setClockForTesting({ now: () => 5000 })
})
afterEach(() => {
  off()
  resetClock()
})

describe('change stamps', () => {
  it('markDirty stamps the section with the time and calls each listener once', () => {
    markDirty('settings')
    expect(JSON.parse(localStorage.getItem(STAMPS_KEY)!)).toEqual({ settings: 5000 })
    expect(getStamp('settings')).toBe(5000)
    expect(heard.mock.calls).toEqual([['settings']])
  })

  it('while suppressed nothing is stamped nor heard, also with overlapping steps', async () => {
    let release!: () => void
    const long = withStampsSuppressed(() => new Promise<void>((r) => (release = r)))
    await withStampsSuppressed(async () => markDirty('audio'))
    markDirty('settings') // the long step still runs
    release()
    await long
    expect(localStorage.getItem(STAMPS_KEY)).toBeNull()
    expect(heard).not.toHaveBeenCalled()
    await expect(withStampsSuppressed(async () => Promise.reject(new Error('x')))).rejects.toThrow('x')
    markDirty('audio')
    expect(heard).toHaveBeenCalledOnce()
  })

  it('a section never marked, or unreadable stamps, give 0; setStamp calls no listener', () => {
    expect(getStamp('progress')).toBe(0)
    localStorage.setItem(STAMPS_KEY, '{not json')
    expect(getStamp('progress')).toBe(0)
    setStamp('progress', 42)
    expect(getStamp('progress')).toBe(42)
    expect(heard).not.toHaveBeenCalled()
  })
})
