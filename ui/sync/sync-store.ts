// Stand-in until account sync lands: the store's surface, signed out and idle.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export type PairingStatus = 'idle' | 'starting' | 'waiting' | 'denied' | 'expired'

export const useSyncStore = defineStore('sync', () => {
  const session = ref<unknown | null>(null)
  const pairing = ref<unknown | null>(null)
  const pairingStatus = ref<PairingStatus>('idle')
  const enabled = ref(false)
  const lastSyncedAt = ref<number | null>(null)
  const syncing = ref(false)
  const error = ref<string | null>(null)

  async function init(): Promise<void> {}
  async function signIn(): Promise<void> {}
  function cancelSignIn(): void {}
  async function signOut(): Promise<void> {}
  function setEnabled(on: boolean): void {
    enabled.value = on
  }
  async function doSync(_opts: { manual?: boolean } = {}): Promise<void> {}
  async function deleteCloud(): Promise<boolean> {
    return false
  }

  return {
    session, pairing, pairingStatus, enabled, lastSyncedAt, syncing, error,
    init, signIn, cancelSignIn, signOut, setEnabled, doSync, deleteCloud,
  }
})
