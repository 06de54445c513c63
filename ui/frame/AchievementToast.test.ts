import { createPinia, setActivePinia } from 'pinia'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useProgressStore } from '@/data/progress-store'
import type { SessionRecord } from '@/data/repositories'
import { resetClock, setClockForTesting } from '@/base/clock'
import { clearDirtyMarksForTesting } from '@/data/change-stamps'
import { useAchievementsStore } from '@/records/achievements-store'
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
