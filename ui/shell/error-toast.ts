import { computed, onScopeDispose, watch } from 'vue'
import { useErrorStore } from './error-store'

export const ERROR_TOAST_MS = 6000

/**
 * The newest error, each dismissed 6 s after it became the newest. Synchronous, so two
 * reports in one tick each get their timer and none lingers in the list.
 */
export function useNewestError() {
  const store = useErrorStore()
  const timers = new Set<ReturnType<typeof setTimeout>>()

  watch(
    () => store.errors[0]?.id,
    (id) => {
      if (!id) return
      const t = setTimeout(() => {
        timers.delete(t)
        store.dismiss(id)
      }, ERROR_TOAST_MS)
      timers.add(t)
    },
    { flush: 'sync', immediate: true },
  )

  onScopeDispose(() => {
    for (const t of timers) clearTimeout(t)
    timers.clear()
  })

  const newest = computed(() => store.errors[0] ?? null)
  return { newest, dismiss: (id: string) => store.dismiss(id) }
}
