import { ref } from 'vue'

// Page-wide counters: the navigation bar bumps one when its link is clicked, and the
// Train, Games and Practice screens watch theirs to go back to their start view.
const trainResetSignal = ref(0)
const gamesResetSignal = ref(0)
const practiceResetSignal = ref(0)

const resetTrain = () => {
  trainResetSignal.value += 1
}
const resetGames = () => {
  gamesResetSignal.value += 1
}
const resetPractice = () => {
  practiceResetSignal.value += 1
}

export function useResetSignals() {
  return { trainResetSignal, gamesResetSignal, practiceResetSignal, resetTrain, resetGames, resetPractice }
}
