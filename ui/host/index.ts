// The page's side of the host bridge. The host injects `window.__NOTEWARDEN_HOST__`
// before any page script runs; its presence marks "running inside the native host".

export type Unlisten = () => void

export interface HostBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>
}

declare global {
  interface Window {
    __NOTEWARDEN_HOST__?: HostBridge
  }
}

let override: HostBridge | null = null

/** Tests install a fake host here; the real program never calls it. */
export function setHostForTesting(host: HostBridge | null): void {
  override = host
}

function host(): HostBridge {
  const h = override ?? (typeof window !== 'undefined' ? window.__NOTEWARDEN_HOST__ : undefined)
  if (!h) throw new Error('not running inside the native host')
  return h
}

export function isNativeHost(): boolean {
  return override !== null || (typeof window !== 'undefined' && window.__NOTEWARDEN_HOST__ !== undefined)
}

export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return host().invoke<T>(command, args)
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e))
  }
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  try {
    return host().listen<T>(event, handler)
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e))
  }
}
