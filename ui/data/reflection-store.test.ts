import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { resetClock, setClockForTesting } from '@/base/clock'
import { clearDirtyMarksForTesting, dirtyMarksForTesting } from '@/data/change-stamps'
import { REFLECTION_KEY, normalizeGoal, normalizeRatings, useReflectionStore } from './reflection-store'

// 21:30 on 14 December in New York; already the 15th in UTC. Ratings use the local date.
const NOW = Date.UTC(2026, 11, 15, 2, 30)

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  clearDirtyMarksForTesting()
  setClockForTesting({ now: () => NOW })
})

afterEach(() => resetClock())

const stored = () => JSON.parse(localStorage.getItem(REFLECTION_KEY)!)

describe('ratings', () => {
  it.each([
    [2.5, 3],
    [0, 1],
    [9, 4],
    [1.49, 1],
    [-3, 1],
  ])('rate(%f) stores %i under the local date', (value, kept) => {
    const r = useReflectionStore()
    r.rate(value)
    expect(r.todayRating).toBe(kept)
    expect(stored().ratings).toEqual({ '2026-12-14': kept })
    expect(dirtyMarksForTesting()).toEqual(['reflection'])
  })

  it('drops the oldest date when a 31st is rated', () => {
    const old: Record<string, number> = {}
    for (let d = 1; d <= 30; d++) old[`2026-11-${String(d).padStart(2, '0')}`] = 2
    localStorage.setItem(REFLECTION_KEY, JSON.stringify({ goal: null, ratings: old }))
    const r = useReflectionStore()
    r.rate(4)
    expect(Object.keys(r.ratings)).toHaveLength(30)
    expect(r.ratings['2026-11-01']).toBeUndefined()
    expect(r.ratings['2026-12-14']).toBe(4)
  })

  it('normalises ratings from storage or sync', () => {
    expect(normalizeRatings({ '2026-01-02': 3.5, '2026-01-03': 'x', nope: 2, '2026-01-04': Infinity, '2026-01-05': -1 })).toEqual({
      '2026-01-02': 4,
      '2026-01-05': 1,
    })
    expect(normalizeRatings('junk')).toEqual({})
    expect(normalizeRatings(null)).toEqual({})
  })
})

describe('weekly goal', () => {
  it('leaves no goal and marks nothing for blank text without a goal', () => {
    const r = useReflectionStore()
    r.setGoal('   ')
    expect(r.goal).toBeNull()
    expect(dirtyMarksForTesting()).toEqual([])
    expect(localStorage.getItem(REFLECTION_KEY)).toBeNull()
  })

  it('sets a trimmed goal cut to 80 characters, and clears it with blank text', () => {
    const r = useReflectionStore()
    r.setGoal(`  ${'a'.repeat(100)}  `)
    expect(r.goal).toEqual({ text: 'a'.repeat(80), setAt: NOW })
    expect(r.hasGoal).toBe(true)
    r.setGoal('')
    expect(r.goal).toEqual({ text: '', setAt: NOW })
    expect(r.hasGoal).toBe(false)
    expect(stored().goal).toEqual({ text: '', setAt: NOW })
    expect(dirtyMarksForTesting()).toEqual(['reflection', 'reflection'])
  })

  it('reads a stored goal defensively', () => {
    localStorage.setItem(REFLECTION_KEY, JSON.stringify({ goal: { text: 'b'.repeat(90), setAt: 5 }, ratings: { '2026-12-14': 2 } }))
    const r = useReflectionStore()
    expect(r.goal).toEqual({ text: 'b'.repeat(80), setAt: 5 })
    expect(r.todayRating).toBe(2)
    expect(normalizeGoal({ text: 'x', setAt: '5' })).toBeNull()
    expect(normalizeGoal({ text: 3, setAt: 5 })).toBeNull()
    setActivePinia(createPinia())
    localStorage.setItem(REFLECTION_KEY, '{oops')
    expect(useReflectionStore().goal).toBeNull()
  })

  it('applies synced values and persists them', () => {
    const r = useReflectionStore()
    r.applySynced({ text: 'sight-read daily', setAt: 1 }, { '2026-12-01': 3 })
    expect(stored()).toEqual({ goal: { text: 'sight-read daily', setAt: 1 }, ratings: { '2026-12-01': 3 } })
    expect(r.todayRating).toBeNull()
    expect(dirtyMarksForTesting()).toEqual(['reflection'])
  })
})
