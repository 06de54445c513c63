// The MIDI keyboard strip's range, kept under the settings' keys "notewarden:kbStart"
// and "notewarden:kbEnd". Read with the settings' rules: the leading integer of the
// stored text within 21–108, else the default; a start not below the end gives both
// defaults.

import { computed, ref, type WritableComputedRef } from 'vue'
import { KEYBOARD } from '@/shell/constants'

export const KB_START_KEY = 'notewarden:kbStart'
export const KB_END_KEY = 'notewarden:kbEnd'
export const DEFAULT_KEYBOARD_START = 48
export const DEFAULT_KEYBOARD_END = 84

function readNote(key: string, fallback: number): number {
  let text: string | null = null
  try {
    text = localStorage.getItem(key)
  } catch {
    return fallback
  }
  const m = /^\s*([+-]?\d+)/.exec(text ?? '')
  if (!m) return fallback
  const n = Number.parseInt(m[1], 10)
  return n >= KEYBOARD.MIN_MIDI && n <= KEYBOARD.MAX_MIDI ? n : fallback
}

export function loadKeyboardRange(): { start: number; end: number } {
  const start = readNote(KB_START_KEY, DEFAULT_KEYBOARD_START)
  const end = readNote(KB_END_KEY, DEFAULT_KEYBOARD_END)
  if (start >= end) return { start: DEFAULT_KEYBOARD_START, end: DEFAULT_KEYBOARD_END }
  return { start, end }
}

let state: { start: ReturnType<typeof ref<number>>; end: ReturnType<typeof ref<number>> } | null = null

function shared() {
  if (!state) {
    const loaded = loadKeyboardRange()
    state = { start: ref(loaded.start), end: ref(loaded.end) }
  }
  return state
}

export function useKeyboardRange(): {
  keyboardStart: WritableComputedRef<number>
  keyboardEnd: WritableComputedRef<number>
} {
  const s = shared()
  return {
    keyboardStart: computed({
      get: () => s.start.value as number,
      set: (v: number) => {
        s.start.value = v
        localStorage.setItem(KB_START_KEY, String(v))
      },
    }),
    keyboardEnd: computed({
      get: () => s.end.value as number,
      set: (v: number) => {
        s.end.value = v
        localStorage.setItem(KB_END_KEY, String(v))
      },
    }),
  }
}

/** Tests start from what is stored now. */
export function resetKeyboardRangeForTesting(): void {
  state = null
}
