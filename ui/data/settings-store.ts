// The `settings` store: keyboard range and score-practice preferences, one local
// storage key each. Values are checked when they are read at start-up, not when
// they are assigned, so an out-of-range value comes back as the default next time.

import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { KEYBOARD } from '@/base/constants'
import { markDirty } from '@/data/change-stamps'

export const SCORE_ZOOM = { MIN: 0.5, MAX: 2, STEP: 0.1, DEFAULT: 1 } as const

export type ScoreTheme = 'light' | 'dark'
export type ScoreMode = 'wait' | 'tempo'

/** The eight stored settings (the zoom lives in memory only). */
export interface StoredSettings {
  keyboardStart: number
  keyboardEnd: number
  scoreTheme: ScoreTheme
  scoreMode: ScoreMode
  scoreBpm: number
  calibrationMs: number
  practiceCombo: boolean
  practiceKeyboardCollapsed: boolean
}

export const SETTINGS_KEYS: Readonly<Record<keyof StoredSettings, string>> = {
  keyboardStart: 'notewarden:kbStart',
  keyboardEnd: 'notewarden:kbEnd',
  scoreTheme: 'notewarden:scoreTheme',
  scoreMode: 'notewarden:scoreMode',
  scoreBpm: 'notewarden:scoreBpm',
  calibrationMs: 'notewarden:calibrationMs',
  practiceCombo: 'notewarden:practiceCombo',
  practiceKeyboardCollapsed: 'notewarden:practiceKbCollapsed',
}

export const SETTINGS_DEFAULTS: Readonly<StoredSettings> = {
  keyboardStart: 48,
  keyboardEnd: 84,
  scoreTheme: 'light',
  scoreMode: 'wait',
  scoreBpm: 90,
  calibrationMs: 0,
  practiceCombo: true,
  practiceKeyboardCollapsed: false,
}

export const SCORE_BPM_RANGE = { MIN: 40, MAX: 208 } as const
export const CALIBRATION_RANGE = { MIN: -200, MAX: 200 } as const

/**
 * A calibration field's input: the typed number is rounded and held within the range at
 * once, so the value shown is the one that comes back after a restart, and the field is
 * corrected to it. An emptied or half-typed field changes nothing.
 */
export function takeCalibrationInput(input: HTMLInputElement, write: (ms: number) => void): void {
  const text = input.value
  if (text.trim() === '') return
  const n = Number(text)
  if (!Number.isFinite(n)) return
  const kept = Math.min(CALIBRATION_RANGE.MAX, Math.max(CALIBRATION_RANGE.MIN, Math.round(n)))
  write(kept)
  if (kept !== n) input.value = String(kept)
}

/** A key of earlier releases, removed at every start. */
export const OBSOLETE_SCORE_ZOOM_KEY = 'notewarden:scoreZoom'

/** The leading decimal integer of the text ("60px" gives 60) when within range. */
function intInRange(text: string | null, min: number, max: number, fallback: number): number {
  if (text === null) return fallback
  const n = Number.parseInt(text, 10)
  return Number.isInteger(n) && n >= min && n <= max ? n : fallback
}

/** Reads and checks every stored setting; anything unusable gives its default. */
export function loadSettings(read: (key: string) => string | null): StoredSettings {
  const d = SETTINGS_DEFAULTS
  let keyboardStart = intInRange(read(SETTINGS_KEYS.keyboardStart), KEYBOARD.MIN_MIDI, KEYBOARD.MAX_MIDI, d.keyboardStart)
  let keyboardEnd = intInRange(read(SETTINGS_KEYS.keyboardEnd), KEYBOARD.MIN_MIDI, KEYBOARD.MAX_MIDI, d.keyboardEnd)
  if (keyboardStart >= keyboardEnd) {
    keyboardStart = d.keyboardStart
    keyboardEnd = d.keyboardEnd
  }
  return {
    keyboardStart,
    keyboardEnd,
    scoreTheme: read(SETTINGS_KEYS.scoreTheme) === 'dark' ? 'dark' : 'light',
    scoreMode: read(SETTINGS_KEYS.scoreMode) === 'tempo' ? 'tempo' : 'wait',
    scoreBpm: intInRange(read(SETTINGS_KEYS.scoreBpm), SCORE_BPM_RANGE.MIN, SCORE_BPM_RANGE.MAX, d.scoreBpm),
    calibrationMs: intInRange(read(SETTINGS_KEYS.calibrationMs), CALIBRATION_RANGE.MIN, CALIBRATION_RANGE.MAX, d.calibrationMs),
    practiceCombo: read(SETTINGS_KEYS.practiceCombo) !== '0',
    practiceKeyboardCollapsed: read(SETTINGS_KEYS.practiceKeyboardCollapsed) === '1',
  }
}

function storedForm(value: StoredSettings[keyof StoredSettings]): string {
  return typeof value === 'boolean' ? (value ? '1' : '0') : String(value)
}

function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

export function removeObsoleteSettings(): void {
  try {
    localStorage.removeItem(OBSOLETE_SCORE_ZOOM_KEY)
  } catch {
    /* storage unavailable: nothing to clean */
  }
}

const STORED = Object.keys(SETTINGS_KEYS) as (keyof StoredSettings)[]

export const useSettingsStore = defineStore('settings', () => {
  removeObsoleteSettings()
  const loaded = loadSettings(readStored)

  const keyboardStart = ref(loaded.keyboardStart)
  const keyboardEnd = ref(loaded.keyboardEnd)
  const scoreTheme = ref<ScoreTheme>(loaded.scoreTheme)
  const scoreZoom = ref<number>(SCORE_ZOOM.DEFAULT)
  const scoreMode = ref<ScoreMode>(loaded.scoreMode)
  const scoreBpm = ref(loaded.scoreBpm)
  const calibrationMs = ref(loaded.calibrationMs)
  const practiceCombo = ref(loaded.practiceCombo)
  const practiceKeyboardCollapsed = ref(loaded.practiceKeyboardCollapsed)

  const members = {
    keyboardStart,
    keyboardEnd,
    scoreTheme,
    scoreMode,
    scoreBpm,
    calibrationMs,
    practiceCombo,
    practiceKeyboardCollapsed,
  }

  // One watcher over all eight: changes made in the same moment are written together
  // and marked for sync once. Write failures are not caught (single values).
  watch(
    () => STORED.map((k) => members[k].value),
    (next, prev) => {
      let changed = false
      STORED.forEach((k, i) => {
        if (Object.is(next[i], prev[i])) return
        localStorage.setItem(SETTINGS_KEYS[k], storedForm(next[i]))
        changed = true
      })
      if (changed) markDirty('settings')
    },
  )

  return {
    keyboardStart,
    keyboardEnd,
    scoreTheme,
    scoreZoom,
    scoreMode,
    scoreBpm,
    calibrationMs,
    practiceCombo,
    practiceKeyboardCollapsed,
  }
})
