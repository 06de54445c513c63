import { beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { RouterView, createMemoryHistory, createRouter } from 'vue-router'
import { createPinia, setActivePinia } from 'pinia'
import { flushPromises, mount } from '@vue/test-utils'

vi.mock('@/midi/MidiStatus.vue', () => ({ default: defineComponent({ render: () => h('span', { class: 'midi-status' }) }) }))

const { default: NavBar } = await import('./NavBar.vue')
const { routes } = await import('./router')
const { useResetSignals } = await import('@/base/reset-signals')
const { useAudioStore } = await import('@/audio/audio-store')

async function mountFrame(path = '/') {
  // The real paths, with light screens: the bar is under test, not the screens.
  const router = createRouter({
    history: createMemoryHistory(),
    routes: routes.map((r) => ({ path: r.path, component: { render: () => h('section', { 'data-screen': r.name }) } })),
  })
  await router.push(path)
  const pinia = createPinia()
  setActivePinia(pinia)
  const wrapper = mount(defineComponent({ render: () => [h(NavBar), h(RouterView)] }), {
    global: { plugins: [pinia, router] },
    attachTo: document.body,
  })
  await flushPromises()
  return { wrapper, router }
}

beforeEach(() => localStorage.clear())

describe('navigation bar', () => {
  it('shows the brand and the eight links in order; each click shows its route and highlights only its link', async () => {
    const { wrapper, router } = await mountFrame()
    expect(wrapper.find('.brand').text()).toBe('NOTEWARDEN')
    const links = () => wrapper.findAll('a.nav-link')
    expect(links().map((a) => a.text())).toEqual(['Home', 'Train', 'Games', 'Practice', 'Learn', 'Progress', 'Analytics', 'Settings'])
    const paths = ['/', '/train', '/games', '/practice', '/lessons', '/progress', '/analytics', '/settings']
    for (const [i, path] of paths.entries()) {
      await links()[i].trigger('click')
      await flushPromises()
      expect(router.currentRoute.value.path).toBe(path)
      expect(links().map((a) => a.classes('active'))).toEqual(paths.map((p) => p === path))
    }
    wrapper.unmount()
  })

  it('bumps the reset signal of Train, Games and Practice on every click, also when already there', async () => {
    const { wrapper } = await mountFrame('/train')
    const s = useResetSignals()
    const before = [s.trainResetSignal.value, s.gamesResetSignal.value, s.practiceResetSignal.value]
    const link = (label: string) => wrapper.findAll('a.nav-link').find((a) => a.text() === label)!
    await link('Train').trigger('click')
    await link('Train').trigger('click')
    await link('Games').trigger('click')
    await link('Practice').trigger('click')
    await link('Progress').trigger('click')
    await link('Progress').trigger('click')
    expect([s.trainResetSignal.value, s.gamesResetSignal.value, s.practiceResetSignal.value]).toEqual([
      before[0] + 2,
      before[1] + 1,
      before[2] + 1,
    ])
    wrapper.unmount()
  })

  it('an unknown path highlights no link and shows no screen', async () => {
    const { wrapper } = await mountFrame('/no-such-screen')
    expect(wrapper.findAll('a.nav-link.active')).toHaveLength(0)
    expect(wrapper.find('[data-screen]').exists()).toBe(false)
    wrapper.unmount()
  })

  it('the volume slider keeps a number and picks the icon for it', async () => {
    const { wrapper } = await mountFrame()
    const audio = useAudioStore()
    const slider = wrapper.find('input.volume-slider')
    for (const [value, icon] of [
      ['0', 'volume-x'],
      ['0.2', 'volume'],
      ['0.55', 'volume-1'],
      ['0.7', 'volume-2'],
    ] as const) {
      await slider.setValue(value)
      await nextTick()
      expect(audio.volume).toBe(Number(value))
      expect(wrapper.find('.volume-icon').attributes('data-icon')).toBe(icon)
    }
    expect(localStorage.getItem('notewarden:volume')).toBe('0.7')
    wrapper.unmount()
  })
})
