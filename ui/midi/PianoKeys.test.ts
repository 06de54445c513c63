import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { nextTick } from 'vue'
import PianoKeys from './PianoKeys.vue'
import { useMidiStore } from './midi-store'
import { fittedWhiteW, heldSpanScroll, keyGeometry, layoutPiano } from './piano-layout'

describe('piano layout', () => {
  it.each([
    [36, { whiteH: 101, blackW: 22, blackH: 63 }],
    [34, { whiteH: 95, blackW: 21, blackH: 59 }],
    [40, { whiteH: 112, blackW: 25, blackH: 69 }],
  ])('key sizes at whiteW %i', (whiteW, sizes) => {
    expect(keyGeometry(whiteW)).toEqual({ whiteW, ...sizes })
  })

  it('places one octave from C4 to C5', () => {
    const l = layoutPiano(60, 72, 36)
    const whites = l.keys.filter((k) => !k.black)
    expect(whites.map((k) => k.left)).toEqual([0, 36, 72, 108, 144, 180, 216, 252])
    expect([l.width, l.height]).toEqual([288, 101])
    expect(l.keys.find((k) => k.note === 61)).toMatchObject({ left: 25, width: 22, height: 63 })
    // Black keys come last so they are drawn over the white ones.
    expect(l.keys.slice(8).every((k) => k.black)).toBe(true)
  })

  it('lets a black first key stick out to the left, and draws nothing for an upside-down range', () => {
    expect(layoutPiano(61, 64, 36).keys.find((k) => k.note === 61)?.left).toBe(-11)
    expect(layoutPiano(72, 60, 36)).toMatchObject({ keys: [], width: 0 })
  })

  // C3–C6 has 22 white keys.
  it.each([
    ['room for the full width', 48, 84, 34, 900, 34],
    ['beside a docked panel: narrower, every key kept', 48, 84, 36, 636, 28],
    ['a full keyboard in a small box stops at the least width', 21, 108, 36, 636, 18],
    ['a box not measured yet', 48, 84, 34, 0, 34],
    ['a base width under the least is kept', 48, 84, 14, 200, 14],
  ])('fitted key width: %s', (_, start, end, whiteW, box, expected) => {
    expect(fittedWhiteW(start, end, whiteW, box)).toBe(expected)
  })

  const key = (left: number, width = 18) => ({ left, width })
  it.each([
    ['already in sight', [key(100)], 0, 600, 1000, null],
    ['past the right edge: centred', [key(800)], 0, 600, 2000, 509],
    ['past the left edge, near the start: to the start', [key(20)], 300, 600, 1000, 0],
    ['near the end: to the end', [key(980, 20)], 0, 600, 1000, 400],
    ['a span wider than the box: from its lowest key', [key(100), key(900)], 0, 600, 1000, 100],
    ['nothing pressed', [], 0, 600, 1000, null],
  ])('scroll to a pressed key: %s', (_, keys, scrollLeft, view, width, expected) => {
    expect(heldSpanScroll(keys, scrollLeft, view, width)).toBe(expected)
  })
})

describe('PianoKeys', () => {
  let pinia: Pinia
  let wrapper: VueWrapper | null = null

  beforeEach(() => {
    pinia = createPinia()
    setActivePinia(pinia)
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
  })

  function render(props: Record<string, unknown> = {}) {
    wrapper = mount(PianoKeys, {
      props: { startNote: 60, endNote: 72, ...props },
      global: { plugins: [pinia] },
      attachTo: document.body,
    })
    return wrapper
  }

  function pointer(el: Element, type: string, pointerId = 1) {
    el.dispatchEvent(new PointerEvent(type, { pointerId, bubbles: type !== 'pointerleave' }))
  }

  function record() {
    const midi = useMidiStore()
    const log: string[] = []
    midi.onNoteOn((n, v) => log.push(`on ${n} ${v}`))
    midi.onNoteOff((n) => log.push(`off ${n}`))
    return log
  }

  const key = (w: VueWrapper, note: number) => w.get(`[data-note="${note}"]`).element

  it('plays the pressed key and releases it when the pointer leaves; the neighbour never sounds', () => {
    const w = render()
    const log = record()
    pointer(key(w, 60), 'pointerdown')
    pointer(key(w, 60), 'pointerleave')
    pointer(key(w, 62), 'pointerup')
    expect(log).toEqual(['on 60 100', 'off 60'])
  })

  it('leaves a note held elsewhere alone when a pointer passes over its key', () => {
    const w = render()
    const midi = useMidiStore()
    midi.noteOn(64) // held on the MIDI keyboard
    const log = record()
    pointer(key(w, 64), 'pointerleave')
    pointer(key(w, 64), 'pointerup')
    expect(log).toEqual([])
    expect([...midi.activeNotes]).toEqual([64])
  })

  it('holds one key per pointer, released by up or cancel', () => {
    const w = render()
    const log = record()
    pointer(key(w, 60), 'pointerdown', 1)
    pointer(key(w, 64), 'pointerdown', 2)
    expect([...useMidiStore().activeNotes]).toEqual([60, 64])
    pointer(key(w, 64), 'pointercancel', 2)
    pointer(key(w, 60), 'pointerup', 1)
    expect(log).toEqual(['on 60 100', 'on 64 100', 'off 64', 'off 60'])
  })

  it('lights held keys and ignores the pointer when not interactive', async () => {
    const w = render({ interactive: false })
    const log = record()
    pointer(key(w, 60), 'pointerdown')
    expect(log).toEqual([])
    useMidiStore().noteOn(61)
    await nextTick()
    expect(w.findAll('.lit').map((k) => k.attributes('data-note'))).toEqual(['61'])
  })

  it('keeps presses on black keys to itself', () => {
    const w = render()
    const outer = vi.fn()
    document.body.addEventListener('pointerdown', outer)
    pointer(key(w, 61), 'pointerdown', 1)
    expect(outer).not.toHaveBeenCalled()
    pointer(key(w, 60), 'pointerdown', 2)
    expect(outer).toHaveBeenCalledTimes(1)
    document.body.removeEventListener('pointerdown', outer)
  })

  it('writes labels on their keys only', () => {
    const w = render({ labels: { 60: 'A', 61: 'W', 62: '' } })
    expect(w.findAll('.label').map((l) => [l.element.parentElement?.getAttribute('data-note'), l.text()])).toEqual([
      ['60', 'A'],
      ['61', 'W'],
    ])
  })

  it('releases its held notes when it goes away', () => {
    const w = render()
    const log = record()
    pointer(key(w, 60), 'pointerdown', 1)
    pointer(key(w, 67), 'pointerdown', 2)
    w.unmount()
    wrapper = null
    expect(log).toEqual(['on 60 100', 'on 67 100', 'off 60', 'off 67'])
    expect(useMidiStore().activeNotes.size).toBe(0)
  })
})
