// The user's two sound settings, kept in local storage and marked for cloud sync.
import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { AUDIO_DEFAULTS } from '@/base/constants'
import { markDirty } from '@/data/change-stamps'
import { DEFAULT_SOUNDBANK, SOUNDBANK_IDS, isSoundbankId, type SoundbankId } from './soundbanks'

export { SOUNDBANK_IDS, type SoundbankId }

export const VOLUME_KEY = 'notewarden:volume'
export const SOUNDBANK_KEY = 'notewarden:soundbank'

function readItem(storage: Storage, key: string): string | null {
  try {
    return storage.getItem(key)
  } catch {
    return null
  }
}

/** The stored text read as a leading decimal number, clamped to 0..1; anything else gives the default. */
export function parseStoredVolume(text: string | null): number {
  const v = parseFloat(text ?? '')
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : AUDIO_DEFAULTS.DEFAULT_VOLUME
}

export function parseStoredSoundbank(text: string | null): SoundbankId {
  return isSoundbankId(text) ? text : DEFAULT_SOUNDBANK
}

export const useAudioStore = defineStore('audio', () => {
  const volume = ref<number>(parseStoredVolume(readItem(localStorage, VOLUME_KEY)))
  const soundbankId = ref<string>(parseStoredSoundbank(readItem(localStorage, SOUNDBANK_KEY)))

  // An id no bank answers to (an older or newer device's, through sync) plays and keeps
  // the grand piano; corrected at once so no watcher ever sees it.
  watch(
    soundbankId,
    (id) => {
      if (!isSoundbankId(id)) soundbankId.value = DEFAULT_SOUNDBANK
    },
    { flush: 'sync' },
  )

  // Unguarded on purpose: a refused write reaches the shell's error reporting.
  watch(volume, (v) => localStorage.setItem(VOLUME_KEY, String(v)))
  watch(soundbankId, (id) => localStorage.setItem(SOUNDBANK_KEY, id))
  // One watcher for both, so changing the two together marks the section once.
  watch([volume, soundbankId], () => markDirty('audio'))

  return { volume, soundbankId }
})
