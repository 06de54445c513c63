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
