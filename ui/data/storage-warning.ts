// The one-time warnings about the database. Whichever part meets the first failure of a
// run ("progress" or "cards") shows it; later failures stay quiet so the player sees one
// toast, not one per statement. History that cannot be read is told apart from runs that
// cannot be saved, and a database of a newer release says so in place of the generic text.
// A warning says a run waits in the temporary cache only when local storage took it; when
// it refused, the run waits in the page's memory alone, and the player is told that closing
// the program then loses it (once, even after the cache text was shown).

import { useErrorStore } from '@/base/error-store'
import { databaseIsNewer } from './db'

export const STORAGE_WARNING =
  'Heads up: practice history is not being saved to permanent storage right now. ' +
  'New sessions are kept in a temporary cache that may not survive an update or restart. ' +
  `Please email ${__APP_CONFIG__.supportEmail} so we can help fix it.`

export const MEMORY_ONLY_WARNING =
  'Heads up: practice history is not being saved right now, and the temporary cache is full or switched off. ' +
  'New sessions are kept only while the app stays open: they are saved as soon as storage works again, ' +
  'and lost if you close the app before then. ' +
  `Please email ${__APP_CONFIG__.supportEmail} so we can help fix it.`

export const NEWER_DATABASE_WARNING =
  `Your practice history was written by a newer version of ${__APP_CONFIG__.productName}, so this version cannot save to it. ` +
  'New sessions are kept in a temporary cache until you update the app.'

export const NEWER_DATABASE_MEMORY_ONLY_WARNING =
  `Your practice history was written by a newer version of ${__APP_CONFIG__.productName}, so this version cannot save to it, ` +
  'and the temporary cache is full or switched off. ' +
  'New sessions are kept only while the app stays open and are lost when you close it: update the app to keep them.'

export const HISTORY_UNREADABLE_WARNING =
  'Your earlier practice history could not be read, so it is not shown right now. ' +
  `Nothing has been deleted. Please email ${__APP_CONFIG__.supportEmail} so we can help fix it.`

export type StorageContext = 'progress' | 'cards'

const shown = { saving: false, memoryOnly: false, reading: false }

function reportOnce(kind: keyof typeof shown, message: string, context: StorageContext): void {
  if (shown[kind]) return
  shown[kind] = true
  try {
    useErrorStore().report(new Error(message), context)
  } catch {
    // The warning did not get out: let the next failure try again.
    shown[kind] = false
  }
}

const PROBE_KEY = 'notewarden:storage-probe'

/** Whether local storage takes a write now: full or switched off, it refuses. */
function localStorageTakesWrites(): boolean {
  try {
    localStorage.setItem(PROBE_KEY, '')
    localStorage.removeItem(PROBE_KEY)
    return true
  } catch {
    return false
  }
}

/**
 * Something could not be written (or the database could not be used at all). `cached` tells
 * whether the run waits in the local copy; without a run, local storage is asked whether it
 * would take one.
 */
export function reportStorageFailure(context: StorageContext, cached: boolean = localStorageTakesWrites()): void {
  const newer = databaseIsNewer()
  if (!cached) reportOnce('memoryOnly', newer ? NEWER_DATABASE_MEMORY_ONLY_WARNING : MEMORY_ONLY_WARNING, context)
  else if (!shown.memoryOnly) reportOnce('saving', newer ? NEWER_DATABASE_WARNING : STORAGE_WARNING, context)
}

/** The database opened, but the history in it could not be read. */
export function reportHistoryUnreadable(context: StorageContext): void {
  reportOnce('reading', HISTORY_UNREADABLE_WARNING, context)
}

export function resetStorageWarningForTesting(): void {
  shown.saving = false
  shown.memoryOnly = false
  shown.reading = false
}
