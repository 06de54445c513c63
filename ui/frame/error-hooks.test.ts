import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h, nextTick } from 'vue'
import { createPinia, type Pinia } from 'pinia'
import { RouterView, createMemoryHistory, createRouter } from 'vue-router'
import { installErrorHooks, installRouterErrorHook, whereText } from './error-hooks'
import { useErrorStore } from '@/base/error-store'

vi.mock('@/base/error-store', async (orig) => {
  const real = await orig<typeof import('@/base/error-store')>()
  return { ...real, forwardToLog: async () => {} }
})

let pinia: Pinia
beforeEach(() => {
  pinia = createPinia()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('error hooks', () => {
  it('a screen module that fails to load keeps the previous screen and reports RouterNav:<path>', async () => {
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', component: { render: () => h('p', 'home') } },
        { path: '/broken', component: () => Promise.reject(new Error('chunk failed to load')) },
      ],
    })
    installRouterErrorHook(router, pinia)
    await router.push('/')
    await router.push('/broken?x=1').catch(() => {})
    expect(router.currentRoute.value.path).toBe('/')
    expect(useErrorStore(pinia).errors[0]).toMatchObject({ message: 'chunk failed to load', context: 'RouterNav:/broken?x=1' })
  })

  it('an error thrown in a component is reported with the component layer prefix', async () => {
    const el = document.createElement('div')
    const Boom = defineComponent({
      setup() {
        return () =>
          h('button', {
            onClick: () => {
              throw new Error('handler broke')
            },
          })
      },
    })
    const app = createApp({ render: () => h(Boom) })
    app.use(pinia)
    const target = new EventTarget() as unknown as Window
    installErrorHooks(app, pinia, target)
    app.mount(el)
    el.querySelector('button')!.click()
    await nextTick()
    const [entry] = useErrorStore(pinia).errors
    expect(entry.message).toBe('handler broke')
    expect(entry.context).toBe('Vue:native event handler')
    app.unmount()
  })

  it.each([
    ['https://vuejs.org/error-reference/#runtime-6', 'component event handler'],
    ['https://vuejs.org/error-reference/#runtime-m', 'mounted hook'],
    ['https://vuejs.org/error-reference/#runtime-99', 'https://vuejs.org/error-reference/#runtime-99'],
    ['render function', 'render function'],
  ])('names the place of %s as %j', (info, text) => {
    expect(whereText(info)).toBe(text)
  })

  it('an unhandled rejection is reported as UnhandledPromise and marked handled', () => {
    const app = createApp({ render: () => h(RouterView) })
    const target = new EventTarget() as unknown as Window
    installErrorHooks(app, pinia, target)
    const event = new Event('unhandledrejection', { cancelable: true }) as Event & { reason?: unknown }
    event.reason = 'outside the opener scope'
    target.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
    expect(useErrorStore(pinia).errors[0]).toMatchObject({ message: 'outside the opener scope', context: 'UnhandledPromise' })
  })
})
