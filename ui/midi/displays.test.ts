import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { defineComponent, h, nextTick, ref } from 'vue'
import { resetClock, setClockForTesting } from '@/base/clock'
import MidiStatus from './MidiStatus.vue'
import MidiKeyboardDisplay from './MidiKeyboardDisplay.vue'
import { useMidiStore } from './midi-store'
import { SETTINGS_KEYS } from '@/data/settings-store'
import { useElapsed } from './use-elapsed'

let pinia: Pinia
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  localStorage.clear()
})
afterEach(() => {
  resetClock()
  vi.useRealTimers()
})

const opts = () => ({ global: { plugins: [pinia] } })

describe('MidiStatus', () => {
  it('shows the connected port, or a grey "No device"', async () => {
    const w = mount(MidiStatus, opts())
    expect(w.get('.midi-label').text()).toBe('No device')
    expect(w.attributes('title')).toBe('No MIDI device connected')
    expect(w.classes()).not.toContain('connected')
    useMidiStore().connected = 'Digital Piano'
    await nextTick()
    expect(w.get('.midi-label').text()).toBe('Digital Piano')
    expect(w.attributes('title')).toBe('Digital Piano')
    expect(w.classes()).toContain('connected')
  })
})

const KB_START_KEY = SETTINGS_KEYS.keyboardStart
const KB_END_KEY = SETTINGS_KEYS.keyboardEnd

describe('MidiKeyboardDisplay', () => {
  const whiteWidth = (w: ReturnType<typeof mount>) => w.get('[data-note="60"]').attributes('style')

  it('offers the 52 white keys around the current range and stores a choice as a number', async () => {
    const w = mount(MidiKeyboardDisplay, opts())
    expect(w.text()).toContain('MIDI KEYBOARD')
    expect(w.get('.summary').text()).toBe('37 notes · ~3.1 oct')
    expect(whiteWidth(w)).toContain('width: 36px')
    const from = w.get('select.from')
    const to = w.get('select.to')
    const fromOptions = from.findAll('option')
    expect(fromOptions).toHaveLength(52)
    expect([fromOptions[0].text(), fromOptions[51].text()]).toEqual(['A0', 'C8'])
    const enabled = (sel: typeof from) =>
      sel.findAll('option').filter((o) => !(o.element as HTMLOptionElement).disabled).map((o) => Number(o.attributes('value')))
    expect(Math.max(...enabled(from))).toBe(83)
    expect(Math.min(...enabled(to))).toBe(50)

    await from.setValue('21')
    await to.setValue('108')
    expect(localStorage.getItem(KB_START_KEY)).toBe('21')
    expect(localStorage.getItem(KB_END_KEY)).toBe('108')
    expect(w.get('.summary').text()).toBe('88 notes · ~7.3 oct')
    expect(w.get('[data-note="21"]').attributes('style')).toContain('width: 21px')
    expect(w.findAll('[data-note]')).toHaveLength(88)
  })

  it('draws a stored black-key range although no choice matches it', () => {
    localStorage.setItem(KB_START_KEY, '61')
    localStorage.setItem(KB_END_KEY, '70')
    const w = mount(MidiKeyboardDisplay, opts())
    expect((w.get('select.from').element as HTMLSelectElement).selectedIndex).toBe(-1)
    const notes = w.findAll('[data-note]').map((k) => Number(k.attributes('data-note')))
    expect([Math.min(...notes), Math.max(...notes)]).toEqual([61, 70])
  })
})

describe('useElapsed', () => {
  it('counts minutes and seconds from the start, and freezes while there is none', async () => {
    vi.useFakeTimers()
    let wall = 1_000_000
    setClockForTesting({ now: () => wall })
    const start = ref<number | null>(wall - 75_500)
    let text = (): string => ''
    const Host = defineComponent({
      setup() {
        const { elapsed } = useElapsed(() => start.value)
        text = () => elapsed.value
        return () => h('span', elapsed.value)
      },
    })
    const w = mount(Host)
    expect(text()).toBe('1:15')
    wall += 3600_000
    vi.advanceTimersByTime(1000)
    expect(text()).toBe('61:15')
    start.value = null
    wall += 5000
    vi.advanceTimersByTime(1000)
    expect(text()).toBe('61:15')
    w.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })
})
