// The training-session stores of the single-note modes. The other modes' stores are
// made the same way, from their modes and sequencing kinds.
import { defineTrainingStore, noteSpacedRepetition } from './training-session-store'
import { gradedReadingMode, notesMode } from './note-modes'

export const useTrainingStore = defineTrainingStore('training', {
  mode: notesMode,
  mistakeKey: (exercise) => exercise.note,
  spacedRepetition: noteSpacedRepetition,
})

export const useGradedReadingTrainingStore = defineTrainingStore('graded-reading-training', {
  mode: gradedReadingMode,
  mistakeKey: (exercise) => exercise.note,
})
