import { onScopeDispose, ref, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue'

/**
 * A number that eases (cubic out) from what it shows now to the source's value.
 * Each frame reads the source afresh, so the animation always lands on its latest value.
 */
export function useCountUp(source: MaybeRefOrGetter<number>, durationMs = 900): Ref<number> {
  const shown = ref(0)
  let frame: number | null = null
  let from = 0
  let startAt: number | null = null

  const cancel = () => {
    if (frame !== null) cancelAnimationFrame(frame)
    frame = null
  }

  const step = (t: number) => {
    frame = null
    if (startAt === null) startAt = t
    const p = durationMs > 0 ? Math.min(1, (t - startAt) / durationMs) : 1
    const eased = 1 - (1 - p) ** 3
    shown.value = from + (toValue(source) - from) * eased
    if (p < 1) frame = requestAnimationFrame(step)
  }

  watch(
    () => toValue(source),
    () => {
      cancel()
      from = shown.value
      startAt = null
      frame = requestAnimationFrame(step)
    },
    { immediate: true },
  )

  onScopeDispose(cancel)
  return shown
}
