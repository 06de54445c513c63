// Local storage read defensively: storage switched off, a missing key and text that is not
// JSON all give the caller's fallback, never an exception.

/** The parsed value under `key`, or `fallback` when it is missing or not JSON. */
export function readStoredJson(key: string, fallback: unknown): unknown {
  try {
    const raw = localStorage.getItem(key)
    return JSON.parse(raw ?? JSON.stringify(fallback))
  } catch {
    return fallback
  }
}

/**
 * Writes `value` as JSON under `key` and answers whether it is stored; a full or switched-off
 * storage only loses the copy (a caller that must know it holds looks at the answer).
 */
export function writeStoredJson(key: string, value: unknown): boolean {
  try {
    localStorage.setItem(key, JSON.stringify(value))
    return true
  } catch {
    /* the stored copy is a convenience: losing it must not stop the caller */
    return false
  }
}

/** Removes `keys`; a switched-off storage holds nothing under them either. */
export function removeStored(...keys: string[]): void {
  try {
    for (const key of keys) localStorage.removeItem(key)
  } catch {
    /* storage unavailable */
  }
}

/** The longest key or short text a stored map may hold. */
export const MAX_KEY_LENGTH = 256

/**
 * A key naming a member every object has ("__proto__", "toString", "valueOf"...) would be
 * read as that member, or change what later code sees when the map is copied.
 */
export function isMapKey(k: string): boolean {
  return k.length > 0 && k.length <= MAX_KEY_LENGTH && !(k in Object.prototype) && k !== 'prototype'
}

// Readers of values that came from storage or from another device: anything that is not a
// finite number (or an object of them) reads as nothing.

export function finiteOrZero(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0
}

export function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}

/** The own entries whose values are finite numbers, under keys no object member shadows. */
export function finiteNumberMap(v: unknown): Record<string, number> {
  const out: Record<string, number> = {}
  if (!isObject(v)) return out
  for (const [k, x] of Object.entries(v)) if (isMapKey(k) && typeof x === 'number' && Number.isFinite(x)) out[k] = x
  return out
}
