// A stand-in for the native host's MIDI bridge, for unit tests of the midi store and
// the components that drive it.
import type { HostBridge } from '@/host/index'
import type { MidiNotePayload } from '@/host/midi'

export interface FakeMidiHost extends HostBridge {
  /** Ports the host lists, in order. */
  ports: string[]
  /** Ports that are listed but refuse to open (held by another program). */
  busy: Set<string>
  /** Every MIDI command, with its arguments. */
  calls: Array<[string, Record<string, unknown> | undefined]>
  failListing: boolean
  failDisconnect: boolean
  /** Commands that wait until the test calls release(). */
  hold: Set<string>
  release(): void
  emit(event: 'midi-note-on' | 'midi-note-off', payload: Partial<MidiNotePayload> & { note: number }): void
  /** The host's news of the open port: it went away, or it floods. */
  emitPortNews(event: 'midi-port-lost' | 'midi-flood', portName: string): void
  subscriberCount(event: string): number
}

export function createFakeMidiHost(ports: string[] = []): FakeMidiHost {
  const handlers = new Map<string, Set<(p: unknown) => void>>()
  let held: Array<() => void> = []
  const fake: FakeMidiHost = {
    ports: [...ports],
    busy: new Set(),
    calls: [],
    failListing: false,
    failDisconnect: false,
    hold: new Set(),
    release() {
      const h = held
      held = []
      h.forEach((f) => f())
    },
    async invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
      if (!command.startsWith('plugin:')) fake.calls.push([command, args])
      if (fake.hold.has(command)) await new Promise<void>((r) => held.push(r))
      switch (command) {
        case 'list_midi_inputs':
          if (fake.failListing) throw 'listing failed'
          return [...fake.ports] as T
        case 'connect_midi_input': {
          const name = String(args?.portName)
          if (!fake.ports.includes(name)) throw `MIDI port '${name}' not found`
          if (fake.busy.has(name)) throw 'could not create Windows MM MIDI input port (MMSYSERR_ALLOCATED)'
          return null as T
        }
        case 'disconnect_midi_input':
          if (fake.failDisconnect) throw 'disconnect failed'
          return null as T
        default:
          return undefined as T
      }
    },
    async listen<T>(event: string, handler: (payload: T) => void) {
      const set = handlers.get(event) ?? new Set()
      handlers.set(event, set)
      const h = handler as (p: unknown) => void
      set.add(h)
      return () => {
        set.delete(h)
      }
    },
    emit(event, payload) {
      for (const h of [...(handlers.get(event) ?? [])]) h({ velocity: 0, channel: 0, ...payload })
    },
    emitPortNews(event, portName) {
      for (const h of [...(handlers.get(event) ?? [])]) h({ portName })
    },
    subscriberCount(event) {
      return handlers.get(event)?.size ?? 0
    },
  }
  return fake
}
