// The training-session store of every mode, one shared instance per store id.
import {
  chordPitchClassSequencing,
  chordToneSequencing,
  countInOrderSequencing,
  defineTrainingStore,
  noteSpacedRepetition,
} from './training-session-store'
import { gradedReadingMode, notesMode } from './note-modes'
import { intervalsMode } from './interval-mode'
import { arpeggiosMode, chordsMode } from './chord-modes'
import { keySignaturesMode, scalesMode } from './scale-modes'
import { harmonyCompassMode } from './harmony-compass-mode'
import { chordProgressionsMode, chordSlotSequencing } from './progression-mode'

export const useTrainingStore = defineTrainingStore('training', {
  mode: notesMode,
  mistakeKey: (exercise) => exercise.note,
  spacedRepetition: noteSpacedRepetition,
})

export const useGradedReadingTrainingStore = defineTrainingStore('graded-reading-training', {
  mode: gradedReadingMode,
  mistakeKey: (exercise) => exercise.note,
})

export const useIntervalTrainingStore = defineTrainingStore('interval-training', {
  mode: intervalsMode,
  mistakeKey: (exercise) => exercise.intervalId,
})

export const useChordTrainingStore = defineTrainingStore('chord-training', {
  mode: chordsMode,
  mistakeKey: (exercise) => exercise.qualityId,
  sequencing: chordToneSequencing,
})

export const useArpeggioTrainingStore = defineTrainingStore('arpeggio-training', {
  mode: arpeggiosMode,
  mistakeKey: (exercise) => exercise.qualityId,
  sequencing: countInOrderSequencing,
})

export const useScaleTrainingStore = defineTrainingStore('scale-training', {
  mode: scalesMode,
  mistakeKey: (exercise) => exercise.scaleId,
  sequencing: countInOrderSequencing,
})

export const useKeySignatureTrainingStore = defineTrainingStore('key-signature-training', {
  mode: keySignaturesMode,
  // The signature shown, whichever of its keys was being played.
  mistakeKey: (exercise) => exercise.notationSpec,
  sequencing: countInOrderSequencing,
})

export const useHarmonyCompassTrainingStore = defineTrainingStore('harmony-compass-training', {
  mode: harmonyCompassMode,
  mistakeKey: (exercise) => exercise.label,
  sequencing: chordPitchClassSequencing,
})

export const useProgressionTrainingStore = defineTrainingStore('progression-training', {
  mode: chordProgressionsMode,
  mistakeKey: (exercise) => exercise.progressionId,
  sequencing: chordSlotSequencing,
})
