// For the end-to-end tests only (nothing in the program imports it): bundled on its own
// and run inside the real web view, it mounts the harmony compass or a configuration
// panel with given props into an element, the way the mode displays are mounted there,
// so they can be seen before the Train screen places them.
import { createApp, h, nextTick, reactive, toRaw, type Component } from 'vue'
import { findMove } from '@/theory/root-travel'
import type { HarmonyCompassExercise } from '@/training/contract'
import GradedReadingConfig from '@/notation/config/GradedReadingConfig.vue'
import { JOURNEY_MASTERY_KEY } from '@/training/harmony-compass-mode'
import HarmonyCompassDisplay from '../compass/HarmonyCompassDisplay.vue'
import ArpeggioConfig from './ArpeggioConfig.vue'
import ChordConfig from './ChordConfig.vue'
import HarmonyCompassConfig from './HarmonyCompassConfig.vue'
import IntervalConfig from './IntervalConfig.vue'
import KeySignatureConfig from './KeySignatureConfig.vue'
import NoteConfig from './NoteConfig.vue'
import ProgressionConfig from './ProgressionConfig.vue'
import ScaleConfig from './ScaleConfig.vue'

const VIEWS: Record<string, Component> = {
  HarmonyCompassDisplay,
  HarmonyCompassConfig,
  NoteConfig,
  IntervalConfig,
  ChordConfig,
  ArpeggioConfig,
  ScaleConfig,
  KeySignatureConfig,
  ProgressionConfig,
  GradedReadingConfig,
}

export interface MountedView {
  update(props: Record<string, unknown>): void
  /** The props as they stand now, panels' edits included. */
  read(): Record<string, unknown>
  unmount(): void
}

export function mountView(name: string, props: Record<string, unknown>, host: HTMLElement): MountedView {
  const component = VIEWS[name]
  if (!component) throw new Error(`no view named ${name}`)
  const state = reactive({ ...props })
  const app = createApp({ render: () => h(component, state) })
  app.mount(host)
  return {
    update: (next) => Object.assign(state, next),
    read: () => JSON.parse(JSON.stringify(toRaw(state))) as Record<string, unknown>,
    unmount: () => app.unmount(),
  }
}

/** A harmony-compass exercise standing on the last numeral of the trail, its label from the move table. */
export function compassExercise(
  keyPc: number,
  keyName: string,
  trail: string[],
  toRoman: string,
  extra: Partial<HarmonyCompassExercise> = {},
): HarmonyCompassExercise {
  const fromRoman = trail[trail.length - 1]
  return {
    id: `${keyPc}-${trail.join('.')}-${toRoman}`,
    keyPc,
    keyName,
    fromRoman,
    toRoman,
    label: findMove(fromRoman, toRoman)?.label ?? `Now the ${toRoman}`,
    symbol: '',
    notes: [],
    pitchClasses: [],
    clef: 'treble',
    tier: 'diatonic',
    trail,
    ...extra,
  }
}

export { JOURNEY_MASTERY_KEY, nextTick }
