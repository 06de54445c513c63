// Stand-in until achievements land: nothing is ever unlocked.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export interface Achievement {
  id: string
  name: string
  description: string
  icon: string
}

export const useAchievementsStore = defineStore('achievements', () => {
  const unlocked = ref<Record<string, number>>({})
  const toastQueue = ref<Achievement[]>([])

  function refresh(_opts: { silent?: boolean } = {}): Achievement[] {
    return []
  }
  function clear(): void {
    unlocked.value = {}
    toastQueue.value = []
  }
  function applySynced(map: Record<string, number>): void {
    unlocked.value = { ...map }
  }

  return { unlocked, toastQueue, refresh, clear, applySynced }
})
