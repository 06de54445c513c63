// The one update state of the page: a silent check at start, a manual one from Settings,
// and the download, install and restart behind the banner's button.
import { ref } from 'vue'
import { isDesktop } from '@/base/platform'
import type { DownloadEvent, UpdateHandle } from './updater-host'

export type UpdaterStatus = 'idle' | 'checking' | 'available' | 'uptodate' | 'downloading' | 'ready' | 'error'

interface HostGroups {
  updater: () => Promise<typeof import('./updater-host')>
  process: () => Promise<typeof import('./process-host')>
}

const defaultHost: HostGroups = {
  updater: () => import('./updater-host'),
  process: () => import('./process-host'),
}

let host: HostGroups = defaultHost
let desktop = isDesktop

/** Tests replace the host groups and the platform flag here. */
export function setUpdaterHostForTesting(groups: HostGroups | null, onDesktop = isDesktop): void {
  host = groups ?? defaultHost
  desktop = onDesktop
}

const status = ref<UpdaterStatus>('idle')
const version = ref<string | null>(null)
const notes = ref('')
const progress = ref(0)
const error = ref<string | null>(null)
let kept: UpdateHandle | null = null

function text(e: unknown): string {
  if (e instanceof Error) return e.message
  return typeof e === 'string' ? e : String(e)
}

async function check(silent = true): Promise<void> {
  if (!desktop) return
  status.value = 'checking'
  error.value = null
  try {
    const { checkForUpdate } = await host.updater()
    const update = await checkForUpdate()
    if (update) {
      kept = update
      version.value = update.version
      notes.value = update.body ?? ''
      status.value = 'available'
    } else {
      status.value = silent ? 'idle' : 'uptodate'
    }
  } catch (e) {
    error.value = text(e)
    status.value = silent ? 'idle' : 'error'
  }
}

async function installAndRelaunch(): Promise<void> {
  const update = kept
  if (!update || !desktop) return
  status.value = 'downloading'
  progress.value = 0
  let total = 0
  let received = 0
  const onEvent = (e: DownloadEvent) => {
    if (e.event === 'Started') {
      total = Number(e.data?.contentLength) || 0
    } else if (e.event === 'Progress') {
      received += Number(e.data?.chunkLength) || 0
      progress.value = total > 0 ? Math.round((received / total) * 100) : 0
    } else if (e.event === 'Finished') {
      progress.value = 100
    }
  }
  try {
    const { downloadAndInstall } = await host.updater()
    await downloadAndInstall(update, onEvent)
    status.value = 'ready'
    const { relaunch } = await host.process()
    await relaunch()
  } catch (e) {
    error.value = text(e)
    status.value = 'error'
  }
}

function dismiss(): void {
  status.value = 'idle'
}

export function useUpdater() {
  return { status, version, notes, progress, error, check, installAndRelaunch, dismiss }
}
