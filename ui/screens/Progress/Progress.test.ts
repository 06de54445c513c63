import { createPinia, setActivePinia } from 'pinia'
import { mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useProgressStore } from '@/data/progress-store'
import Progress from './Progress.vue'

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

const agg = (over: Partial<{ totalSessions: number; best: number; longestStreak: number }>) => ({
  personalBests: over.best ? { notes: over.best } : ({} as Record<string, number>),
  skillBests: over.best ? { 'notes:notation': over.best } : ({} as Record<string, number>),
  longestStreak: over.longestStreak ?? 0,
  totalSessions: over.totalSessions ?? 0,
  totalNotes: 0,
  totalPracticeSecs: 7500,
})

describe('progress screen', () => {
  it('shows only the empty state without any history', () => {
    const w = mount(Progress)
    expect(w.find('.empty h2').text()).toBe('No progress yet')
    for (const sel of ['.hero', '.ladder', '.grid', '.reset-link', '.recent']) expect(w.find(sel).exists(), sel).toBe(false)
  })

  it('with synced totals but no local session: every section but the recent sessions', () => {
    useProgressStore().syncedAgg = agg({ totalSessions: 12, best: 8000, longestStreak: 5 })
    const w = mount(Progress)
    for (const sel of ['.hero', '.stats', '.ladder', '.bests', '.grid', '.reset-link']) expect(w.find(sel).exists(), sel).toBe(true)
    expect(w.find('.recent').exists()).toBe(false)
    expect(w.find('.rank-label').text()).toBe('Musician')
    expect(w.find('[data-stat="streak"] .tile-label').text()).toBe('Day streak · best 5')
    expect(w.findAll('.cell')).toHaveLength(51)
    expect(w.find('[data-achievement="midnight-oil"] .cell-title').text()).toBe('???')
  })

  it('at the top rank: full ring, the maximum line and every rung achieved', () => {
    useProgressStore().syncedAgg = agg({ totalSessions: 3, best: 100_000 })
    const w = mount(Progress)
    expect(w.find('.max-rank').text()).toBe('★ Maximum rank reached')
    expect(w.find('.to-next').exists()).toBe(false)
    expect(w.findAll('.check')).toHaveLength(4)
    expect(w.find('.rung.current').attributes('data-rank')).toBe('maestro')
    expect(w.find('.best-row[data-mode="notes"] .best-chip').text()).toBe('Maestro')
    expect(w.find('.best-row[data-mode="notes"] .best-fill').attributes('style')).toContain('width: 100%')
  })
})
