// The combo meter: rises with clean answers (more when fast), drops on wrong notes,
// drains slowly while a run feeds it, and maps its value onto the rank letters.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { COMBO_METER, COMBO_RANKS, type ComboRank } from '@/base/constants'

export type ComboFlash = 'up' | 'down' | null

export const FLASH_MS = 450
/** Taken off the meter on every drain tick (5 per second at 100 ms ticks). */
export const DRAIN_PER_TICK = (COMBO_METER.DECAY_PER_SEC * COMBO_METER.DECAY_TICK_MS) / 1000

export function comboRankFor(meter: number): ComboRank {
  let row = COMBO_RANKS[0]
  for (const r of COMBO_RANKS) if (r.min <= meter) row = r
  return row
}

export const useComboStore = defineStore('combo', () => {
  const meter = ref(0)
  const active = ref(false)
  const peakMeter = ref(0)
  const flash = ref<ComboFlash>(null)

  const currentRank = computed(() => comboRankFor(meter.value))
  const nextRank = computed<ComboRank | null>(() => {
    const i = COMBO_RANKS.indexOf(currentRank.value)
    return COMBO_RANKS[i + 1] ?? null
  })
  const progressToNext = computed(() => {
    const next = nextRank.value
    if (!next) return 1
    const cur = currentRank.value
    const p = (meter.value - cur.min) / (next.min - cur.min)
    return Math.min(1, Math.max(0, p))
  })
  const peakRank = computed(() => comboRankFor(peakMeter.value).rank)

  let drainTimer: ReturnType<typeof setInterval> | null = null

  function change(d: number): void {
    const before = currentRank.value.rank
    meter.value = Math.min(COMBO_METER.MAX, Math.max(COMBO_METER.MIN, meter.value + d))
    peakMeter.value = Math.max(peakMeter.value, meter.value)
    if (currentRank.value.rank !== before) {
      flash.value = d > 0 ? 'up' : 'down'
      setTimeout(() => {
        flash.value = null
      }, FLASH_MS)
    }
  }

  function cancelDrain(): void {
    if (drainTimer !== null) clearInterval(drainTimer)
    drainTimer = null
  }

  function start(): void {
    meter.value = 0
    peakMeter.value = 0
    flash.value = null
    active.value = true
    cancelDrain()
    drainTimer = setInterval(() => {
      if (active.value) change(-DRAIN_PER_TICK)
    }, COMBO_METER.DECAY_TICK_MS)
  }

  function stop(): void {
    active.value = false
    cancelDrain()
  }

  function hit(firstTry: boolean, responseMs?: number | null): void {
    if (!active.value) return
    if (!firstTry) {
      change(COMBO_METER.RETRY)
      return
    }
    const fast = typeof responseMs === 'number' && responseMs < COMBO_METER.FAST_RESPONSE_MS
    change(COMBO_METER.HIT + (fast ? COMBO_METER.FAST_BONUS : 0))
  }

  function miss(): void {
    if (active.value) change(COMBO_METER.MISS)
  }

  return {
    meter,
    active,
    peakMeter,
    flash,
    currentRank,
    nextRank,
    progressToNext,
    peakRank,
    start,
    stop,
    hit,
    miss,
  }
})
