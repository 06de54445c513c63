import { defineStore } from 'pinia'
import { ref } from 'vue'
import { clock } from './clock'
import { isDesktop } from './platform'
import { randomUuid } from './uuid'

export interface ErrorEntry {
  id: string
  message: string
  context?: string
  timestamp: number
}

export const MAX_ERRORS = 20

// Local storage that refuses a write (full, or switched off) throws the web view's own text,
// naming the method and the key; the player is told what it means instead.
export const STORAGE_REFUSED_MESSAGE =
  "Heads up: this computer's storage for the app is full or switched off, so a change could not be saved " +
  'and may be lost when you close the app.'

function isStorageRefusal(value: unknown): boolean {
  try {
    return typeof DOMException !== 'undefined' && value instanceof DOMException && value.name === 'QuotaExceededError'
  } catch {
    return false
  }
}

/** What the player is shown for `value`: its message, or plain words for a refused storage write. */
export function messageOf(value: unknown): string {
  return isStorageRefusal(value) ? STORAGE_REFUSED_MESSAGE : rawMessageOf(value)
}

// Reporting must never fail, whatever it is handed: objects without a prototype,
// throwing toString/message getters, revoked proxies.
function rawMessageOf(value: unknown): string {
  try {
    if (value instanceof Error) return String(value.message)
  } catch {
    /* fall through to the generic text */
  }
  try {
    return String(value)
  } catch {
    /* not convertible */
  }
  try {
    return Object.prototype.toString.call(value)
  } catch {
    return '[unprintable value]'
  }
}

// ---- log bridge: one per page; once a forward fails it stays off for the run ----

type BridgeState =
  | { kind: 'unloaded' }
  | { kind: 'ready'; send: (text: string) => Promise<void> }
  | { kind: 'disabled' }

let bridge: BridgeState = { kind: 'unloaded' }
let loading: Promise<(text: string) => Promise<void>> | null = null
// The host log sits above this module; the frame hands over how to reach it at start-up.
let loadLog: (() => Promise<(text: string) => Promise<void>>) | null = null

export function setErrorLogForwarder(load: () => Promise<(text: string) => Promise<void>>): void {
  loadLog = load
}

export async function forwardToLog(text: string): Promise<void> {
  try {
    if (bridge.kind === 'disabled' || !isDesktop || !loadLog) return
    let send: (text: string) => Promise<void>
    if (bridge.kind === 'ready') {
      send = bridge.send
    } else {
      loading ??= loadLog()
      send = await loading
      // another forward may have failed while this one waited for the module
      if ((bridge as BridgeState).kind === 'disabled') return
      bridge = { kind: 'ready', send }
    }
    await send(text)
  } catch {
    // Silently: reporting the failure would only come back here.
    bridge = { kind: 'disabled' }
  }
}

export function resetLogBridgeForTesting(): void {
  bridge = { kind: 'unloaded' }
  loading = null
}

export const useErrorStore = defineStore('error', () => {
  const errors = ref<ErrorEntry[]>([])

  function report(error: unknown, context?: string): void {
    const message = messageOf(error)
    const ctx = typeof context === 'string' ? context : undefined
    const label = ctx ?? 'app'
    try {
      console.error(`[${label}]`, error)
    } catch {
      /* a console that cannot print it is no reason to lose the report */
    }
    // The log keeps the original text, for whoever reads it to find the cause.
    void forwardToLog(`[${label}] ${rawMessageOf(error)}`)
    const entry: ErrorEntry = { id: randomUuid(), message, timestamp: clock.now() }
    if (ctx !== undefined) entry.context = ctx
    const next = [entry, ...errors.value]
    if (next.length > MAX_ERRORS) next.length = MAX_ERRORS
    errors.value = next
  }

  function dismiss(id: string): void {
    if (errors.value.some((e) => e.id === id)) errors.value = errors.value.filter((e) => e.id !== id)
  }

  function clear(): void {
    errors.value = []
  }

  return { errors, report, dismiss, clear }
})
