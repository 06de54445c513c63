import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { nextTick } from 'vue'
import { useMidiStore } from '@/midi/midi-store'
import PressedNoteDisplay from './PressedNoteDisplay.vue'
import NoteDisplay from './NoteDisplay.vue'

// The stave drawer is tested on its own; here only what is asked of it counts.
const staff = vi.hoisted(() => ({ options: [] as unknown[], renders: [] as unknown[][] }))
vi.mock('@/notation/use-staff-notation', () => ({
  useStaffNotation: (options: unknown, container: { value: unknown }) => {
    staff.options.push(options)
    return {
      container,
      render: (notes: number[], clef: string) => {
        if (container.value && notes.length > 0) staff.renders.push([[...notes], clef])
      },
      renderHeld: (notes: number[], clef: string) => {
        if (container.value && notes.length > 0) staff.renders.push([[...notes], clef])
      },
    }
  },
}))

let pinia: Pinia
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  localStorage.clear()
  staff.options.length = 0
  staff.renders.length = 0
})

const opts = () => ({ global: { plugins: [pinia] } })
/** Past the next animation frame and the task that follows it. */
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))

describe('PressedNoteDisplay', () => {
  it('lists held notes in ascending order and hides when none is held', async () => {
    const w = mount(PressedNoteDisplay, { props: { bottomPx: 44 }, ...opts() })
    expect(w.find('.pressed-panel').exists()).toBe(false)
    const midi = useMidiStore()
    midi.noteOn(64)
    midi.noteOn(60)
    await nextTick()
    expect(w.get('.pressed-title').text()).toBe('pressed')
    expect(w.findAll('.pressed-name').map((n) => n.text())).toEqual(['C4', 'E4'])
    expect(w.get('.pressed-panel').attributes('style')).toContain('bottom: 44px')
    expect(staff.options).toEqual([{ width: 190, height: 150, staveY: 20, color: '#a1a1aa', fit: true }])
    // The stave follows once the next frame is painted, once for both notes.
    expect(staff.renders).toEqual([])
    await nextFrame()
    expect(staff.renders).toEqual([[[60, 64], 'treble']])
    // A new clef waits for the next change of the held notes.
    await w.setProps({ clef: 'bass' })
    expect(staff.renders).toHaveLength(1)
    midi.noteOn(67)
    await nextTick()
    await nextFrame()
    expect(staff.renders[1]).toEqual([[60, 64, 67], 'bass'])
    midi.noteOff(67)
    midi.noteOff(60)
    midi.noteOff(64)
    await nextTick()
    expect(w.find('.pressed-panel').exists()).toBe(false)
  })
})

describe('NoteDisplay', () => {
  it('draws the note on a stave, again on every change, and not in the letter view', async () => {
    const w = mount(NoteDisplay, { props: { midi: 61, clef: 'treble' } })
    expect(staff.options).toEqual([{ width: 380, height: 200, staveY: 50 }])
    expect(staff.renders).toEqual([[[61], 'treble']])
    await w.setProps({ clef: 'bass', midi: 43 })
    expect(staff.renders[1]).toEqual([[43], 'bass'])
    await w.setProps({ displayMode: 'letter' })
    expect(staff.renders).toHaveLength(2)
    await w.setProps({ displayMode: 'notation' })
    expect(staff.renders[2]).toEqual([[43], 'bass'])
  })
})

describe('NoteDisplay letter view', () => {
  it.each([
    [61, 'C', '♯', 'OCTAVE 4'],
    [70, 'B', '♭', 'OCTAVE 4'],
    [60, 'C', '', 'OCTAVE 4'],
    [21, 'A', '', 'OCTAVE 0'],
  ])('%i shows %s%s and %s', (midi, letter, acc, octave) => {
    const w = mount(NoteDisplay, { props: { midi, clef: 'treble', displayMode: 'letter' } })
    expect(w.get('.letter').text()).toBe(letter)
    expect(w.find('.accidental').exists() ? w.get('.accidental').text() : '').toBe(acc)
    expect(w.get('.octave').text()).toBe(octave)
  })
})
