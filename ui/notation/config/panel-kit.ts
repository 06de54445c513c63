// The selection rules every configuration panel shares, apart from their buttons: a
// panel turns its record into rows of button models here and the group components only
// paint them. Every press edits the record the panel was given, at once.
import { isPlainDirection } from '@/theory/fingering-tables'

/** One button as a group paints it. */
export interface GroupButton {
  text: string
  on: boolean
  title?: string
  disabled?: boolean
  press(): void
}

/** A button of a single-choice group: value, text, optional hover title. */
export type ChoiceOption<T> = readonly [value: T, text: string, title?: string]

/** The choices of a pattern table, in its order: symbol and name as the text, the hint as the title. */
export function patternOptions<K extends string>(
  table: Readonly<Record<K, { readonly label: string; readonly abbr: string; readonly hint?: string }>>,
): ChoiceOption<K>[] {
  return (Object.keys(table) as K[]).map((id) => [id, `${table[id].abbr} ${table[id].label}`, table[id].hint] as const)
}

/** Exactly the button whose value equals the current one is on; a press sets the value. */
export function choiceButtons<T>(
  current: T,
  options: readonly ChoiceOption<NoInfer<T>>[],
  set: (value: T) => void,
): GroupButton[] {
  return options.map(([value, text, title]) => ({
    text,
    title,
    on: current === value,
    press: () => set(value),
  }))
}

/**
 * The list after a press on one of its items: appended at the end when absent, removed
 * when present, unless it is the only one left — a list never becomes empty.
 */
export function toggledList<T>(list: readonly T[] | undefined, item: T): T[] {
  const current = Array.isArray(list) ? list : []
  const at = current.indexOf(item)
  if (at < 0) return [...current, item]
  if (current.length === 1) return current.slice()
  return current.filter((_, i) => i !== at)
}

/** A preset is on when the list holds exactly its items, in any order. */
export function presetOn<T>(list: readonly T[] | undefined, preset: readonly T[]): boolean {
  const current = Array.isArray(list) ? list : []
  return current.length === preset.length && preset.every((p) => current.includes(p))
}

export interface ListItem<T> {
  value: T
  text: string
  title?: string
  disabled?: boolean
}

export function listButtons<T>(
  list: readonly T[] | undefined,
  items: readonly ListItem<T>[],
  set: (next: T[]) => void,
): GroupButton[] {
  return items.map((item) => ({
    text: item.text,
    title: item.title,
    disabled: item.disabled,
    on: Array.isArray(list) && list.includes(item.value),
    press: () => set(toggledList(list, item.value)),
  }))
}

export interface Preset<T> {
  label: string
  items: readonly T[]
}

/** A press replaces the list by a copy of the preset, in the preset's order. */
export function presetButtons<T>(
  list: readonly T[] | undefined,
  presets: readonly Preset<T>[],
  set: (next: T[]) => void,
): GroupButton[] {
  return presets.map((p) => ({
    text: p.label,
    on: presetOn(list, p.items),
    press: () => set(p.items.slice()),
  }))
}

const SHAPED_TITLE = 'No sourced fingering exists for shaped patterns — hints are off here'

/**
 * The fingering toggle of arpeggios and scales: a shaped pattern has no fingering, so
 * both buttons are disabled and "Hide" shows on without the field being touched.
 */
export function fingeringButtons(
  pattern: unknown,
  showFingering: boolean | undefined,
  showTitle: string,
  set: (show: boolean) => void,
): GroupButton[] {
  if (!isPlainDirection(pattern)) {
    return [
      { text: 'Show', on: false, disabled: true, title: SHAPED_TITLE, press: () => {} },
      { text: 'Hide', on: true, disabled: true, title: SHAPED_TITLE, press: () => {} },
    ]
  }
  return plainFingeringButtons(showFingering, showTitle, set)
}

/** "Show" is on unless the field is false; an absent field reads as shown. */
export function plainFingeringButtons(
  showFingering: boolean | undefined,
  showTitle: string,
  set: (show: boolean) => void,
): GroupButton[] {
  return [
    { text: 'Show', title: showTitle, on: showFingering !== false, press: () => set(true) },
    { text: 'Hide', on: showFingering === false, press: () => set(false) },
  ]
}

export const CLEF_OPTIONS = [
  ['treble', 'Treble'],
  ['bass', 'Bass'],
  ['both', 'Both'],
] as const satisfies readonly ChoiceOption<string>[]

/** The pools roots (or keys) are drawn from. */
export const ROOT_POOL_OPTIONS = [
  ['natural', 'Natural'],
  ['all_12', 'All 12'],
] as const satisfies readonly ChoiceOption<string>[]

export const OCTAVE_OPTIONS = [
  [1, '1'],
  [2, '2'],
] as const satisfies readonly ChoiceOption<number>[]

/**
 * The panel's record as it stands in its props at each access: the set-up view may hand
 * the same panel a fresh record (a mode chosen again), and presses must edit that one.
 */
export function liveConfig<C extends object>(props: { readonly config: C }): C {
  return new Proxy({} as C, {
    get: (_, key) => Reflect.get(props.config, key),
    set: (_, key, value) => Reflect.set(props.config, key, value),
    has: (_, key) => Reflect.has(props.config, key),
  })
}
