// Which lessons have been opened: a JSON array of lesson ids in the web view's local
// storage, in the order first opened. Only the Lessons screen reads or writes it.

export const READ_RECORD_KEY = 'notewarden:lessonsRead'

type Store = Pick<Storage, 'getItem' | 'setItem'>

function defaultStorage(): Store | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

/**
 * The stored ids. A missing record, text that is not JSON or JSON that is not an array all
 * count as none read; the next write replaces them. Ids naming no lesson are kept, so a
 * later program that knows them still finds them.
 */
export function loadReadRecord(storage: Store | null = defaultStorage()): string[] {
  let raw: string | null
  try {
    raw = storage?.getItem(READ_RECORD_KEY) ?? null
  } catch {
    return []
  }
  if (raw === null) return []
  try {
    const parsed: unknown = JSON.parse(raw)
    if (!Array.isArray(parsed)) return []
    return [...new Set(parsed.filter((id): id is string => typeof id === 'string'))]
  } catch {
    return []
  }
}

/** The record with `id` added at the end, unless it is already there (then the same list). */
export function withRead(record: readonly string[], id: string): string[] {
  return record.includes(id) ? [...record] : [...record, id]
}

/** Writes the record; a full or unavailable storage is ignored (the screen keeps its own copy). */
export function saveReadRecord(record: readonly string[], storage: Store | null = defaultStorage()): void {
  try {
    storage?.setItem(READ_RECORD_KEY, JSON.stringify(record))
  } catch {
    // Nothing to do: the lesson shows as read for as long as the screen stays open.
  }
}

/** How many of the given lesson ids are in the record. */
export function countRead(record: readonly string[], lessonIds: readonly string[]): number {
  const read = new Set(record)
  return lessonIds.filter((id) => read.has(id)).length
}
