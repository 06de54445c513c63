// The one-time warnings about the database. Whichever part meets the first failure of a
// run ("progress" or "cards") shows it; later failures stay quiet so the player sees one
// toast, not one per statement. History that cannot be read is told apart from runs that
// cannot be saved, and a database of a newer release says so in place of the generic text.

import { useErrorStore } from '@/base/error-store'
import { databaseIsNewer } from './db'

export const STORAGE_WARNING =
  'Heads up: practice history is not being saved to permanent storage right now. ' +
  'New sessions are kept in a temporary cache that may not survive an update or restart. ' +
  `Please email ${__APP_CONFIG__.supportEmail} so we can help fix it.`

export const NEWER_DATABASE_WARNING =
  `Your practice history was written by a newer version of ${__APP_CONFIG__.productName}, so this version cannot save to it. ` +
  'New sessions are kept in a temporary cache until you update the app.'

export const HISTORY_UNREADABLE_WARNING =
  'Your earlier practice history could not be read, so it is not shown right now. ' +
  `Nothing has been deleted. Please email ${__APP_CONFIG__.supportEmail} so we can help fix it.`

export type StorageContext = 'progress' | 'cards'

const shown = { saving: false, reading: false }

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

/** Something could not be written (or the database could not be used at all). */
export function reportStorageFailure(context: StorageContext): void {
  reportOnce('saving', databaseIsNewer() ? NEWER_DATABASE_WARNING : STORAGE_WARNING, context)
}

/** The database opened, but the history in it could not be read. */
export function reportHistoryUnreadable(context: StorageContext): void {
  reportOnce('reading', HISTORY_UNREADABLE_WARNING, context)
}

export function resetStorageWarningForTesting(): void {
  shown.saving = false
  shown.reading = false
}
