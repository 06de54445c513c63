import { computed, onScopeDispose, watch } from 'vue'
import { useErrorStore } from '@/base/error-store'
import { timerSet } from '@/base/timer-set'

export const ERROR_TOAST_MS = 6000

/**
 * The newest error, each dismissed 6 s after it became the newest. Synchronous, so two
 * reports in one tick each get their timer and none lingers in the list.
 */
export function useNewestError() {
  const store = useErrorStore()
  const timers = timerSet()

  watch(
    () => store.errors[0]?.id,
    (id) => {
      if (!id) return
      timers.after(ERROR_TOAST_MS, () => store.dismiss(id))
    },
    { flush: 'sync', immediate: true },
  )

  onScopeDispose(timers.clear)

  const newest = computed(() => store.errors[0] ?? null)
  return { newest, dismiss: (id: string) => store.dismiss(id) }
}
