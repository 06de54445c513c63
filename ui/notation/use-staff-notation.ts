// The stave drawer a view creates once, with fixed surface options and the element to
// draw into. Every call rebuilds the whole picture; an absent element or an empty list
// leaves the previous picture as it is.
import { getCurrentInstance, onBeforeUnmount, type Ref } from 'vue'
import {
  layoutChord,
  layoutChordSequence,
  layoutSequence,
  layoutSignature,
  type FingerList,
  type RenderOptions,
  type StaffClef,
  type StaffLayout,
  type StaffNotationOptions,
} from './staff-layout'
import { paintStaff, whenFontsReady } from './staff-painter'

export interface StaffNotation {
  container: Ref<HTMLElement | null | undefined>
  render(midiNotes: readonly number[], clef: StaffClef, options?: RenderOptions): void
  renderSequence(midiNotes: readonly number[], clef: StaffClef, playedCount?: number, fingering?: FingerList | null): void
  renderChordSequence(chords: readonly (readonly number[])[], clef: StaffClef, playedCount?: number): void
  renderSignature(keySpec: string, clef: StaffClef): void
  clear(): void
}

export function useStaffNotation(
  options: StaffNotationOptions,
  container: Ref<HTMLElement | null | undefined>,
): StaffNotation {
  const fixed: StaffNotationOptions = { ...options }
  // Bumped by every drawing and by clear, so a picture still waiting for the fonts
  // is dropped when something newer has been asked for.
  let generation = 0

  function draw(layout: StaffLayout | null) {
    if (!layout || !container.value) return
    const mine = ++generation
    whenFontsReady(() => {
      const el = container.value
      if (mine !== generation || !el) return
      paintStaff(el, layout)
    })
  }

  function clear() {
    generation++
    container.value?.replaceChildren()
  }

  if (getCurrentInstance()) onBeforeUnmount(clear)

  return {
    container,
    render: (notes, clef, opts) => draw(layoutChord(fixed, notes, clef, opts)),
    renderSequence: (notes, clef, playedCount = 0, fingering) =>
      draw(layoutSequence(fixed, notes, clef, playedCount, fingering)),
    renderChordSequence: (chords, clef, playedCount = 0) => draw(layoutChordSequence(fixed, chords, clef, playedCount)),
    renderSignature: (keySpec, clef) => draw(layoutSignature(fixed, keySpec, clef)),
    clear,
  }
}
