// Change marking for sync. Until the sync store lands this only records which
// sections were marked, in order, so the stores that call it can be checked.

export type SyncSection =
  | 'achievements'
  | 'game-scores'
  | 'progress'
  | 'activity'
  | 'settings'
  | 'audio'
  | 'reflection'

const marks: SyncSection[] = []

export function markDirty(section: SyncSection): void {
  marks.push(section)
}

/** The sections marked so far, oldest first. */
export function dirtyMarksForTesting(): readonly SyncSection[] {
  return marks
}

export function clearDirtyMarksForTesting(): void {
  marks.length = 0
}
