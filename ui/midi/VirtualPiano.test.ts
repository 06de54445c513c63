import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { nextTick } from 'vue'
import VirtualPiano from './VirtualPiano.vue'
import { useMidiStore } from './midi-store'
import { COMPUTER_KEY_MAP } from './computer-keys'

let pinia: Pinia
let wrapper: VueWrapper | null = null
let log: string[]

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  const midi = useMidiStore()
  log = []
  midi.onNoteOn((n, v) => log.push(`on ${n} ${v}`))
  midi.onNoteOff((n) => log.push(`off ${n}`))
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

function render(compact = false) {
  wrapper = mount(VirtualPiano, { props: { compact }, global: { plugins: [pinia] }, attachTo: document.body })
  return wrapper
}

function down(key: string, init: KeyboardEventInit = {}, target: EventTarget = window) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...init }))
}
function up(key: string, target: EventTarget = window) {
  target.dispatchEvent(new KeyboardEvent('keyup', { key, bubbles: true }))
}
function tap(key: string) {
  down(key)
  up(key)
}

describe('VirtualPiano computer keys', () => {
  it('plays the chromatic octave from C4 on a w s e d f t g y h u j k', () => {
    render()
    for (const k of Object.keys(COMPUTER_KEY_MAP)) tap(k)
    expect(log.filter((l) => l.startsWith('on'))).toEqual(
      [60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72].map((n) => `on ${n} 100`),
    )
    tap('q')
    expect(log).toHaveLength(26)
  })

  it.each([
    ['z', 48],
    ['zz', 48],
    ['x', 72],
    ['xx', 72],
    ['zx', 60],
  ])('octave keys %s then "a" play %i', (shifts, note) => {
    render()
    for (const s of shifts) tap(s)
    tap('a')
    expect(log[0]).toBe(`on ${note} 100`)
  })

  it('ignores z and x in the compact form', () => {
    render(true)
    tap('x')
    tap('a')
    expect(log).toEqual(['on 60 100', 'off 60'])
  })

  it('releases the note a key started, even after an octave change', () => {
    render()
    down('a')
    tap('x')
    up('a')
    tap('a')
    expect(log).toEqual(['on 60 100', 'off 60', 'on 72 100', 'off 72'])
  })

  it('plays one note however long a key repeats', () => {
    render()
    down('a')
    down('a', { repeat: true })
    down('a')
    expect(log).toEqual(['on 60 100'])
  })

  it('skips Ctrl, Alt and Meta presses but not Shift', () => {
    render()
    down('a', { ctrlKey: true })
    down('a', { altKey: true })
    down('a', { metaKey: true })
    expect(log).toEqual([])
    down('A', { shiftKey: true })
    up('a')
    expect(log).toEqual(['on 60 100', 'off 60'])
  })

  it('ignores presses in text fields, yet a release there still ends a held note', () => {
    render()
    const input = document.createElement('input')
    document.body.appendChild(input)
    down('s', {}, input)
    expect(log).toEqual([])
    down('a')
    up('a', input)
    expect(log).toEqual(['on 60 100', 'off 60'])
  })

  it('stops listening and releases held keys when it goes away', () => {
    const w = render()
    down('a')
    down('d')
    w.unmount()
    wrapper = null
    tap('s')
    expect(log).toEqual(['on 60 100', 'on 64 100', 'off 60', 'off 64'])
    expect(useMidiStore().activeNotes.size).toBe(0)
  })
})

describe('VirtualPiano captions', () => {
  it('shows the range, the keys played and the shift buttons in the full form', async () => {
    const w = render()
    expect(w.text()).toContain('VIRTUAL KEYBOARD')
    expect(w.text()).toContain('C3 – C6 · computer keys or click')
    expect(w.text()).toContain('A–K plays C4 – C5')
    expect(w.get('[data-note="60"] .label').text()).toBe('A')
    expect(w.get('[data-note="61"] .label').text()).toBe('W')

    const [downBtn, upBtn] = w.findAll('button')
    expect(downBtn.attributes('title')).toBe('Computer keys one octave down (Z)')
    expect(upBtn.attributes('title')).toBe('Computer keys one octave up (X)')
    await downBtn.trigger('click')
    expect(w.text()).toContain('A–K plays C3 – C4')
    expect(downBtn.attributes('disabled')).toBeDefined()
    expect(w.get('[data-note="48"] .label').text()).toBe('A')
    expect(w.find('[data-note="60"] .label').text()).toBe('K')
    await upBtn.trigger('click')
    await upBtn.trigger('click')
    expect(upBtn.attributes('disabled')).toBeDefined()
    expect(w.text()).toContain('A–K plays C5 – C6')
  })

  it('has no shift controls in the compact form', async () => {
    const w = render(true)
    await nextTick()
    expect(w.text()).toContain('C4 – C5 · computer keys or click')
    expect(w.findAll('button')).toHaveLength(0)
    expect(w.findAll('[data-note]')).toHaveLength(13)
  })
})
