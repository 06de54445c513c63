// For the end-to-end tests only (nothing in the program imports it): bundled on its own
// and run inside the real web view, it mounts a mode display with given props into an
// element, so the displays can be seen there before a screen places them.
import { createApp, h, nextTick, reactive, type Component } from 'vue'
import {
  arpeggioExerciseFingering,
  chordExerciseFingering,
  scaleExerciseFingering,
} from '@/theory/fingering-tables'
import { CHORD_QUALITIES, voiceChord } from '@/theory/root-travel'
import { buildProgressionChords } from '@/training/progression-mode'
import { SCALE_TYPES, scaleSequence } from '@/training/scale-modes'
import ArpeggioDisplay from './ArpeggioDisplay.vue'
import ChordDisplay from './ChordDisplay.vue'
import ChordProgressionDisplay from './ChordProgressionDisplay.vue'
import IntervalDisplay from './IntervalDisplay.vue'
import KeyNoteDisplay from './KeyNoteDisplay.vue'
import KeySignatureDisplay from './KeySignatureDisplay.vue'
import ScaleDisplay from './ScaleDisplay.vue'
import { notationFontsReady } from './staff-painter'

const DISPLAYS: Record<string, Component> = {
  ArpeggioDisplay,
  ChordDisplay,
  ChordProgressionDisplay,
  IntervalDisplay,
  KeyNoteDisplay,
  KeySignatureDisplay,
  ScaleDisplay,
}

export interface MountedDisplay {
  update(props: Record<string, unknown>): void
  unmount(): void
}

export function mountDisplay(name: string, props: Record<string, unknown>, host: HTMLElement): MountedDisplay {
  const component = DISPLAYS[name]
  if (!component) throw new Error(`no display named ${name}`)
  const state = reactive({ ...props })
  const app = createApp({ render: () => h(component, state) })
  app.mount(host)
  return {
    update: (next) => Object.assign(state, next),
    unmount: () => app.unmount(),
  }
}

/** A scale's row as the scale mode builds it. */
export function scaleRow(scaleId: keyof typeof SCALE_TYPES, rootMidi: number, direction: string, octaves: number): number[] {
  return scaleSequence(rootMidi, SCALE_TYPES[scaleId], direction, octaves)
}

/** A chord voiced as the chord mode voices it. */
export function chordNotes(rootMidi: number, qualityId: keyof typeof CHORD_QUALITIES, inversion: string): number[] {
  return voiceChord(rootMidi, CHORD_QUALITIES[qualityId].intervals, inversion)
}

export {
  arpeggioExerciseFingering,
  buildProgressionChords,
  chordExerciseFingering,
  nextTick,
  notationFontsReady,
  scaleExerciseFingering,
}
