// Platform flags, worked out once from the web view's user agent.

export interface PlatformFlags {
  isIOS: boolean
  isAndroid: boolean
  isDesktop: boolean
  isMac: boolean
  isWindows: boolean
  isLinux: boolean
}

export function detectPlatform(userAgent: string, maxTouchPoints: number): PlatformFlags {
  const ua = userAgent || ''
  const touch = Number.isFinite(maxTouchPoints) ? maxTouchPoints : 0
  // iPadOS reports a desktop Mac user agent; the touch points give it away.
  const isIOS = /iPad|iPhone|iPod/.test(ua) || (ua.includes('Mac') && touch > 1)
  const isAndroid = ua.includes('Android')
  const isDesktop = !isIOS && !isAndroid
  return {
    isIOS,
    isAndroid,
    isDesktop,
    isMac: isDesktop && ua.includes('Mac'),
    isWindows: isDesktop && ua.includes('Windows'),
    isLinux: isDesktop && ua.includes('Linux'),
  }
}

const nav: Navigator | undefined = typeof navigator !== 'undefined' ? navigator : undefined
const flags = detectPlatform(nav?.userAgent ?? '', nav?.maxTouchPoints ?? 0)

export const isIOS = flags.isIOS
export const isAndroid = flags.isAndroid
export const isDesktop = flags.isDesktop
export const isMac = flags.isMac
export const isWindows = flags.isWindows
export const isLinux = flags.isLinux
