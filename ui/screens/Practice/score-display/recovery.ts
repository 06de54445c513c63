// The host loads the page again with ?recovered=renderer after the page's renderer process
// died (a score too much for it, most likely). The new page says so once and starts with no
// score open, so the score that ended the last one is not opened again.
import type { Router } from 'vue-router'
import { useErrorStore } from '@/base/error-store'

export const RECOVERED_MESSAGE =
  'The window stopped working while it was drawing and was started again; the score that was open has been closed.'

export function noticeRendererRecovery(router?: Router): void {
  if (new URLSearchParams(location.search).get('recovered') !== 'renderer') return
  useErrorStore().report(RECOVERED_MESSAGE, 'window')
  // Gone from the address once the router has settled on it, so a later reload does not say it again.
  if (router) {
    void router.isReady().then(() => {
      const { recovered: _, ...query } = router.currentRoute.value.query
      void router.replace({ query })
    })
  } else history.replaceState(history.state, '', location.pathname + location.hash)
}
