// The Data section's two backup actions with their messages. The screen holds one of
// these while it is shown; the busy flag keeps a second action from starting.
import { ref, type Ref } from 'vue'
import { useErrorStore } from '@/base/error-store'
import type { ExportResult, ImportResult } from './backup'

export interface BackupActions {
  busy: Ref<boolean>
  status: Ref<string>
  isError: Ref<boolean>
  runExport(): Promise<void>
  runImport(): Promise<void>
}

export const BACKUP_MESSAGES = {
  saved: 'Backup saved. Keep the file somewhere safe.',
  saveFailed: "Couldn't save the backup. Try a different folder.",
  readFailed: `Couldn't read that file. If it is a Notewarden backup, email ${__APP_CONFIG__.supportEmail}.`,
  durableWarning:
    ' Heads up: the local database is unavailable, so restored history sits in temporary storage for now.',
} as const

export function importedMessage(sessions: number, attempts: number, durable: boolean): string {
  return (
    `Import complete: ${sessions} new ${sessions === 1 ? 'session' : 'sessions'} and ` +
    `${attempts} new note ${attempts === 1 ? 'record' : 'records'} added.` +
    (durable ? '' : BACKUP_MESSAGES.durableWarning)
  )
}

export function useBackupActions(run: {
  exportBackup(): Promise<ExportResult>
  importBackup(): Promise<ImportResult>
}): BackupActions {
  const busy = ref(false)
  const status = ref('')
  const isError = ref(false)

  async function action(body: () => Promise<void>, failure: string): Promise<void> {
    if (busy.value) return
    busy.value = true
    status.value = ''
    isError.value = false
    try {
      await body()
    } catch (e) {
      status.value = failure
      isError.value = true
      useErrorStore().report(e, 'backup')
    } finally {
      busy.value = false
    }
  }

  const runExport = () =>
    action(async () => {
      const r = await run.exportBackup()
      if (r.status === 'saved') status.value = BACKUP_MESSAGES.saved
    }, BACKUP_MESSAGES.saveFailed)

  const runImport = () =>
    action(async () => {
      const r = await run.importBackup()
      if (r.status === 'imported')
        status.value = importedMessage(r.summary.sessionsAdded, r.summary.attemptsAdded, r.summary.historyDurable)
      else if (r.status === 'invalid') {
        status.value = `That file didn't import: ${r.reason}.`
        isError.value = true
      }
    }, BACKUP_MESSAGES.readFailed)

  return { busy, status, isError, runExport, runImport }
}
