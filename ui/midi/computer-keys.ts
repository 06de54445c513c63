// The computer keys that play one chromatic octave: white keys on the home row,
// black keys on the row above.

import { clock } from '@/base/clock'

export const COMPUTER_KEY_MAP: Readonly<Record<string, number>> = Object.freeze({
  a: 60,
  w: 61,
  s: 62,
  e: 63,
  d: 64,
  f: 65,
  t: 66,
  g: 67,
  y: 68,
  h: 69,
  u: 70,
  j: 71,
  k: 72,
})

export const MIN_OCTAVE_SHIFT = -1
export const MAX_OCTAVE_SHIFT = 1

/** The key map moved by whole octaves. */
export function shiftedKeyMap(octaveShift: number): Record<string, number> {
  const out: Record<string, number> = {}
  for (const [key, note] of Object.entries(COMPUTER_KEY_MAP)) out[key] = note + 12 * octaveShift
  return out
}

const TEXT_INPUT_TYPES = new Set([
  '', 'text', 'search', 'email', 'password', 'url', 'tel', 'number',
  'date', 'datetime-local', 'month', 'time', 'week',
])

/** Typing into a field must not play notes. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false
  const el = target as HTMLElement
  const tag = el.tagName.toLowerCase()
  if (tag === 'textarea' || tag === 'select') return true
  if (tag === 'input') return TEXT_INPUT_TYPES.has(((el as HTMLInputElement).type || '').toLowerCase())
  return false
}

/**
 * An event's time stamp on the page clock. Events are stamped on the performance
 * clock; their age is carried over to the shared clock so that every note source
 * stays on one timeline, also when tests replace the clock.
 */
export function eventTime(e: Event): number {
  const nowPerf = clock.perf()
  if (typeof performance === 'undefined' || !Number.isFinite(e.timeStamp) || e.timeStamp <= 0) return nowPerf
  const age = performance.now() - e.timeStamp
  return age >= 0 && age < 60_000 ? nowPerf - age : nowPerf
}
