// The account service client: requests with their time-outs, device pairing, the stored
// account session and the device identity.
//
// The session holds the bearer token, a secret: it lives in a file of the host's that only
// the user can read, never in the web view's storage or the database. The page keeps a copy
// in memory, read back at start-up by `restoreSession`.
import { appStateRepository } from '@/data/repositories'
import { httpFetch } from '@/host/http'
import { invoke } from '@/host/index'
import { clock } from '@/base/clock'
import { isLinux, isMac, isWindows } from '@/base/platform'

export interface AccountSession {
  token: string
  email: string | null
}

export interface DevicePairing {
  deviceCode: string
  userCode: string
  verifyUrl: string
  interval: number
  expiresIn: number
}

export type PairingOutcome = 'ok' | 'denied' | 'expired' | 'cancelled'

export const SERVICE_ORIGIN = __APP_CONFIG__.accountServiceOrigin
export const APPROVAL_PAGE = `${SERVICE_ORIGIN}/account/approve`
export const PRIVACY_VERSION = 'privacy-2026-09-01'
export const CONNECT_TIMEOUT_MS = 15_000
export const REQUEST_TIMEOUT_MS = 30_000
export const MAX_POLL_DELAY_MS = 60_000

/** Where older builds kept the session; moved to the host's file and removed. */
export const LEGACY_SESSION_KEY = 'notewarden:account:v1'
export const LAST_EMAIL_KEY = 'notewarden:lastAccountEmail'
export const DEVICE_ID_KEY = 'notewarden:deviceId'
export const CONSENT_KEY = 'accepted_privacy_version'

export interface ApiResult {
  http: number
  data: unknown
}

export function withTimeout<T>(p: Promise<T>, ms = REQUEST_TIMEOUT_MS): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`request timed out after ${Math.round(ms / 1000)}s`)), ms)
    p.then(
      (v) => {
        clearTimeout(timer)
        resolve(v)
      },
      (e) => {
        clearTimeout(timer)
        reject(e)
      },
    )
  })
}

export async function apiRequest(
  method: string,
  path: string,
  opts: { body?: unknown; token?: string; origin?: boolean } = {},
): Promise<ApiResult> {
  const headers: Record<string, string> = { Accept: 'application/json' }
  if (opts.body !== undefined) headers['Content-Type'] = 'application/json'
  if (opts.token) headers.Authorization = `Bearer ${opts.token}`
  if (opts.origin) headers.Origin = SERVICE_ORIGIN
  const res = await withTimeout(
    httpFetch({
      method,
      url: `${SERVICE_ORIGIN}/v1/${path}`,
      headers,
      body: opts.body === undefined ? undefined : JSON.stringify(opts.body),
      connectTimeoutMs: CONNECT_TIMEOUT_MS,
    }),
  )
  let data: unknown = null
  if (res.body !== '') {
    try {
      data = JSON.parse(res.body)
    } catch {
      data = null
    }
  }
  return { http: res.status, data }
}

// ---- session ----

let cached: AccountSession | null = null

function parseSession(v: unknown): AccountSession | null {
  if (!v || typeof v !== 'object') return null
  const o = v as Record<string, unknown>
  if (typeof o.token !== 'string' || o.token === '') return null
  return { token: o.token, email: typeof o.email === 'string' ? o.email : null }
}

export function loadSession(): AccountSession | null {
  return cached ? { ...cached } : null
}

export function saveSession(session: AccountSession): void {
  cached = { ...session }
  void invoke('account_session_save', { session: cached }).catch(() => {})
}

export function clearSession(): void {
  cached = null
  void invoke('account_session_clear').catch(() => {})
}

export async function restoreSession(): Promise<AccountSession | null> {
  try {
    const legacy = parseSession(JSON.parse(localStorage.getItem(LEGACY_SESSION_KEY) ?? 'null'))
    localStorage.removeItem(LEGACY_SESSION_KEY)
    void appStateRepository.remove('accountSession').catch(() => {})
    if (legacy && !cached) saveSession(legacy)
  } catch {
    /* nothing to move */
  }
  try {
    const stored = parseSession(await invoke<unknown>('account_session_load'))
    // A sign-in during start-up wins over what the file held before it.
    if (!cached) cached = stored
  } catch {
    /* outside the host, or unreadable: signed out */
  }
  return loadSession()
}

/**
 * The name an account goes by in what this device keeps of it: its e-mail trimmed and in
 * lower case, so that one account is one however a sign-in spelt it; empty when unknown.
 */
export function accountKey(email: string | null | undefined): string {
  return (email ?? '').trim().toLowerCase()
}

export function lastAccountEmail(): string | null {
  try {
    const v = localStorage.getItem(LAST_EMAIL_KEY)
    return v && v.includes('@') ? v : null
  } catch {
    return null
  }
}

