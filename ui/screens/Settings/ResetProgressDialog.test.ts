import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useProgressStore } from '@/data/progress-store'
import { useAchievementsStore } from '@/screens/Progress/achievements-store'
import { markDirty } from '@/sync/change-stamps'
import ResetProgressDialog from './ResetProgressDialog.vue'
import { GAME_SCORES_KEY } from '@/screens/Progress/game-scores-store'

vi.mock('@/sync/change-stamps', () => ({ markDirty: vi.fn() }))

let order: string[]
let finishReset: () => void

function setup() {
  const pinia = createPinia()
  setActivePinia(pinia)
  order = []
  const progress = useProgressStore()
  const achievements = useAchievementsStore()
  vi.spyOn(progress, 'reset').mockImplementation(
    () =>
      new Promise<void>((resolve) => {
        order.push('progress.reset')
        finishReset = () => {
          order.push('progress.reset done')
          resolve()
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
    expect(wrapper.find('h2').text()).toBe('Progress cleared')
    await button(wrapper, 'Done').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('closes on the overlay before the erase', async () => {
    const { wrapper } = setup()
    await wrapper.find('.overlay').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(1)
  })
})
