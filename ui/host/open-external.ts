import { isNativeHost } from '@/host/index'
import { openUrl } from '@/host/opener'

/**
 * Opens an address with the system's default handler (inside the host) or in a new tab.
 * Deliberately not awaited: a refusal surfaces through the unhandled-rejection hook.
 */
export function openExternal(url: string): void {
  if (isNativeHost()) {
    void openUrl(url)
    return
  }
  window.open(url, '_blank', 'noopener')
}
