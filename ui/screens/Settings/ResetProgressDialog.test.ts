import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useProgressStore } from '@/data/progress-store'
import { useAchievementsStore } from '@/records/achievements-store'
import { markDirty } from '@/data/change-stamps'
import ResetProgressDialog from './ResetProgressDialog.vue'
import { GAME_SCORES_KEY } from '@/records/game-scores-store'
import { SESSION_BESTS_KEY } from '@/screens/Games/session'
import {
  PRACTICE_BESTS_KEY,
  RECENT_SCORES_KEY,
  bestGradeFor,
  practiceBests,
  reloadLibraryForTesting,
} from '@/screens/Practice/score-library/library-store'

vi.mock('@/data/change-stamps', () => ({ markDirty: vi.fn() }))

let order: string[]
let finishReset: (held?: boolean) => void

function setup() {
  const pinia = createPinia()
  setActivePinia(pinia)
  order = []
  const progress = useProgressStore()
  const achievements = useAchievementsStore()
  vi.spyOn(progress, 'reset').mockImplementation(
    () =>
      new Promise<boolean>((resolve) => {
        order.push('progress.reset')
        finishReset = (held = true) => {
          order.push(held ? 'progress.reset done' : 'progress.reset refused')
          resolve(held)
        }
      }),
  )
  vi.spyOn(achievements, 'clear').mockImplementation(() => void order.push('achievements.clear'))
  vi.mocked(markDirty).mockImplementation((s) => void order.push(`markDirty ${s}`))
  const wrapper = mount(ResetProgressDialog, { global: { plugins: [pinia] } })
  return { wrapper, progress }
}

const button = (w: ReturnType<typeof setup>['wrapper'], label: string) => w.findAll('button').find((b) => b.text() === label)!

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem(GAME_SCORES_KEY, '{"blitz":[{"score":1}]}')
  localStorage.setItem(PRACTICE_BESTS_KEY, '{"Minuet|wait":{"letter":"A","pct":91,"at":1}}')
  localStorage.setItem(SESSION_BESTS_KEY, '{"blues":{"score":900,"grade":"A"}}')
  localStorage.setItem(RECENT_SCORES_KEY, '[{"name":"Minuet","addedAt":1,"dataB64":""}]')
  reloadLibraryForTesting()
})

describe('ResetProgressDialog', () => {
  it('changes nothing when cancelled at either question', async () => {
    for (const steps of [[], ['Reset progress']]) {
      const { wrapper, progress } = setup()
      for (const s of steps) await button(wrapper, s).trigger('click')
      await button(wrapper, 'Cancel').trigger('click')
      expect(wrapper.emitted('close')).toHaveLength(1)
      expect(progress.reset).not.toHaveBeenCalled()
      expect(order).toEqual([])
      expect(localStorage.getItem(GAME_SCORES_KEY)).toContain('blitz')
      expect(bestGradeFor('Minuet')).not.toBeNull()
    }
  })

  it('erases the history first, then the achievements, then the game runs, and says so', async () => {
    const { wrapper } = setup()
    expect(wrapper.find('h2').text()).toBe('Reset all progress?')
    await button(wrapper, 'Reset progress').trigger('click')
    expect(wrapper.find('h2').text()).toBe('Are you absolutely sure?')
    await button(wrapper, 'Yes, delete everything').trigger('click')
    expect(button(wrapper, 'Erasing…').attributes('disabled')).toBeDefined()
    // the overlay does not close the dialog while erasing
    await wrapper.find('.overlay').trigger('click')
    expect(wrapper.emitted('close')).toBeUndefined()
    expect(order).toEqual(['progress.reset'])

    finishReset()
    await flushPromises()
    expect(order).toEqual(['progress.reset', 'progress.reset done', 'achievements.clear', 'markDirty game-scores'])
    expect(localStorage.getItem(GAME_SCORES_KEY)).toBe('{}')
    // the library's grades and The Session's bests go too; the recent files stay
    expect(bestGradeFor('Minuet')).toBeNull()
    expect(practiceBests.value).toEqual({})
    expect(localStorage.getItem(PRACTICE_BESTS_KEY)).toBeNull()
    expect(localStorage.getItem(SESSION_BESTS_KEY)).toBeNull()
    expect(localStorage.getItem(RECENT_SCORES_KEY)).toContain('Minuet')
    expect(wrapper.find('h2').text()).toBe('Progress cleared')
    await button(wrapper, 'Done').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('says so when the erase is refused, clears nothing else, and lets the player try again', async () => {
    const { wrapper } = setup()
    await button(wrapper, 'Reset progress').trigger('click')
    await button(wrapper, 'Yes, delete everything').trigger('click')
    finishReset(false)
    await flushPromises()
    expect(order).toEqual(['progress.reset', 'progress.reset refused'])
    expect(wrapper.find('h2').text()).toBe('Are you absolutely sure?')
    expect(wrapper.find('[role="alert"]').text()).toMatch(/could not be erased.*Nothing was deleted\. Please try again\.$/)
    expect(localStorage.getItem(GAME_SCORES_KEY)).toContain('blitz')
    expect(bestGradeFor('Minuet')).not.toBeNull()
    expect(localStorage.getItem(SESSION_BESTS_KEY)).not.toBeNull()
    expect(wrapper.emitted('close')).toBeUndefined()

    const again = button(wrapper, 'Yes, delete everything')
    expect(again.attributes('disabled')).toBeUndefined()
    await again.trigger('click')
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)
    finishReset()
    await flushPromises()
    expect(order.slice(2)).toEqual(['progress.reset', 'progress.reset done', 'achievements.clear', 'markDirty game-scores'])
    expect(wrapper.find('h2').text()).toBe('Progress cleared')
  })

  it('closes on the overlay before the erase', async () => {
    const { wrapper } = setup()
    await wrapper.find('.overlay').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(1)
  })
})
