// The stave drawer a view creates once, with fixed surface options and the element to
// draw into. Every call rebuilds the whole picture; an absent element or an empty list
// leaves the previous picture as it is.
import { getCurrentInstance, onBeforeUnmount, type Ref } from 'vue'
import {
  layoutChord,
  layoutChordSequence,
  layoutHeld,
  layoutSequence,
  layoutSignature,
  layoutWritten,
  type ChordRowSpelling,
  type FingerList,
  type RenderOptions,
  type RowOptions,
  type RowSpelling,
  type StaffClef,
  type StaffLayout,
  type StaffNotationOptions,
  type WrittenNote,
} from './staff-layout'
import { paintStaff, whenFontsReady } from './staff-painter'

export interface StaffNotation {
  container: Ref<HTMLElement | null | undefined>
  render(midiNotes: readonly number[], clef: StaffClef, options?: RenderOptions): void
  /** Held notes as one chord, on `clef` where it shows them, else where `layoutHeld` puts them. */
  renderHeld(midiNotes: readonly number[], clef: StaffClef, options?: RenderOptions): void
  renderSequence(
    midiNotes: readonly number[],
    clef: StaffClef,
    playedCount?: number,
    fingering?: FingerList | null,
    spelling?: RowSpelling | null,
  ): void
  renderChordSequence(
    chords: readonly (readonly number[])[],
    clef: StaffClef,
    playedCount?: number,
    spelling?: ChordRowSpelling | null,
  ): void
  renderSignature(keySpec: string, clef: StaffClef): void
  /** Notes given as written keys with their values, on one stave, with an optional time signature. */
  renderWritten(notes: readonly WrittenNote[], clef: StaffClef, timeSignature?: string | null): void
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
  // The last row drawn, laid out again when its view's width changes how it wraps.
  let lastRow: ((fit: number | null) => StaffLayout | null) | null = null
  let lastStaves = 0
  let observer: ResizeObserver | null = null
  let observed: Element | null = null

  const fitWidth = () => container.value?.clientWidth || null

  function draw(layout: StaffLayout | null) {
    if (!layout || !container.value) return
    const mine = ++generation
    lastStaves = layout.staves.length
    whenFontsReady(() => {
      const el = container.value
      if (mine !== generation || !el) return
      paintStaff(el, layout)
    })
  }

  function drawRow(row: (fit: number | null) => StaffLayout | null) {
    if (!container.value) return
    lastRow = row
    watchWidth(container.value)
    draw(row(fitWidth()))
  }

  function watchWidth(el: HTMLElement) {
    if (typeof ResizeObserver === 'undefined' || observed === el) return
    observer?.disconnect()
    observed = el
    observer = new ResizeObserver(() => {
      if (!lastRow || !container.value) return
      const layout = lastRow(fitWidth())
      if (layout && layout.staves.length !== lastStaves) draw(layout)
    })
    observer.observe(el)
  }

  function clear() {
    generation++
    lastRow = null
    container.value?.replaceChildren()
  }

  if (getCurrentInstance())
    onBeforeUnmount(() => {
      observer?.disconnect()
      observer = null
      observed = null
      clear()
    })

  const row = (spelling: RowOptions['spelling'], fit: number | null): RowOptions => ({ spelling, fitWidth: fit })

  return {
    container,
    render: (notes, clef, opts) => {
      lastRow = null
      draw(layoutChord(fixed, notes, clef, opts))
    },
    renderHeld: (notes, clef, opts) => {
      lastRow = null
      draw(layoutHeld(fixed, notes, clef, opts))
    },
    renderSequence: (notes, clef, playedCount = 0, fingering, spelling) =>
      drawRow((fit) => layoutSequence(fixed, notes, clef, playedCount, fingering, row(spelling, fit))),
    renderChordSequence: (chords, clef, playedCount = 0, spelling) =>
      drawRow((fit) => layoutChordSequence(fixed, chords, clef, playedCount, row(spelling, fit))),
    renderSignature: (keySpec, clef) => {
      lastRow = null
      draw(layoutSignature(fixed, keySpec, clef))
    },
    renderWritten: (notes, clef, timeSignature) => {
      lastRow = null
      draw(layoutWritten(fixed, notes, clef, timeSignature ?? null))
    },
    clear,
  }
}
