import type { App } from 'vue'
import type { Pinia } from 'pinia'
import type { Router } from 'vue-router'
import { useErrorStore } from '@/base/error-store'

/** Failed navigations (a screen module that would not load, for one) become error reports. */
export function installRouterErrorHook(router: Router, pinia: Pinia): void {
  router.onError((error, to) => {
    useErrorStore(pinia).report(error, `RouterNav:${to?.fullPath ?? '?'}`)
  })
}

// Production builds of the component layer name the place of an error only by a code at
// the end of a reference address; turn it back into words for the toast and the log.
const WHERE: Record<string, string> = {
  sp: 'serverPrefetch hook', bc: 'beforeCreate hook', c: 'created hook', bm: 'beforeMount hook',
  m: 'mounted hook', bu: 'beforeUpdate hook', u: 'updated hook', bum: 'beforeUnmount hook',
  um: 'unmounted hook', a: 'activated hook', da: 'deactivated hook', ec: 'errorCaptured hook',
  rtc: 'renderTracked hook', rtg: 'renderTriggered hook',
  0: 'setup function', 1: 'render function', 2: 'watcher getter', 3: 'watcher callback',
  4: 'watcher cleanup', 5: 'native event handler', 6: 'component event handler', 7: 'vnode hook',
  8: 'directive hook', 9: 'transition hook', 10: 'app error handler', 11: 'app warning handler',
  12: 'ref function', 13: 'async component loader', 14: 'scheduler flush', 15: 'component update',
  16: 'app unmount cleanup',
}

export function whereText(info: string): string {
  const code = /#runtime-(\w+)$/.exec(info)?.[1]
  return code !== undefined ? (WHERE[code] ?? info) : info
}

/** Errors thrown in components, and promise rejections nobody handled, become error reports. */
export function installErrorHooks(app: App, pinia: Pinia, target: Window = window): void {
  app.config.errorHandler = (error, _instance, info) => {
    useErrorStore(pinia).report(error, `Vue:${whereText(info)}`)
  }
  target.addEventListener('unhandledrejection', (event) => {
    useErrorStore(pinia).report(event.reason, 'UnhandledPromise')
    // Reported already; keep the web view from printing it a second time.
    event.preventDefault()
  })
}
