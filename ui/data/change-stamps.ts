// Change stamps: per synced section, the time of its last local change. Every store that
// owns a synced section calls `markDirty` on each change; the sync store listens to
// schedule an upload, and a merge compares the stamps to know which side changed last.
import { clock } from '@/base/clock'

export type SyncSection =
  | 'achievements'
  | 'game-scores'
  | 'progress'
  | 'activity'
  | 'settings'
  | 'audio'
  | 'reflection'

export const STAMPS_KEY = 'notewarden:sync:stamps:v1'

type Stamps = Record<string, number>

const listeners = new Set<(section: SyncSection) => void>()
// A counter, not a flag: overlapping suppressed steps (an apply during a close-time round
// beside another) must never leave marking switched off, nor switch it on early.
let suppressed = 0
const marks: SyncSection[] = []

function readStamps(): Stamps {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(STAMPS_KEY) ?? '{}')
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Stamps) : {}
  } catch {
    return {}
  }
}

function writeStamps(stamps: Stamps): void {
  try {
    localStorage.setItem(STAMPS_KEY, JSON.stringify(stamps))
  } catch {
    /* not marked this time; the next change of the section stamps it again */
  }
}

export function getStamp(section: string): number {
  const v = readStamps()[section]
  return typeof v === 'number' && Number.isFinite(v) ? v : 0
}

export function markDirty(section: SyncSection): void {
  if (suppressed > 0) return
  marks.push(section)
  const stamps = readStamps()
  stamps[section] = clock.now()
  writeStamps(stamps)
  for (const l of Array.from(listeners)) l(section)
}

export function setStamp(section: string, at: number): void {
  const stamps = readStamps()
  stamps[section] = at
  writeStamps(stamps)
}

export async function withStampsSuppressed<T>(step: () => Promise<T>): Promise<T> {
  suppressed++
  try {
    return await step()
  } finally {
    suppressed--
  }
}

export function onDirty(listener: (section: SyncSection) => void): () => void {
  listeners.add(listener)
  return () => listeners.delete(listener)
}

/** The sections marked so far (outside suppression), oldest first. */
export function dirtyMarksForTesting(): readonly SyncSection[] {
  return marks
}

export function clearDirtyMarksForTesting(): void {
  marks.length = 0
}
