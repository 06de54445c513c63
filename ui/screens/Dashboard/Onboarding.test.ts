import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { setHostForTesting } from '@/host/index'
import { createFakeMidiHost, type FakeMidiHost } from '@/midi/fake-host.testing'
import { useMidiStore } from '@/midi/midi-store'
import Onboarding from './Onboarding.vue'

let pinia: Pinia
let router: Router
let host: FakeMidiHost
let wrapper: VueWrapper | null = null

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
  pinia = createPinia()
  setActivePinia(pinia)
  host = createFakeMidiHost([])
  setHostForTesting(host)
  const Blank = { template: '<div />' }
  router = createRouter({ history: createMemoryHistory(), routes: ['/', '/train', '/lessons'].map((path) => ({ path, component: Blank })) })
  await router.push('/')
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  setHostForTesting(null)
  vi.useRealTimers()
  document.body.innerHTML = ''
})

async function render() {
  wrapper = mount(Onboarding, { global: { plugins: [pinia, router] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}
const button = (w: VueWrapper, text: string) => w.findAll('button').find((b) => b.text().trim() === text)!
async function click(w: VueWrapper, text: string) {
  const b = button(w, text)
  expect(b, text).toBeDefined()
  await b.trigger('click')
  await flushPromises()
}

describe('Onboarding', () => {
  it('runs every step without a device: computer key A is heard as C4 despite a throwing listener', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const midi = useMidiStore()
    const added = vi.spyOn(midi, 'onNoteOn')
    const removed = vi.spyOn(midi, 'offNoteOn')
    midi.onNoteOn(() => {
      throw new Error('no audio device')
    })
    const w = await render()
    expect(w.text()).not.toContain('01')
    await click(w, 'Get started')
    expect(w.find('.number').text()).toBe('01')
    expect(w.text()).toContain('No MIDI device detected.')
    expect(button(w, 'Refresh')).toBeDefined()
    await click(w, 'Continue without a device')
    expect(w.find('.number').text()).toBe('02')
    expect(w.text()).toContain('Press a key on your MIDI keyboard, or click the piano below.')
    expect(button(w, 'Continue').attributes('disabled')).toBeDefined()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }))
    window.dispatchEvent(new KeyboardEvent('keyup', { key: 'a' }))
    await flushPromises()
    expect(w.find('.heard').text()).toBe('C4')
    expect(button(w, 'Continue').attributes('disabled')).toBeUndefined()
    await click(w, 'Continue')
    expect(w.text()).toContain("You're ready.")
    expect(w.find('.number').exists()).toBe(false)
    // The wizard's listener is gone once the step is left, before the wizard itself goes.
    const listener = added.mock.calls[added.mock.calls.length - 1][0]
    expect(removed).toHaveBeenCalledWith(listener)
    await click(w, 'Start training')
    expect(w.emitted('done')).toHaveLength(1)
    expect(router.currentRoute.value.path).toBe('/train')
  })

  it('connects the clicked port, keeps the connected one at a click on it, and drops the piano while connected', async () => {
    host.ports.push('Piano A', 'Piano B')
    const w = await render()
    await click(w, 'Get started')
    expect(w.findAll('.port').map((p) => p.find('.port-name').text())).toEqual(['Piano A', 'Piano B'])
    expect(button(w, 'Continue without a device')).toBeDefined()
    await w.find('[data-port="Piano A"]').trigger('click')
    await flushPromises()
    expect(w.find('[data-port="Piano A"]').classes()).toContain('connected')
    expect(w.find('[data-port="Piano A"] .mark').text()).toBe('connected ✓')
    await w.find('[data-port="Piano B"]').trigger('click')
    await flushPromises()
    expect(useMidiStore().connected).toBe('Piano B')
    // Clicking the connected port, once or again, never lets it go.
    for (let i = 0; i < 2; i++) {
      await w.find('[data-port="Piano B"]').trigger('click')
      await flushPromises()
      expect(useMidiStore().connected).toBe('Piano B')
      expect(w.find('[data-port="Piano B"] .mark').text()).toBe('connected ✓')
    }
    expect(button(w, 'Continue without a device')).toBeUndefined()
    await click(w, 'Continue')
    expect(w.text()).toContain('Press any note on your keyboard.')
    expect(w.find('.virtual-piano').exists()).toBe(false)
    host.emit('midi-note-on', { note: 67, velocity: 90 })
    await flushPromises()
    expect(w.find('.heard').text()).toBe('G4')
  })

  it('skips from any step without navigating, and lets go of its listener', async () => {
    const w = await render()
    await click(w, 'Skip setup')
    expect(w.emitted('done')).toHaveLength(1)
    expect(router.currentRoute.value.path).toBe('/')
    w.unmount()

    const again = await render()
    await click(again, 'Get started')
    await click(again, 'Continue without a device')
    await click(again, 'Skip setup')
    expect(again.emitted('done')).toHaveLength(1)
    // Still on screen until the shell removes it, but no longer listening.
    useMidiStore().noteOn(60)
    await flushPromises()
    expect(again.find('.heard').exists()).toBe(false)
    expect(router.currentRoute.value.path).toBe('/')
  })

  it('finishes on the lessons screen from the outlined button', async () => {
    const w = await render()
    await click(w, 'Get started')
    await click(w, 'Continue without a device')
    useMidiStore().noteOn(60)
    await flushPromises()
    await click(w, 'Continue')
    await click(w, 'New to sheet music? Start with the lessons')
    expect(router.currentRoute.value.path).toBe('/lessons')
  })

  it('keeps Tab and Shift+Tab inside the wizard, leaving the links under it out of reach', async () => {
    const outside = document.createElement('a')
    outside.href = '/lessons'
    outside.textContent = 'Learn'
    document.body.prepend(outside)
    const w = await render()
    const tab = (shiftKey = false) => {
      const e = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true })
      ;(document.activeElement ?? document.body).dispatchEvent(e)
      return e.defaultPrevented
    }
    const focused = () => (document.activeElement as HTMLElement | null)?.textContent?.trim()
    // From nowhere (the page's own start), the first control of the wizard.
    expect(tab()).toBe(true)
    expect(focused()).toBe('Skip setup')
    tab()
    expect(focused()).toBe('Get started')
    tab() // past the last: back to the first, never the link
    expect(focused()).toBe('Skip setup')
    tab(true)
    expect(focused()).toBe('Get started')
    // Focus put outside by other means comes back in.
    outside.focus()
    await flushPromises()
    expect(w.element.contains(document.activeElement)).toBe(true)
    outside.remove()
  })
})
