// Stand-in until the updater lands: one shared state that never finds an update.
import { ref } from 'vue'
import { isDesktop } from '@/shell/platform'

export type UpdaterStatus = 'idle' | 'checking' | 'available' | 'uptodate' | 'downloading' | 'ready' | 'error'

const status = ref<UpdaterStatus>('idle')
const version = ref<string | null>(null)
const notes = ref('')
const progress = ref(0)
const error = ref<string | null>(null)

async function check(silent = true): Promise<void> {
  if (!isDesktop) return
  status.value = 'checking'
  error.value = null
  status.value = silent ? 'idle' : 'uptodate'
}

async function installAndRelaunch(): Promise<void> {}

function dismiss(): void {
  status.value = 'idle'
}

export function useUpdater() {
  return { status, version, notes, progress, error, check, installAndRelaunch, dismiss }
}
