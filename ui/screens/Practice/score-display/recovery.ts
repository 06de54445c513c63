// The host loads the page again with ?recovered=renderer after the page's renderer process
// died (a score too much for it, most likely). The new page says so once and starts with no
// score open, so the score that ended the last one is not opened again.
import { useErrorStore } from '@/shell/error-store'

export const RECOVERED_MESSAGE =
  'The window stopped working while it was drawing and was started again; the score that was open has been closed.'

export function noticeRendererRecovery(): void {
  const url = new URL(location.href)
  if (url.searchParams.get('recovered') !== 'renderer') return
  url.searchParams.delete('recovered')
  // Gone from the address, so a later reload of the page does not say it again.
  history.replaceState(history.state, '', url.pathname + url.search + url.hash)
  useErrorStore().report(RECOVERED_MESSAGE, 'window')
}
