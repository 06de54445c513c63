import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setHostForTesting } from '@/host/index'
import { resetClock, setClockForTesting } from './clock'
import { forwardToLog, messageOf, resetLogBridgeForTesting, useErrorStore } from './error-store'

const flush = () => new Promise((r) => setTimeout(r, 0))

function fakeHost(logResult: (n: number) => Promise<unknown> = () => Promise.resolve(null)) {
  const calls: { command: string; args?: Record<string, unknown> }[] = []
  setHostForTesting({
    invoke: ((command: string, args?: Record<string, unknown>) => {
      calls.push({ command, args })
      return command === 'plugin:log|log' ? logResult(calls.length) : Promise.resolve(null)
    }) as never,
    listen: (() => Promise.resolve(() => {})) as never,
  })
  return calls
}

// The bridge loads the log module on first use; have it cached so forwards land in
// the test that made them.
beforeAll(async () => {
  await import('@/host/log')
})
beforeEach(() => {
  setActivePinia(createPinia())
  resetLogBridgeForTesting()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(async () => {
  await flush()
  setHostForTesting(null)
  resetClock()
  vi.restoreAllMocks()
})

describe('messageOf', () => {
  const throwingToString = { toString() { throw new Error('no') } }
  const badMessage = new Error('x')
  Object.defineProperty(badMessage, 'message', { get() { throw new Error('boom') } })
  const revoked = Proxy.revocable({}, {})
  revoked.revoke()

  it.each([
    ['an error object keeps only its message', new TypeError('bad thing'), 'bad thing'],
    ['plain text stays as it is', 'port closed', 'port closed'],
    ['numbers become text', 42, '42'],
    ['undefined', undefined, 'undefined'],
    ['null', null, 'null'],
    ['a symbol', Symbol('s'), 'Symbol(s)'],
    ['an object without prototype', Object.create(null), '[object Object]'],
    ['a throwing toString', throwingToString, '[object Object]'],
    ['an error whose message getter throws', badMessage, '[object Error]'],
  ])('%s', (_name, value, expected) => {
    expect(messageOf(value)).toBe(expected)
  })

  it('survives a revoked proxy', () => {
    expect(typeof messageOf(revoked.proxy)).toBe('string')
  })
})

describe('error store', () => {
  it('keeps the newest 20, newest first, with id, context and time', () => {
    fakeHost()
    setClockForTesting({ now: () => 1_700_000_000_000 })
    const store = useErrorStore()
    for (let i = 1; i <= 21; i++) store.report(`e${i}`, 'ctx')
    expect(store.errors).toHaveLength(20)
    expect(store.errors[0].message).toBe('e21')
    expect(store.errors[19].message).toBe('e2')
    expect(store.errors[0]).toMatchObject({ context: 'ctx', timestamp: 1_700_000_000_000 })
    expect(store.errors[0].id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(new Set(store.errors.map((e) => e.id)).size).toBe(20)
  })

  it('a report without context has none, and logs as [app]', async () => {
    const calls = fakeHost()
    const store = useErrorStore()
    store.report(new Error('it broke'))
    expect('context' in store.errors[0]).toBe(false)
    expect(console.error).toHaveBeenCalledWith('[app]', expect.any(Error))
    await flush()
    expect(calls).toEqual([
      { command: 'plugin:log|log', args: expect.objectContaining({ level: 5, message: '[app] it broke' }) },
    ])
  })

  it('forwards "[context] message" at error level, never waiting for the host', async () => {
    let release!: () => void
    const calls = fakeHost(() => new Promise<void>((r) => (release = r)))
    const store = useErrorStore()
    store.report('gone', 'midi')
    store.report('again', 'midi')
    expect(store.errors).toHaveLength(2)
    await flush()
    expect(calls.map((c) => c.args?.message)).toEqual(['[midi] gone', '[midi] again'])
    release()
  })

  it('after the host refuses one log call, no further log call is made', async () => {
    const calls = fakeHost((n) => (n === 1 ? Promise.reject('not allowed') : Promise.resolve(null)))
    const store = useErrorStore()
    store.report('first', 'a')
    await flush()
    store.report('second', 'b')
    store.report('third')
    await flush()
    expect(calls.filter((c) => c.command === 'plugin:log|log')).toHaveLength(1)
    expect(store.errors.map((e) => e.message)).toEqual(['third', 'second', 'first'])
    expect(console.error).toHaveBeenCalledTimes(3)
  })

  it('outside the native host the first forward fails silently and disables the bridge', async () => {
    setHostForTesting(null)
    await expect(forwardToLog('[x] y')).resolves.toBeUndefined()
    const calls = fakeHost()
    await forwardToLog('[x] z')
    expect(calls).toHaveLength(0)
  })

  it('report never throws, even when the console does', () => {
    fakeHost()
    vi.mocked(console.error).mockImplementation(() => {
      throw new Error('console gone')
    })
    const store = useErrorStore()
    expect(() => store.report(Object.create(null), 'weird')).not.toThrow()
    expect(store.errors[0]).toMatchObject({ message: '[object Object]', context: 'weird' })
  })

  it('dismiss removes one entry by id; an unknown id changes nothing; clear empties', () => {
    fakeHost()
    const store = useErrorStore()
    store.report('a')
    store.report('b')
    const [b, a] = store.errors
    store.dismiss('nope')
    expect(store.errors).toEqual([b, a])
    store.dismiss(b.id)
    expect(store.errors).toEqual([a])
    store.clear()
    expect(store.errors).toEqual([])
  })
})

describe('error store on a mobile platform', () => {
  it('forwards nothing', async () => {
    vi.resetModules()
    vi.doMock('./platform', () => ({ isDesktop: false }))
    const { forwardToLog: fwd } = await import('./error-store')
    const calls = fakeHost()
    await fwd('[app] x')
    expect(calls).toHaveLength(0)
    vi.doUnmock('./platform')
  })
})
