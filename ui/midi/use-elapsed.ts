import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'
import { clock } from '@/base/clock'

export const ELAPSED_TICK_MS = 1000

export function formatElapsed(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`
}

/**
 * Minutes and seconds since the getter's start time (epoch ms). While the getter
 * gives null the text stays as it was, so it freezes at the end of a run.
 */
export function useElapsed(startTime: () => number | null): { elapsed: Ref<string> } {
  const elapsed = ref('0:00')
  let timer: ReturnType<typeof setInterval> | null = null

  function update(): void {
    const start = startTime()
    if (start === null) return
    const s = Math.max(0, Math.floor((clock.now() - start) / 1000))
    elapsed.value = formatElapsed(s)
  }

  onMounted(() => {
    update()
    timer = setInterval(update, ELAPSED_TICK_MS)
  })
  onBeforeUnmount(() => {
    if (timer !== null) clearInterval(timer)
    timer = null
  })
  return { elapsed }
}
