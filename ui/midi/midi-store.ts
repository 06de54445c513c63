// The page's single source of played notes. Host ports, the on-screen keyboards and
// the computer keys all enter through noteOn/noteOff, so every listener sees one
// form and one clock (the page's performance clock, in milliseconds).

import { defineStore } from 'pinia'
import { ref, shallowRef } from 'vue'
import { clock } from '@/base/clock'
import { isDesktop } from '@/base/platform'
import { messageOf, useErrorStore } from '@/base/error-store'
import type { Unlisten } from '@/host/index'
import {
  connectMidiInput,
  disconnectMidiInput,
  listMidiInputs,
  listenMidiFlood,
  listenMidiNoteOff,
  listenMidiNoteOn,
  listenMidiPortLost,
} from '@/host/midi'

export type NoteOnListener = (note: number, velocity: number, time: number) => void
export type NoteOffListener = (note: number) => void

export const LAST_DEVICE_KEY = 'notewarden:lastDevice'
export const WATCH_INTERVAL_MS = 3000
export const DEFAULT_VELOCITY = 100
/**
 * While the connected port floods, a host note handled this much later than the quickest
 * delivery seen is not played: the page is behind, and catching up matters more than
 * notes nobody could judge any more.
 */
export const LATE_NOTE_MS = 250
/** While the connected port floods, at most this many host notes are played per frame. */
export const FLOOD_NOTES_PER_FRAME = 8
const FRAME_MS = 16

export function portLostMessage(port: string): string {
  return `"${port}" was disconnected — plug it back in to resume.`
}

export function portFloodMessage(port: string): string {
  return `"${port}" is sending more notes than can be played — some of them are left out.`
}

function readLastDevice(): string | null {
  try {
    return localStorage.getItem(LAST_DEVICE_KEY)
  } catch {
    return null
  }
}

