import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { setSqlDriverForTesting } from '@/data/db'
import { useProgressStore } from '@/data/progress-store'
import { REFLECTION_KEY, useReflectionStore } from '@/data/reflection-store'
import type { SessionRecord } from '@/data/repositories'
import { brokenDriver } from '@/data/testing/sqlite-test-driver'
import { resetClock, setClockForTesting } from '@/base/clock'
import Dashboard from './Dashboard.vue'

const NOW = Date.UTC(2026, 11, 14, 17, 0)
let pinia: Pinia
let router: Router
let wrapper: VueWrapper | null = null

beforeEach(async () => {
  localStorage.clear()
  setClockForTesting({ now: () => NOW })
  setSqlDriverForTesting(brokenDriver()) // the statistics answer empty
  pinia = createPinia()
  setActivePinia(pinia)
  const Blank = { template: '<div />' }
  router = createRouter({ history: createMemoryHistory(), routes: ['/', '/train'].map((path) => ({ path, component: Blank })) })
  await router.push('/')
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  setSqlDriverForTesting(null)
  resetClock()
})

async function render() {
  wrapper = mount(Dashboard, { global: { plugins: [pinia, router] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const session = (i: number, over: Partial<SessionRecord> = {}): SessionRecord => ({
  id: `s${i}`, mode: 'notes', type: 'train', score: 0, accuracy: 0.8, notesAnswered: 10, difficulty: 1, durationSecs: 60,
  date: new Date(NOW - i * 3_600_000).toISOString(), ...over,
})

describe('weekly goal', () => {
  it('saves a changed goal on Enter, and nothing for Escape, an unchanged text or spaces around it', async () => {
    const reflection = useReflectionStore()
    const w = await render()
    await w.find('[data-card="goal"] button').trigger('click')
    const field = () => w.find<HTMLInputElement>('.goal-field')
    expect(document.activeElement).toBe(field().element)
    await field().setValue('   ')
    await field().trigger('keydown', { key: 'Enter' })
    expect(reflection.goal).toBeNull()

    await w.find('[data-card="goal"] button').trigger('click')
    await field().setValue('Clean F major scale')
    expect(w.find('.counter').text()).toBe('19/80 · Enter saves, Esc cancels')
    await field().trigger('keydown', { key: 'Enter' })
    expect(reflection.goal).toMatchObject({ text: 'Clean F major scale', setAt: NOW })
    expect(w.find('.goal-text').text()).toBe('Clean F major scale')

    setClockForTesting({ now: () => NOW + 1000 })
    await w.find('[data-card="goal"] button').trigger('click')
    expect(field().element.value).toBe('Clean F major scale')
    await field().setValue('  Clean F major scale ')
    await field().trigger('keydown', { key: 'Enter' })
    expect(reflection.goal!.setAt).toBe(NOW)

    await w.find('[data-card="goal"] button').trigger('click')
    await field().setValue('Something else')
    await field().trigger('keydown', { key: 'Escape' })
    expect(reflection.goal!.text).toBe('Clean F major scale')
    expect(JSON.parse(localStorage.getItem(REFLECTION_KEY)!).goal.text).toBe('Clean F major scale')
    expect(w.find('.goal-field').exists()).toBe(false)
  })
})

describe('cards', () => {
  it('switches the quick start to the returning form and lists five recent sessions', async () => {
    const w = await render()
    expect(w.text()).toContain('Welcome to Notewarden')
    expect(w.find('[data-card="recent"]').exists()).toBe(false)
    const progress = useProgressStore()
    progress.sessions = Array.from({ length: 20 }, (_, i) =>
      session(i, i === 0 ? { mode: 'intervals', type: 'exam', score: 1234, date: new Date(NOW - 59_000).toISOString() } : {}),
    )
    await flushPromises()
    expect(w.text()).toContain('Continue Note Flashcards')
    expect(w.find('.resume .sub').text()).toBe('Interval Training · last just now')
    expect(w.findAll('[data-card="quick-start"] li').map((l) => l.attributes('data-done'))).toEqual(['1', '1', '1'])
    const rows = w.findAll('.recent-row')
    expect(rows).toHaveLength(5)
    expect(rows[0].findAll('span').map((e) => e.text())).toEqual(['EXAM', 'Interval Training', '1,234 pts', '80%', 'just now'])
    expect(rows[1].find('.score').exists()).toBe(false)
    expect(rows[1].find('.ago').text()).toBe('1h ago')
    expect(w.find('[data-card="focus"]').text()).toContain('Complete a training session to see your weak spots.')
  })

  it('shows an empty streak as 0 days over seven dark dots', async () => {
    const w = await render()
    expect(w.find('.unit').text()).toBe('days')
    expect(w.find('.rest').exists()).toBe(false)
    expect(w.findAll('.dots i').map((d) => d.classes('lit'))).toEqual(Array(7).fill(false))
    expect(w.text()).toContain('Practice today to start a streak')
  })
})
