// Opening external links with the system's default handler. The host opens only
// addresses inside its allowed scope (https on the maker's site and a few others)
// and rejects every other one with a text.
import { invoke } from './index'

export function openUrl(url: string): Promise<void> {
  return invoke<null>('plugin:opener|open_url', { url }).then(() => undefined)
}

const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:'])

/**
 * Sends clicks on external links to the host instead of navigating the web view: a
 * primary click not cancelled by another handler, without Alt or Meta, on a link whose
 * target is "_blank" or that is made with Ctrl or Shift held. Returns the remover.
 */
export function interceptExternalLinks(root: Document = document): () => void {
  const onClick = (e: MouseEvent) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return
    const link = (e.target instanceof Element ? e.target : null)?.closest('a[href], area[href]') as
      | HTMLAnchorElement
      | HTMLAreaElement
      | null
    if (!link) return
    if (link.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return
    let url: URL
    try {
      url = new URL(link.href)
    } catch {
      return
    }
    if (!EXTERNAL_SCHEMES.has(url.protocol)) return
    e.preventDefault()
    // A refusal surfaces through the unhandled-rejection reporting.
    void openUrl(url.href)
  }
  root.addEventListener('click', onClick)
  return () => root.removeEventListener('click', onClick)
}
