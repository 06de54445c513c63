import { createPinia, setActivePinia } from 'pinia'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useProgressStore } from '@/data/progress-store'
import type { SessionRecord } from '@/data/repositories'
import { resetClock, setClockForTesting } from '@/base/clock'
import { clearDirtyMarksForTesting } from '@/data/change-stamps'
import { useAchievementsStore } from '@/records/achievements-store'
import type { Achievement } from '@/records/achievements'
import { session } from '@/records/test-fixtures'
import AchievementToast from './AchievementToast.vue'

let now = 1_000_000
beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  clearDirtyMarksForTesting()
  now = 1_000_000
  setClockForTesting({ now: () => now++ })
})
afterEach(() => {
  resetClock()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

function history(sessions: SessionRecord[]) {
  const p = useProgressStore()
  p.sessions = sessions
  p.syncedAgg = { personalBests: {}, skillBests: {}, longestStreak: 0, totalSessions: sessions.length, totalNotes: 0, totalPracticeSecs: 0 }
}

describe('achievement toast', () => {
  it('the toast shows each queued unlock for 5.2 s in turn', async () => {
    vi.useFakeTimers()
    history([session({ type: 'exam', clef: 'bass' })])
    const a = useAchievementsStore()
    const w = mount(AchievementToast)
    a.refresh()
    await nextTick()
    const shown = () => w.find('.achievement-toast:not(.toast-leave-active)')
    expect(shown().attributes('data-achievement')).toBe('first-steps')
    expect(shown().text()).toContain('ACHIEVEMENT UNLOCKED')
    expect(shown().text()).toContain('Common')
    expect(shown().text()).toContain('Complete your very first session.')
    vi.advanceTimersByTime(5199)
    expect(a.current?.id).toBe('first-steps')
    vi.advanceTimersByTime(1)
    expect(a.current?.id).toBe('test-subject')
    await nextTick()
    vi.advanceTimersByTime(5200)
    expect(a.current?.id).toBe('bass-face')
    a.clear()
    await nextTick()
    expect(a.current).toBeNull()
    vi.advanceTimersByTime(10000)
    expect(a.queue).toEqual([])
    w.unmount()
  })
})

describe('where the toast stands on a crowded screen', () => {
  // A 900 × 600 window; the toast 330 × 90 in full, 228 × 60 compact, as laid out.
  const controls: HTMLElement[] = []
  const place = (left: number, top: number, right: number, bottom: number) => {
    const el = document.createElement('button')
    el.getBoundingClientRect = () => new DOMRect(left, top, right - left, bottom - top)
    document.body.append(el)
    controls.push(el)
  }
  beforeEach(() => {
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(900)
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(600)
    const size = (el: HTMLElement, full: number, compact: number) =>
      el.classList.contains('achievement-toast') ? (el.classList.contains('compact') ? compact : full) : 0
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return size(this, 330, 228)
    })
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return size(this, 90, 60)
    })
    document.elementsFromPoint = (x: number, y: number) =>
      controls.filter((c) => {
        const r = c.getBoundingClientRect()
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom
      })
  })
  afterEach(() => {
    controls.splice(0).forEach((c) => c.remove())
  })

  const preview: Achievement = { id: 'preview', name: 'Marathon Reader', desc: 'Answer 1,000 notes.', icon: 'zap', rarity: 'epic', check: () => false }
  async function shown() {
    const w = mount(AchievementToast, { attachTo: document.body })
    useAchievementsStore().previewToast(preview)
    await nextTick()
    await nextTick()
    await nextTick()
    const el = w.get('.achievement-toast').element as HTMLElement
    return { w, compact: el.classList.contains('compact'), left: parseFloat(el.style.left), top: parseFloat(el.style.top) }
  }

  it('takes a free spot between toolbars, keys and columns of buttons, in full where the card fits', async () => {
    // Free: 300…700 across, 84…440 down.
    place(0, 57, 900, 84)
    place(0, 440, 900, 600)
    place(0, 84, 300, 440)
    place(700, 84, 900, 440)
    const { w, compact, left, top } = await shown()
    expect(compact).toBe(false)
    expect(left).toBeGreaterThanOrEqual(300)
    expect(left + 330 + 8).toBeLessThanOrEqual(700)
    expect(top - 8).toBeGreaterThanOrEqual(84)
    expect(top + 90).toBeLessThanOrEqual(440)
    w.unmount()
  })

  it('keeps off what the screen keeps in sight, though it takes no pointer', async () => {
    // The music across the top half, its drawing progress under it; free: the bottom right corner.
    place(0, 57, 900, 84)
    const kept = (left: number, top: number, right: number, bottom: number) => {
      const el = document.createElement('div')
      el.setAttribute('data-toast-clear', '')
      el.getBoundingClientRect = () => new DOMRect(left, top, right - left, bottom - top)
      document.body.append(el)
      controls.push(el)
    }
    kept(0, 84, 900, 440)
    kept(0, 440, 900, 464)
    document.elementsFromPoint = () => []
    const { w, compact, left, top } = await shown()
    expect(compact).toBe(false)
    expect(top - 8).toBeGreaterThanOrEqual(464)
    expect(left + 330).toBeLessThanOrEqual(880)
    w.unmount()
  })

  it('shrinks to its compact form where only that fits, and stands there', async () => {
    // Free: 300…550 across, 84…440 down: room for 228 + its ✕, not for 330.
    place(0, 57, 900, 84)
    place(0, 440, 900, 600)
    place(0, 84, 300, 440)
    place(550, 84, 900, 440)
    const { w, compact, left, top } = await shown()
    expect(compact).toBe(true)
    expect(left).toBeGreaterThanOrEqual(300)
    expect(left + 228 + 8).toBeLessThanOrEqual(550)
    expect(top - 8).toBeGreaterThanOrEqual(84)
    expect(top + 60).toBeLessThanOrEqual(440)
    w.unmount()
  })
})
