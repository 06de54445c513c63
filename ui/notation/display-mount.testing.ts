// For the end-to-end tests only (nothing in the program imports it): bundled on its own
// and run inside the real web view, it mounts a mode display with given props into an
// element, so the displays can be seen there before a screen places them.
import { createApp, h, nextTick, reactive, type Component } from 'vue'
import {
  arpeggioExerciseFingering,
  chordExerciseFingering,
  scaleExerciseFingering,
} from '@/theory/fingering-tables'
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

export { arpeggioExerciseFingering, chordExerciseFingering, nextTick, notationFontsReady, scaleExerciseFingering }
