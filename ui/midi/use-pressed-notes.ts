import { computed, type ComputedRef, type Ref } from 'vue'
import { storeToRefs } from 'pinia'
import { useMidiStore } from './midi-store'

/** The held notes as the store keeps them, and in ascending order. */
export function usePressedNotes(): { activeNotes: Ref<Set<number>>; sortedNotes: ComputedRef<number[]> } {
  const { activeNotes } = storeToRefs(useMidiStore())
  const sortedNotes = computed(() => [...activeNotes.value].sort((a, b) => a - b))
  return { activeNotes, sortedNotes }
}