function uuid4(): string {
  const b = new Uint8Array(16)
  crypto.getRandomValues(b)
  b[6] = (b[6] & 0x0f) | 0x40
  b[8] = (b[8] & 0x3f) | 0x80
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('')
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`
}

export function getDeviceId(): string {
  try {
    const v = localStorage.getItem(DEVICE_ID_KEY)
    if (v) return v
  } catch {
    /* made anew below */
  }
  const id = uuid4()
  try {
    localStorage.setItem(DEVICE_ID_KEY, id)
  } catch {
    /* this run's label still works */
  }
  void appStateRepository.set('deviceId', id).catch(() => {})
  return id
}

export function deviceLabel(): string {
  const platform = isMac ? 'Mac' : isWindows ? 'Windows' : isLinux ? 'Linux' : 'Device'
  return `${platform} \u00b7 ${getDeviceId().slice(0, 4)}`
}

export function recordConsent(): void {
  try {
    localStorage.setItem(CONSENT_KEY, PRIVACY_VERSION)
  } catch {
    /* asked again next time */
  }
}

// ---- the service ----

const text = (v: unknown) => typeof v === 'string'
const positive = (v: unknown, fallback: number) => (typeof v === 'number' && v > 0 ? v : fallback)

async function startPairing(): Promise<DevicePairing | null> {
  try {
    const r = await apiRequest('POST', 'device/start', { body: { device_label: deviceLabel() } })
    const d = r.data as Record<string, unknown> | null
    if (r.http !== 200 || !d || typeof d !== 'object' || d.device_code == null || d.user_code == null) return null
    return {
      deviceCode: String(d.device_code),
      userCode: String(d.user_code),
      verifyUrl: text(d.verify_url) ? (d.verify_url as string) : APPROVAL_PAGE,
      interval: positive(Number(d.interval), 5),
      expiresIn: positive(Number(d.expires_in), 900),
    }
  } catch {
    return null
  }
}

async function pollOnce(deviceCode: string): Promise<Record<string, unknown> | null> {
  try {
    const r = await apiRequest('POST', 'device/poll', { body: { device_code: deviceCode } })
    const d = r.data as Record<string, unknown> | null
    return r.http === 200 && d && typeof d === 'object' && text(d.status) ? d : null
  } catch {
    return null
  }
}

/**
 * The service's answer to "whose session is this": the account's e-mail (null: the service
 * knows none for it); 'expired' when it refused the token; 'unknown' when no answer came.
 */
export type Who = { email: string | null } | 'expired' | 'unknown'

async function me(): Promise<Who> {
  const s = loadSession()
  if (!s) return 'unknown'
  try {
    const r = await apiRequest('GET', 'me', { token: s.token })
    if (r.http === 401) return 'expired'
    const d = r.data as Record<string, unknown> | null
    if (r.http !== 200 || !d || typeof d !== 'object') return 'unknown'
    return { email: text(d.email) && accountKey(d.email as string) !== '' ? (d.email as string) : null }
  } catch {
    return 'unknown'
  }
}

/**
 * Asks the service whose account the session is of, and keeps the e-mail in the session and
 * as the account signed in to last (unless the session changed meanwhile).
 */
export async function learnEmail(): Promise<Who> {
  const s = loadSession()
  if (!s) return 'unknown'
  const who = await me()
  if (typeof who === 'object' && who.email !== null && loadSession()?.token === s.token) {
    saveSession({ token: s.token, email: who.email })
    try {
      localStorage.setItem(LAST_EMAIL_KEY, who.email)
    } catch {
      /* only a hint */
    }
  }
  return who
}

function pollForApproval(pairing: DevicePairing): { done: Promise<PairingOutcome>; cancel: () => void } {
  let cancelled = false
  let wake: (() => void) | null = null
  const cancel = () => {
    cancelled = true
    wake?.()
  }
  const sleep = (ms: number) =>
    new Promise<void>((resolve) => {
      const t = setTimeout(done, ms)
      function done() {
        clearTimeout(t)
        wake = null
        resolve()
      }
      wake = done
    })
  const done = (async (): Promise<PairingOutcome> => {
    const deadline = clock.now() + pairing.expiresIn * 1000
    const interval = pairing.interval * 1000
    let delay = interval
    while (!cancelled && clock.now() < deadline) {
      await sleep(delay)
      if (cancelled) break
      const answer = await pollOnce(pairing.deviceCode)
      if (cancelled) break
      if (!answer) {
        delay = Math.min(delay * 2, MAX_POLL_DELAY_MS)
        continue
      }
      delay = interval
      if (answer.status === 'ok' && text(answer.token) && answer.token !== '') {
        saveSession({ token: answer.token as string, email: null })
        // Without an answer the session's e-mail stays unknown: the first sync round asks again.
        await learnEmail()
        return 'ok'
      }
      if (answer.status === 'denied' || answer.status === 'expired') return answer.status
    }
    return cancelled ? 'cancelled' : 'expired'
  })()
  return { done, cancel }
}

async function signOut(): Promise<void> {
  const s = loadSession()
  if (s) {
    try {
      await apiRequest('POST', 'logout', { token: s.token, origin: true, body: {} })
    } catch {
      /* signed out here whatever the service says */
    }
  }
  clearSession()
}

export const accountApi = { startPairing, pollOnce, pollForApproval, me, signOut }
