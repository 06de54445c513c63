// Staff notation drawing and the display components of the training modes.
export { useStaffNotation, type StaffNotation } from './use-staff-notation'
export {
  defaultSpeller,
  DEFAULT_STAFF_COLOR,
  chordSpeller,
  type ChordRowSpelling,
  type FingerList,
  type RowSpelling,
  type NotationKey,
  type RenderOptions,
  type Speller,
  type StaffClef,
  type StaffNotationOptions,
  type NoteDuration,
  type WrittenNote,
} from './staff-layout'
export { default as IntervalDisplay } from './IntervalDisplay.vue'
export { default as ChordDisplay } from './ChordDisplay.vue'
export { default as ArpeggioDisplay } from './ArpeggioDisplay.vue'
export { default as ScaleDisplay } from './ScaleDisplay.vue'
export { default as ChordProgressionDisplay } from './ChordProgressionDisplay.vue'
export { default as KeyNoteDisplay } from './KeyNoteDisplay.vue'
export { default as KeySignatureDisplay } from './KeySignatureDisplay.vue'
export { default as NoteDisplay } from './NoteDisplay.vue'
export { default as PressedNoteDisplay } from './PressedNoteDisplay.vue'
