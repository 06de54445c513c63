import { defineStore } from 'pinia'
import { ref } from 'vue'
import { clock } from './clock'
import { isDesktop } from './platform'

export interface ErrorEntry {
  id: string
  message: string
  context?: string
  timestamp: number
}

export const MAX_ERRORS = 20

// Reporting must never fail, whatever it is handed: objects without a prototype,
// throwing toString/message getters, revoked proxies.
export function messageOf(value: unknown): string {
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

function uuidv4(): string {
  try {
    if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  } catch {
    /* not a secure context: build one below */
  }
  const b = new Uint8Array(16)
  try {
    crypto.getRandomValues(b)
  } catch {
    for (let i = 0; i < 16; i++) b[i] = Math.floor(clock.random() * 256)
  }
  b[6] = (b[6] & 0x0f) | 0x40
  b[8] = (b[8] & 0x3f) | 0x80
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('')
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`
}

// ---- log bridge: one per page; once a forward fails it stays off for the run ----

type BridgeState =
  | { kind: 'unloaded' }
  | { kind: 'ready'; send: (text: string) => Promise<void> }
  | { kind: 'disabled' }

let bridge: BridgeState = { kind: 'unloaded' }
let loading: Promise<(text: string) => Promise<void>> | null = null

export async function forwardToLog(text: string): Promise<void> {
  try {
    if (bridge.kind === 'disabled' || !isDesktop) return
    let send: (text: string) => Promise<void>
    if (bridge.kind === 'ready') {
      send = bridge.send
    } else {
      loading ??= import('@/host/log').then((m) => m.error)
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
    void forwardToLog(`[${label}] ${message}`)
    const entry: ErrorEntry = { id: uuidv4(), message, timestamp: clock.now() }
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
