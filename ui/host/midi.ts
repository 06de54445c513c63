// Typed wrappers of the host's MIDI bridge: three commands and two note events.

import { invoke, listen, type Unlisten } from './index'

/** What the host sends with every "midi-note-on" and "midi-note-off". */
export interface MidiNotePayload {
  note: number
  velocity: number
  /** 0–15, from the status byte. */
  channel: number
  /** Microseconds since the port was started; may be missing from other senders. */
  timestampUs?: number
}

export const MIDI_NOTE_ON_EVENT = 'midi-note-on'
export const MIDI_NOTE_OFF_EVENT = 'midi-note-off'
/** The open port went away under the host's reader. */
export const MIDI_PORT_LOST_EVENT = 'midi-port-lost'
/** The open port sends more notes than the page can take; sent once per connection. */
export const MIDI_FLOOD_EVENT = 'midi-flood'

export interface MidiPortPayload {
  portName: string
}

/** Names of every MIDI input port, in the driver's order. Never rejects on the host. */
export function listMidiInputs(): Promise<string[]> {
  return invoke<string[]>('list_midi_inputs')
}

/** Opens the first port of that exact name; rejects with the host's text on failure. */
export function connectMidiInput(portName: string): Promise<null> {
  return invoke<null>('connect_midi_input', { portName })
}

/** Closes the open port, if any. */
export function disconnectMidiInput(): Promise<null> {
  return invoke<null>('disconnect_midi_input')
}

export function listenMidiNoteOn(handler: (payload: MidiNotePayload) => void): Promise<Unlisten> {
  return listen<MidiNotePayload>(MIDI_NOTE_ON_EVENT, handler)
}

export function listenMidiNoteOff(handler: (payload: MidiNotePayload) => void): Promise<Unlisten> {
  return listen<MidiNotePayload>(MIDI_NOTE_OFF_EVENT, handler)
}

export function listenMidiPortLost(handler: (payload: MidiPortPayload) => void): Promise<Unlisten> {
  return listen<MidiPortPayload>(MIDI_PORT_LOST_EVENT, handler)
}

export function listenMidiFlood(handler: (payload: MidiPortPayload) => void): Promise<Unlisten> {
  return listen<MidiPortPayload>(MIDI_FLOOD_EVENT, handler)
}
