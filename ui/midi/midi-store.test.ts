import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setHostForTesting } from '@/host/index'
import { resetClock, setClockForTesting } from '@/base/clock'
import { useErrorStore } from '@/base/error-store'
import { LAST_DEVICE_KEY, portFloodMessage, portLostMessage, useMidiStore } from './midi-store'
import { createFakeMidiHost, type FakeMidiHost } from './fake-host.testing'

const platform = vi.hoisted(() => ({ isDesktop: true }))
vi.mock('@/base/platform', () => ({
  get isDesktop() {
    return platform.isDesktop
  },
}))

let host: FakeMidiHost
let now = 0

beforeEach(() => {
  vi.useFakeTimers()
  now = 1000
  setClockForTesting({ perf: () => now, now: () => 1_700_000_000_000 + now })
  localStorage.clear()
  platform.isDesktop = true
  host = createFakeMidiHost(['Piano A', 'Piano B'])
  setHostForTesting(host)
  setActivePinia(createPinia())
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  useMidiStore().stopWatching()
  setHostForTesting(null)
  resetClock()
  vi.useRealTimers()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

function recordNotes(store: ReturnType<typeof useMidiStore>) {
  const events: Array<[string, ...number[]]> = []
  store.onNoteOn((n, v, t) => events.push(['on', n, v, t]))
  store.onNoteOff((n) => events.push(['off', n]))
  return events
}

const midiCommands = () => host.calls.map(([c]) => c)

describe('host time mapping', () => {
  it('maps the first note to its handling time and keeps the driver spacing after it', async () => {
    const store = useMidiStore()
    const events = recordNotes(store)
    await store.connect('Piano A')

    // Delivery delays: 2 ms, then 5 ms, then 3 ms. The fastest seen so far fixes the offset.
    now = 5002
    host.emit('midi-note-on', { note: 60, velocity: 90, timestampUs: 1_000_000 })
    now = 5015
    host.emit('midi-note-on', { note: 62, velocity: 91, timestampUs: 1_010_000 })
    now = 5023
    host.emit('midi-note-on', { note: 64, velocity: 92, timestampUs: 1_020_000 })

    const times = events.map((e) => e[3])
    expect(times[0]).toBe(5002)
    expect(times[1] - times[0]).toBe(10)
    expect(times[2] - times[1]).toBe(10)
    // Never later than the moment the event was handled.
    expect(times[1]).toBeLessThanOrEqual(5015)
    expect(events.map((e) => e[2])).toEqual([90, 91, 92])
  })

  it('moves later notes earlier once a faster delivery is seen', async () => {
    const store = useMidiStore()
    const events = recordNotes(store)
    await store.connect('Piano A')
    now = 5010 // 10 ms late
    host.emit('midi-note-on', { note: 60, timestampUs: 1_000_000 })
    now = 5011 // 1 ms late: offset drops by 9
    host.emit('midi-note-on', { note: 61, timestampUs: 1_010_000 })
    now = 5030
    host.emit('midi-note-on', { note: 62, timestampUs: 1_020_000 })
    expect(events.map((e) => e[3])).toEqual([5010, 5011, 5021])
  })

  it('starts afresh on every connect, and maps a note without a timestamp to now', async () => {
    const store = useMidiStore()
    const events = recordNotes(store)
    await store.connect('Piano A')
    now = 5001
    host.emit('midi-note-on', { note: 60, timestampUs: 1_000_000 }) // offset 4001
    await store.connect('Piano B')
    now = 9000
    host.emit('midi-note-on', { note: 61, timestampUs: 3_000 }) // new port clock: offset 8997
    now = 9500
    host.emit('midi-note-on', { note: 62 })
    expect(events.map((e) => e[3])).toEqual([5001, 9000, 9500])
  })
})

describe('notes and listeners', () => {
  it('calls listeners for every note-on and note-off, holding each note once', () => {
    const store = useMidiStore()
    const events = recordNotes(store)
    now = 42
    store.noteOn(60)
    store.noteOn(60)
    expect([...store.activeNotes]).toEqual([60])
    store.noteOff(60)
    store.noteOff(60)
    expect(store.activeNotes.size).toBe(0)
    expect(events).toEqual([
      ['on', 60, 100, 42],
      ['on', 60, 100, 42],
      ['off', 60],
      ['off', 60],
    ])
  })

  it('replaces activeNotes on every change and keeps first-added order', () => {
    const store = useMidiStore()
    const seen: Set<number>[] = []
    store.noteOn(64)
    seen.push(store.activeNotes)
    store.noteOn(60)
    seen.push(store.activeNotes)
    store.noteOn(64)
    seen.push(store.activeNotes)
    expect(new Set(seen).size).toBe(3)
    expect([...store.activeNotes]).toEqual([64, 60])
  })

  it('panic releases notes in held order, with activeNotes already empty', () => {
    const store = useMidiStore()
    store.noteOn(64)
    store.noteOn(60)
    const calls: Array<[number, number]> = []
    const first = (n: number) => calls.push([1, n])
    const second = (n: number) => calls.push([2, n])
    store.onNoteOff(first)
    store.onNoteOff(second)
    store.onNoteOff(() => expect(store.activeNotes.size).toBe(0))
    store.panic()
    expect(calls).toEqual([
      [1, 64],
      [2, 64],
      [1, 60],
      [2, 60],
    ])
  })

  it('registers a listener once and ignores removing an unknown one', () => {
    const store = useMidiStore()
    const on = vi.fn()
    store.onNoteOn(on)
    store.onNoteOn(on)
    store.offNoteOn(vi.fn())
    store.noteOn(60)
    expect(on).toHaveBeenCalledTimes(1)
    store.offNoteOn(on)
    store.noteOn(61)
    expect(on).toHaveBeenCalledTimes(1)
  })

  it('keeps delivering when a listener throws, and reports each failure once', () => {
    const store = useMidiStore()
    const errors = useErrorStore()
    const after = vi.fn()
    const afterOff = vi.fn()
    store.onNoteOn(() => {
      throw new Error('listener broke')
    })
    store.onNoteOn(after)
    store.onNoteOff(() => {
      throw new Error('off broke')
    })
    store.onNoteOff(afterOff)
    expect(() => store.noteOn(60)).not.toThrow()
    expect(() => store.noteOff(60)).not.toThrow()
    store.noteOn(61)
    expect(() => store.panic()).not.toThrow()
    expect(after).toHaveBeenCalledTimes(2)
    expect(afterOff.mock.calls).toEqual([[60], [61]])
    expect(errors.errors.map((e) => [e.message, e.context])).toEqual([
      ['off broke', 'midi'],
      ['listener broke', 'midi'],
      ['off broke', 'midi'],
      ['listener broke', 'midi'],
    ])
  })
})

describe('connect and disconnect', () => {
  it('connects, remembers the port and delivers its notes; disconnect undoes all of it', async () => {
    const store = useMidiStore()
    const events = recordNotes(store)
    store.error = 'old failure'
    await store.connect('Piano A')
    expect(store.connected).toBe('Piano A')
    expect(store.error).toBeNull()
    expect(localStorage.getItem(LAST_DEVICE_KEY)).toBe('Piano A')
    host.emit('midi-note-on', { note: 60, velocity: 80, timestampUs: 0 })
    host.emit('midi-note-on', { note: 64, velocity: 80, timestampUs: 0 })
    host.emit('midi-note-off', { note: 64 })
    expect([...store.activeNotes]).toEqual([60])

    await store.disconnect()
    expect(store.connected).toBeNull()
    expect(store.activeNotes.size).toBe(0)
    expect(localStorage.getItem(LAST_DEVICE_KEY)).toBeNull()
    expect(host.subscriberCount('midi-note-on') + host.subscriberCount('midi-note-off')).toBe(0)
    host.emit('midi-note-on', { note: 70, timestampUs: 0 })
    expect(store.activeNotes.size).toBe(0)
    expect(events.map((e) => e.slice(0, 2))).toEqual([
      ['on', 60],
      ['on', 64],
      ['off', 64],
      ['off', 60],
    ])
  })

  it('keeps the host failure text and changes nothing else', async () => {
    const store = useMidiStore()
    await store.connect('Piano A')
    await store.connect('Nope')
    expect(store.error).toBe("MIDI port 'Nope' not found")
    expect(store.connected).toBe('Piano A')
    expect(localStorage.getItem(LAST_DEVICE_KEY)).toBe('Piano A')
    expect(host.subscriberCount('midi-note-on')).toBe(1)

    host.failDisconnect = true
    await store.disconnect()
    expect(store.error).toBe('disconnect failed')
    expect(store.connected).toBe('Piano A')

    host.failListing = true
    store.inputs = ['kept']
    await store.fetchInputs()
    expect(store.inputs).toEqual(['kept'])
    expect(store.error).toBe('listing failed')
  })

  it('still subscribes when the port name cannot be saved', async () => {
    const store = useMidiStore()
    vi.stubGlobal('localStorage', {
      getItem: () => null,
      removeItem: () => {},
      setItem: () => {
        throw new Error('quota exceeded')
      },
    })
    await store.connect('Piano A')
    expect(store.connected).toBe('Piano A')
    expect(store.error).toBe('quota exceeded')
    host.emit('midi-note-on', { note: 60, timestampUs: 0 })
    expect([...store.activeNotes]).toEqual([60])
  })

  it('holds one subscription when two connects overlap', async () => {
    const store = useMidiStore()
    const on = vi.fn()
    store.onNoteOn(on)
    const a = store.connect('Piano A')
    const b = store.connect('Piano B')
    await Promise.all([a, b])
    host.emit('midi-note-on', { note: 60, timestampUs: 0 })
    expect(on).toHaveBeenCalledTimes(1)
    expect(host.subscriberCount('midi-note-on')).toBe(1)
    expect(host.subscriberCount('midi-note-off')).toBe(1)
  })

  it('ignores host events before the first connect', () => {
    const store = useMidiStore()
    const on = vi.fn()
    store.onNoteOn(on)
    host.emit('midi-note-on', { note: 60, timestampUs: 0 })
    expect(on).not.toHaveBeenCalled()
    expect(store.activeNotes.size).toBe(0)
  })
})

describe('autoConnect', () => {
  it('calls no host command when no port is remembered', async () => {
    await useMidiStore().autoConnect()
    expect(host.calls).toEqual([])
  })

  it('reconnects the remembered port when it is listed, and keeps the name when it is not', async () => {
    localStorage.setItem(LAST_DEVICE_KEY, 'Piano B')
    const store = useMidiStore()
    await store.autoConnect()
    expect(store.connected).toBe('Piano B')
    expect(store.inputs).toEqual(['Piano A', 'Piano B'])

    setActivePinia(createPinia())
    localStorage.setItem(LAST_DEVICE_KEY, 'Gone')
    const fresh = useMidiStore()
    await fresh.autoConnect()
    expect(fresh.connected).toBeNull()
    expect(fresh.error).toBeNull()
    expect(localStorage.getItem(LAST_DEVICE_KEY)).toBe('Gone')
  })
})

describe('port watcher', () => {
  it('reports a lost port once, releases its notes, and reconnects it when it returns', async () => {
    const store = useMidiStore()
    const errors = useErrorStore()
    await store.connect('Piano A')
    host.emit('midi-note-on', { note: 60, timestampUs: 0 })
    const off = vi.fn()
    store.onNoteOff(off)
    store.startWatching()

    host.ports = ['Piano B']
    await vi.advanceTimersByTimeAsync(2999)
    expect(store.connected).toBe('Piano A')
    await vi.advanceTimersByTimeAsync(1)
    expect(store.connected).toBeNull()
    expect(store.inputs).toEqual(['Piano B'])
    expect(off).toHaveBeenCalledWith(60)
    expect(store.activeNotes.size).toBe(0)
    expect(errors.errors.map((e) => [e.message, e.context])).toEqual([
      ['"Piano A" was disconnected — plug it back in to resume.', 'midi'],
    ])
    host.emit('midi-note-on', { note: 61, timestampUs: 0 })
    expect(store.activeNotes.size).toBe(0)

    await vi.advanceTimersByTimeAsync(3000)
    expect(errors.errors).toHaveLength(1)
    expect(store.connected).toBeNull()

    host.ports = ['Piano A', 'Piano B']
    const before = host.calls.length
    await vi.advanceTimersByTimeAsync(3000)
    expect(store.connected).toBe('Piano A')
    expect(host.calls.slice(before).map(([c]) => c)).toEqual(['list_midi_inputs', 'connect_midi_input'])
    host.emit('midi-note-on', { note: 62, timestampUs: 0 })
    expect([...store.activeNotes]).toEqual([62])
  })

  it('tries a refusing port once per appearance', async () => {
    localStorage.setItem(LAST_DEVICE_KEY, 'Piano A')
    host.busy.add('Piano A')
    const store = useMidiStore()
    store.startWatching()
    const connects = () => midiCommands().filter((c) => c === 'connect_midi_input').length

    await vi.advanceTimersByTimeAsync(9000)
    expect(connects()).toBe(1)
    expect(store.error).toBe('could not create Windows MM MIDI input port (MMSYSERR_ALLOCATED)')
    expect(useErrorStore().errors).toHaveLength(0)

    host.ports = ['Piano B']
    await vi.advanceTimersByTimeAsync(3000)
    host.ports = ['Piano A', 'Piano B']
    host.busy.clear()
    await vi.advanceTimersByTimeAsync(3000)
    expect(connects()).toBe(2)
    expect(store.connected).toBe('Piano A')
  })

  it('does not notice a port that vanishes and returns within one interval', async () => {
    const store = useMidiStore()
    await store.connect('Piano A')
    store.startWatching()
    host.ports = []
    await vi.advanceTimersByTimeAsync(1000)
    host.ports = ['Piano A']
    await vi.advanceTimersByTimeAsync(2000)
    expect(store.connected).toBe('Piano A')
    expect(useErrorStore().errors).toHaveLength(0)
  })

  it('takes a port the host reports gone for a lost one, and reconnects it on the next tick', async () => {
    const store = useMidiStore()
    await store.connect('Piano A')
    host.emit('midi-note-on', { note: 60, velocity: 90 })
    host.emitPortNews('midi-port-lost', 'Piano B') // not the connected port
    expect(store.connected).toBe('Piano A')
    // Gone and back within one poll: the listing never misses it.
    host.emitPortNews('midi-port-lost', 'Piano A')
    expect(store.connected).toBeNull()
    expect([...store.activeNotes]).toEqual([])
    expect(useErrorStore().errors.map((e) => [e.context, e.message])).toEqual([['midi', portLostMessage('Piano A')]])
    host.emit('midi-note-on', { note: 62 })
    expect([...store.activeNotes]).toEqual([])

    await store.watchTick()
    expect(store.connected).toBe('Piano A')
    host.emit('midi-note-on', { note: 64 })
    expect([...store.activeNotes]).toEqual([64])
    expect(host.subscriberCount('midi-port-lost')).toBe(1)
  })

  it('drops notes that come late only while the port floods, each with its note-off', async () => {
    const store = useMidiStore()
    const heard = recordNotes(store)
    await store.connect('Piano A')
    host.emit('midi-note-on', { note: 60, velocity: 90, timestampUs: 0 })
    host.emit('midi-note-off', { note: 60 })
    now += 2000 // handled 2 s after it was played: a busy page still plays it
    host.emit('midi-note-on', { note: 62, velocity: 90, timestampUs: 1000 })
    host.emit('midi-note-off', { note: 62 })
    host.emitPortNews('midi-flood', 'Piano A')
    host.emit('midi-note-on', { note: 64, velocity: 90, timestampUs: 2000 })
    host.emit('midi-note-off', { note: 64 })
    host.emit('midi-note-on', { note: 65, velocity: 90, timestampUs: 2_000_000 }) // on time again
    expect(heard.map(([kind, note]) => `${kind} ${note}`)).toEqual(['on 60', 'off 60', 'on 62', 'off 62', 'on 65'])
    expect([...store.activeNotes]).toEqual([65])
    // ...and no more than a few in one frame.
    heard.length = 0
    for (let note = 40; note < 60; note++) host.emit('midi-note-on', { note, velocity: 90, timestampUs: 2_000_000 })
    expect(heard.length).toBe(7) // 65 took the first place of the frame
  })

  it('reports a flooding port once per report of the host', async () => {
    const store = useMidiStore()
    await store.connect('Piano A')
    host.emitPortNews('midi-flood', 'Piano A')
    expect(useErrorStore().errors.map((e) => [e.context, e.message])).toEqual([['midi', portFloodMessage('Piano A')]])
  })

  it('ignores a failed listing', async () => {
    const store = useMidiStore()
    await store.connect('Piano A')
    store.inputs = ['kept']
    host.failListing = true
    store.startWatching()
    await vi.advanceTimersByTimeAsync(3000)
    expect(store.inputs).toEqual(['kept'])
    expect(store.connected).toBe('Piano A')
    expect(store.error).toBeNull()
  })

  it('does not take a port connected during the listing for a lost one', async () => {
    const store = useMidiStore()
    await store.connect('Piano A')
    host.ports = ['Piano B']
    host.hold.add('list_midi_inputs')
    const tick = store.watchTick()
    await store.connect('Piano B')
    host.release()
    await tick
    expect(store.connected).toBe('Piano B')
    expect(useErrorStore().errors).toHaveLength(0)
  })

  it('starts one timer, and none off the desktop', async () => {
    const store = useMidiStore()
    store.startWatching(1000)
    store.startWatching(1000)
    await vi.advanceTimersByTimeAsync(1000)
    expect(midiCommands()).toEqual(['list_midi_inputs'])
    store.stopWatching()

    platform.isDesktop = false
    host.calls.length = 0
    store.startWatching(1000)
    await vi.advanceTimersByTimeAsync(5000)
    expect(host.calls).toEqual([])
  })
})
