// The updater plug-in's commands, in their own chunk: loaded on the first check, not at start.
import { invoke, listen } from '@/host'

export interface UpdateHandle {
  rid: number
  version: string
  currentVersion: string
  date: string | null
  body: string
  rawJson: unknown
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength?: number } }
  | { event: 'Finished'; data: Record<string, never> }

export function checkForUpdate(): Promise<UpdateHandle | null> {
  return invoke<UpdateHandle | null>('plugin:updater|check', {})
}

let channels = 0

/** Downloads, verifies and installs; progress arrives in order on a channel of this call. */
export async function downloadAndInstall(update: UpdateHandle, onEvent: (e: DownloadEvent) => void): Promise<void> {
  const channel = `updater-progress-${Date.now().toString(36)}-${++channels}`
  const unlisten = await listen<DownloadEvent>(channel, onEvent)
  try {
    await invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel })
  } finally {
    unlisten()
  }
}
