// MIDI input service and the keyboard displays built on it (the staff displays of played
// notes are notation's).
export { useMidiStore, type NoteOnListener, type NoteOffListener } from './midi-store'
export { COMPUTER_KEY_MAP } from './computer-keys'
export { usePressedNotes } from './use-pressed-notes'
export { formatElapsed, useElapsed } from './use-elapsed'
export { default as PianoKeys } from './PianoKeys.vue'
export { default as VirtualPiano } from './VirtualPiano.vue'
export { default as MidiKeyboardDisplay } from './MidiKeyboardDisplay.vue'
export { default as MidiStatus } from './MidiStatus.vue'