export const useMidiStore = defineStore('midi', () => {
  const inputs = ref<string[]>([])
  const connected = ref<string | null>(null)
  // Replaced on every change, never mutated, so observers see each change.
  const activeNotes = shallowRef<Set<number>>(new Set())
  const error = ref<string | null>(null)

  const noteOnListeners = new Set<NoteOnListener>()
  const noteOffListeners = new Set<NoteOffListener>()
  let unlistenNoteOn: Unlisten | null = null
  let unlistenNoteOff: Unlisten | null = null
  // Smallest (page clock − host clock) seen since the last subscription.
  let hostTimeOffset = Number.POSITIVE_INFINITY
  let watchTimer: ReturnType<typeof setInterval> | null = null
  let lastFailedPort: string | null = null
  // Bumped whenever the subscriptions end, so a subscription still being made for an
  // older connect is dropped instead of doubling every note.
  let subscriptionGeneration = 0
  // Host notes dropped for coming too late, until their note-off; only once the host has
  // told that the connected port floods, so a merely busy page loses no note.
  const lateNotes = new Set<number>()
  let flooding = false
  let frame = -1
  let playedInFrame = 0

  function frameHasRoom(): boolean {
    const f = Math.floor(clock.perf() / FRAME_MS)
    if (f !== frame) {
      frame = f
      playedInFrame = 0
    }
    return playedInFrame++ < FLOOD_NOTES_PER_FRAME
  }
  // The host's news of the open port, heard from the first connect on.
  let portNewsHeard: Promise<void> | null = null

  // A broken listener must not silence the audio engine or the screens behind it.
  function reportListenerFailure(e: unknown): void {
    try {
      useErrorStore().report(e, 'midi')
    } catch {
      /* reporting never stops delivery */
    }
  }

  function mapHostTime(timestampUs: number | undefined | null): number {
    const now = clock.perf()
    if (typeof timestampUs !== 'number' || !Number.isFinite(timestampUs)) return now
    const t = timestampUs / 1000
    if (now - t < hostTimeOffset) hostTimeOffset = now - t
    return t + hostTimeOffset
  }

  function noteOn(note: number, velocity: number = DEFAULT_VELOCITY, time: number = clock.perf()): void {
    const next = new Set(activeNotes.value)
    next.add(note)
    activeNotes.value = next
    for (const listener of noteOnListeners) {
      try {
        listener(note, velocity, time)
      } catch (e) {
        reportListenerFailure(e)
      }
    }
  }

  function callNoteOff(note: number): void {
    for (const listener of noteOffListeners) {
      try {
        listener(note)
      } catch (e) {
        reportListenerFailure(e)
      }
    }
  }

  function noteOff(note: number): void {
    const next = new Set(activeNotes.value)
    next.delete(note)
    activeNotes.value = next
    callNoteOff(note)
  }

  /** Releases every held note on the page side; the host is not told. */
  function panic(): void {
    const held = [...activeNotes.value]
    activeNotes.value = new Set()
    for (const note of held) callNoteOff(note)
  }

  function onNoteOn(listener: NoteOnListener): void {
    noteOnListeners.add(listener)
  }
  function offNoteOn(listener: NoteOnListener): void {
    noteOnListeners.delete(listener)
  }
  function onNoteOff(listener: NoteOffListener): void {
    noteOffListeners.add(listener)
  }
  function offNoteOff(listener: NoteOffListener): void {
    noteOffListeners.delete(listener)
  }

  function endSubscription(unlisten: Unlisten): void {
    try {
      const r = unlisten() as unknown
      if (r instanceof Promise) r.catch(() => {})
    } catch {
      /* the host dropped it already */
    }
  }

  function unsubscribeHostNotes(): void {
    subscriptionGeneration++
    if (unlistenNoteOn) endSubscription(unlistenNoteOn)
    if (unlistenNoteOff) endSubscription(unlistenNoteOff)
    unlistenNoteOn = null
    unlistenNoteOff = null
  }

  async function subscribeHostNotes(): Promise<void> {
    unsubscribeHostNotes()
    const generation = subscriptionGeneration
    hostTimeOffset = Number.POSITIVE_INFINITY
    lateNotes.clear()
    flooding = false
    const offOn = await listenMidiNoteOn((p) => {
      if (generation !== subscriptionGeneration) return
      const time = mapHostTime(p.timestampUs)
      if (flooding && !activeNotes.value.has(p.note) && (clock.perf() - time > LATE_NOTE_MS || !frameHasRoom())) {
        lateNotes.add(p.note)
        return
      }
      lateNotes.delete(p.note)
      noteOn(p.note, p.velocity, time)
    })
    if (generation !== subscriptionGeneration) {
      endSubscription(offOn)
      return
    }
    unlistenNoteOn = offOn
    const offOff = await listenMidiNoteOff((p) => {
      if (generation !== subscriptionGeneration) return
      // The release of a note that was not played goes with it.
      if (lateNotes.delete(p.note)) return
      noteOff(p.note)
    })
    if (generation !== subscriptionGeneration) {
      endSubscription(offOff)
      return
    }
    unlistenNoteOff = offOff
  }

  /** The connected port is gone: forget it, release its notes and tell the player. */
  function losePort(name: string): void {
    connected.value = null
    unsubscribeHostNotes()
    panic()
    useErrorStore().report(portLostMessage(name), 'midi')
  }

  // A port that closes under the host's reader (unplugged and back within one poll, or
  // its driver gone) would otherwise stay shown as connected while nothing it plays is
  // read. The loss is then handled as the watcher's, and the watcher brings it back.
  function listenPortNews(): Promise<void> {
    portNewsHeard ??= Promise.all([
      listenMidiPortLost((p) => {
        if (p && p.portName === connected.value) losePort(p.portName)
      }),
      listenMidiFlood((p) => {
        if (!p || p.portName !== connected.value) return
        flooding = true
        useErrorStore().report(portFloodMessage(p.portName), 'midi')
      }),
    ]).then(
      () => {},
      (e) => {
        portNewsHeard = null
        throw e
      },
    )
    return portNewsHeard
  }

  async function fetchInputs(): Promise<void> {
    try {
      inputs.value = await listMidiInputs()
      error.value = null
    } catch (e) {
      error.value = messageOf(e)
    }
  }

  async function connect(name: string): Promise<void> {
    try {
      await connectMidiInput(name)
    } catch (e) {
      error.value = messageOf(e)
      return
    }
    connected.value = name
    error.value = null
    try {
      localStorage.setItem(LAST_DEVICE_KEY, name)
    } catch (e) {
      // Still subscribe: a port shown as connected must deliver its notes.
      error.value = messageOf(e)
    }
    try {
      await subscribeHostNotes()
    } catch (e) {
      error.value = messageOf(e)
    }
    try {
      await listenPortNews()
    } catch {
      /* the watcher still notices a port that leaves the listing */
    }
  }

  async function disconnect(): Promise<void> {
    try {
      await disconnectMidiInput()
    } catch (e) {
      error.value = messageOf(e)
      return
    }
    connected.value = null
    panic()
    try {
      localStorage.removeItem(LAST_DEVICE_KEY)
    } catch {
      /* nothing remembered that could be removed */
    }
    unsubscribeHostNotes()
  }

  async function autoConnect(): Promise<void> {
    const name = readLastDevice()
    if (!name) return
    await fetchInputs()
    if (inputs.value.includes(name)) await connect(name)
  }

  /** One run of the hot-plug watcher. */
  async function watchTick(): Promise<void> {
    const noted = connected.value
    let listing: string[]
    try {
      listing = await listMidiInputs()
    } catch {
      return
    }
    inputs.value = listing
    // Only a loss of the port still connected now: a connect or disconnect made
    // while the listing was on its way has settled the state already.
    if (noted !== null && !listing.includes(noted) && connected.value === noted) {
      losePort(noted)
      return
    }
    if (lastFailedPort !== null && !listing.includes(lastFailedPort)) lastFailedPort = null
    if (connected.value === null) {
      const name = readLastDevice()
      if (name && listing.includes(name) && name !== lastFailedPort) {
        await connect(name)
        if (connected.value === null) lastFailedPort = name
      }
    }
  }

  function startWatching(intervalMs: number = WATCH_INTERVAL_MS): void {
    if (!isDesktop || watchTimer !== null) return
    watchTimer = setInterval(() => {
      void watchTick()
    }, intervalMs)
  }

  function stopWatching(): void {
    if (watchTimer !== null) clearInterval(watchTimer)
    watchTimer = null
  }

  return {
    inputs,
    connected,
    activeNotes,
    error,
    fetchInputs,
    connect,
    disconnect,
    autoConnect,
    startWatching,
    stopWatching,
    watchTick,
    noteOn,
    noteOff,
    panic,
    onNoteOn,
    offNoteOn,
    onNoteOff,
    offNoteOff,
  }
})
