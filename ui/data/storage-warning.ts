// The one-time warning that history is no longer reaching the database. Whichever
// part meets the first failure of a run ("progress" or "cards") shows it; later
// failures stay quiet so the player sees one toast, not one per statement.

import { useErrorStore } from '@/shell/error-store'

export const STORAGE_WARNING =
  'Heads up: practice history is not being saved to permanent storage right now. ' +
  'New sessions are kept in a temporary cache that may not survive an update or restart. ' +
  `Please email ${__APP_CONFIG__.supportEmail} so we can help fix it.`

export type StorageContext = 'progress' | 'cards'

let shown = false

export function reportStorageFailure(context: StorageContext): void {
  if (shown) return
  shown = true
  try {
    useErrorStore().report(new Error(STORAGE_WARNING), context)
  } catch {
    // The warning did not get out: let the next failure try again.
    shown = false
  }
}

export function resetStorageWarningForTesting(): void {
  shown = false
}
