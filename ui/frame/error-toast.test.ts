import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { effectScope } from 'vue'
import { useErrorStore } from '@/base/error-store'
import { useNewestError } from './error-toast'

vi.mock('@/base/error-store', async (orig) => {
  const real = await orig<typeof import('@/base/error-store')>()
  return { ...real, forwardToLog: async () => {} }
})

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function setup() {
  const scope = effectScope()
  const toast = scope.run(() => useNewestError())!
  return { toast, store: useErrorStore(), scope }
}

describe('newest error toast', () => {
  it('errors at 0 s and 2 s: the second shows from 2 s, the first goes unseen at 6 s, the second at 8 s', () => {
    const { toast, store } = setup()
    store.report('first')
    expect(toast.newest.value?.message).toBe('first')
    vi.advanceTimersByTime(2000)
    store.report('second')
    expect(toast.newest.value?.message).toBe('second')
    vi.advanceTimersByTime(4000)
    expect(store.errors.map((e) => e.message)).toEqual(['second'])
    vi.advanceTimersByTime(1999)
    expect(toast.newest.value?.message).toBe('second')
    vi.advanceTimersByTime(1)
    expect(toast.newest.value).toBeNull()
  })

  it('the second dismissed by hand at 3 s brings the first back until 6 s', () => {
    const { toast, store } = setup()
    store.report('first')
    vi.advanceTimersByTime(2000)
    store.report('second')
    vi.advanceTimersByTime(1000)
    toast.dismiss(store.errors[0].id)
    expect(toast.newest.value?.message).toBe('first')
    vi.advanceTimersByTime(2999)
    expect(toast.newest.value?.message).toBe('first')
    vi.advanceTimersByTime(1)
    expect(store.errors).toEqual([])
  })

  it('two reports in one tick both leave after 6 s', () => {
    const { store } = setup()
    store.report('a')
    store.report('b')
    vi.advanceTimersByTime(6000)
    expect(store.errors).toEqual([])
  })

  it('stops its timers when the frame goes away', () => {
    const { store, scope } = setup()
    store.report('a')
    scope.stop()
    vi.advanceTimersByTime(10_000)
    expect(store.errors).toHaveLength(1)
  })
})
