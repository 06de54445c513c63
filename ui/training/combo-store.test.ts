import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { useComboStore } from './combo-store'
import ComboMeter from './ComboMeter.vue'

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
})
afterEach(() => vi.useRealTimers())

function started() {
  const combo = useComboStore()
  combo.start()
  return combo
}

/** Sets the meter by clean hits without letting the drain run. */
function hits(combo: ReturnType<typeof useComboStore>, n: number, responseMs?: number) {
  for (let i = 0; i < n; i++) combo.hit(true, responseMs)
}

describe('combo meter', () => {
  it('four fast clean hits reach C with an "up" flash that clears after 450 ms; six slow ones stay D', () => {
    const combo = started()
    hits(combo, 3, 500)
    expect(combo.flash).toBeNull()
    combo.hit(true, 1999)
    expect(combo.meter).toBe(100)
    expect(combo.currentRank.rank).toBe('C')
    expect(combo.flash).toBe('up')

    // Clear of the threshold, so the drain cannot flash on its own.
    const clear = started()
    hits(clear, 3, 500)
    clear.hit(true, 2000)
    clear.hit(true, 10) // 115, C
    expect(clear.flash).toBe('up')
    vi.advanceTimersByTime(449)
    expect(clear.flash).toBe('up')
    vi.advanceTimersByTime(1)
    expect(clear.flash).toBeNull()
    expect(clear.meter).toBe(113) // four ticks of 0.5

    const slow = started()
    hits(slow, 5, 2000)
    slow.hit(true) // no response time: no bonus either
    expect(slow.meter).toBe(90)
    expect(slow.currentRank.rank).toBe('D')
  })

  it('a retry hit changes nothing and never flashes; a miss costs 50 and stops at 0', () => {
    const combo = started()
    hits(combo, 4, 100) // 100, C
    vi.advanceTimersByTime(0)
    combo.hit(false, 100)
    expect(combo.meter).toBe(100)
    combo.miss()
    expect(combo.meter).toBe(50)
    expect(combo.flash).toBe('down')
    combo.miss()
    expect(combo.meter).toBe(0)
    combo.hit(true, 100)
    combo.miss() // 25 - 50 -> 0, not -25
    expect(combo.meter).toBe(0)
  })

  it('never passes 1600 and keeps the peak', () => {
    const combo = started()
    hits(combo, 70, 100) // 1750 asked
    expect(combo.meter).toBe(1600)
    expect(combo.currentRank.rank).toBe('SSS')
    expect(combo.nextRank).toBeNull()
    expect(combo.progressToNext).toBe(1)
    combo.miss()
    expect(combo.meter).toBe(1550)
    expect(combo.peakMeter).toBe(1600)
  })

  it('drains 0.5 every 100 ms tick while active; crossing a threshold flashes "down"', () => {
    const combo = started()
    hits(combo, 4, 100) // 100, C
    vi.advanceTimersByTime(450) // let the "up" flash end; 4 ticks drain 2
    expect(combo.meter).toBe(98)
    expect(combo.currentRank.rank).toBe('D')

    const c2 = started()
    hits(c2, 4, 100)
    vi.advanceTimersByTime(99)
    expect(c2.meter).toBe(100)
    vi.advanceTimersByTime(1)
    expect(c2.meter).toBe(99.5)
    expect(c2.currentRank.rank).toBe('D')
    expect(c2.flash).toBe('down')
    vi.advanceTimersByTime(1000)
    expect(c2.meter).toBe(94.5) // 5 per second
  })

  it('changes nothing before start or after stop, but keeps the run\'s peak rank after stop', () => {
    const combo = useComboStore()
    combo.hit(true, 100)
    combo.miss()
    expect(combo.meter).toBe(0)
    combo.start()
    expect(combo.peakRank).toBe('D')
    hits(combo, 10, 100) // 250, B
    combo.miss() // 200, C
    combo.stop()
    combo.hit(true, 100)
    vi.advanceTimersByTime(5000)
    expect(combo.meter).toBe(200)
    expect(combo.peakRank).toBe('B')
    expect(combo.currentRank.rank).toBe('C')
  })

  it('a second start restarts from 0 with one drain only', () => {
    const combo = started()
    hits(combo, 4, 100)
    combo.start()
    expect(combo.meter).toBe(0)
    expect(combo.peakMeter).toBe(0)
    hits(combo, 4, 100)
    vi.advanceTimersByTime(1000)
    expect(combo.meter).toBe(95) // not 90: the first drain was cancelled
  })

  it.each([
    [0, 'D', 0],
    [50, 'D', 0.5],
    [700, 'S', 0],
    [850, 'S', 0.5],
    [1399.5, 'SS', 0.99875],
    [1400, 'SSS', 1],
    [1600, 'SSS', 1],
  ])('at %d the rank is %s with progress %d', (meter, rank, progress) => {
    const combo = useComboStore()
    combo.meter = meter
    expect(combo.currentRank.rank).toBe(rank)
    expect(combo.progressToNext).toBeCloseTo(progress, 10)
  })
})

describe('ComboMeter badge', () => {
  it('shows only while active, with the rank letter, next rank, whole meter value and bar', async () => {
    const combo = useComboStore()
    const wrapper = mount(ComboMeter)
    expect(wrapper.find('.combo-meter').exists()).toBe(false)

    combo.start()
    hits(combo, 4, 100) // 100, C
    vi.advanceTimersByTime(100) // 99.5: D again
    await nextTick()
    expect(wrapper.find('.combo-rank').text()).toBe('D')
    expect(wrapper.find('.combo-next').text()).toBe('NEXT · C')
    expect(wrapper.find('.combo-value').text()).toBe('99')
    expect(wrapper.find('.combo-heading').text()).toContain('COMBO')
    const fill = wrapper.find('.combo-fill').element as HTMLElement
    expect(fill.style.width).toBe('99.5%')
    expect(wrapper.find('.combo-meter').classes()).toContain('flash-down')

    combo.meter = 1500
    await nextTick()
    expect(wrapper.find('.combo-rank').text()).toBe('SSS')
    expect(wrapper.find('.combo-next').text()).toBe('NEXT · MAX')
    expect((wrapper.find('.combo-fill').element as HTMLElement).style.width).toBe('100%')
    expect(wrapper.find('.combo-meter').attributes('style')).toContain('--combo-color: #ef4444')

    combo.stop()
    await nextTick()
    vi.advanceTimersByTime(300) // leave transition
    await nextTick()
    expect(wrapper.find('.combo-rank').exists()).toBe(false)
  })
})
