import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { resetClock, setClockForTesting } from './clock'
import { STORAGE_REFUSED_MESSAGE, forwardToLog, messageOf, resetLogBridgeForTesting, setErrorLogForwarder, useErrorStore } from './error-store'

const flush = () => new Promise((r) => setTimeout(r, 0))

// The host log as the frame hands it over: each line it is sent is recorded, and answers as
// `logResult` says (the real one fails outside the native host).
let sink: ((text: string) => Promise<void>) | null = null
function fakeLog(logResult: (n: number) => Promise<unknown> = () => Promise.resolve(null)) {
  const lines: string[] = []
  sink = async (text) => {
    lines.push(text)
    await logResult(lines.length)
  }
  return lines
}

beforeAll(() => {
  setErrorLogForwarder(async () => (text) => (sink ? sink(text) : Promise.reject(new Error('not running inside the native host'))))
})
beforeEach(() => {
  setActivePinia(createPinia())
  resetLogBridgeForTesting()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(async () => {
  await flush()
  sink = null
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
    fakeLog()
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
    const lines = fakeLog()
    const store = useErrorStore()
    store.report(new Error('it broke'))
    expect('context' in store.errors[0]).toBe(false)
    expect(console.error).toHaveBeenCalledWith('[app]', expect.any(Error))
    await flush()
    expect(lines).toEqual(['[app] it broke'])
  })

  it('shows a refused storage write in plain words, and logs the web view\'s own text', async () => {
    const lines = fakeLog()
    const store = useErrorStore()
    const raw = "Failed to execute 'setItem' on 'Storage': Setting the value of 'notewarden:achievements' exceeded the quota."
    store.report(new DOMException(raw, 'QuotaExceededError'), 'achievements')
    expect(store.errors.map((e) => e.message)).toEqual([STORAGE_REFUSED_MESSAGE])
    expect(STORAGE_REFUSED_MESSAGE).not.toMatch(/setItem|exceeded|quota/i)
    await flush()
    expect(lines).toEqual([`[achievements] ${raw}`])
  })

  it('forwards "[context] message" at error level, never waiting for the host', async () => {
    let release!: () => void
    const lines = fakeLog(() => new Promise<void>((r) => (release = r)))
    const store = useErrorStore()
    store.report('gone', 'midi')
    store.report('again', 'midi')
    expect(store.errors).toHaveLength(2)
    await flush()
    expect(lines).toEqual(['[midi] gone', '[midi] again'])
    release()
  })

  it('after the host refuses one log call, no further log call is made', async () => {
    const lines = fakeLog((n) => (n === 1 ? Promise.reject('not allowed') : Promise.resolve(null)))
    const store = useErrorStore()
    store.report('first', 'a')
    await flush()
    store.report('second', 'b')
    store.report('third')
    await flush()
    expect(lines).toHaveLength(1)
    expect(store.errors.map((e) => e.message)).toEqual(['third', 'second', 'first'])
    expect(console.error).toHaveBeenCalledTimes(3)
  })

  it('outside the native host the first forward fails silently and disables the bridge', async () => {
    await expect(forwardToLog('[x] y')).resolves.toBeUndefined()
    const lines = fakeLog()
    await forwardToLog('[x] z')
    expect(lines).toHaveLength(0)
  })

  it('report never throws, even when the console does', () => {
    fakeLog()
    vi.mocked(console.error).mockImplementation(() => {
      throw new Error('console gone')
    })
    const store = useErrorStore()
    expect(() => store.report(Object.create(null), 'weird')).not.toThrow()
    expect(store.errors[0]).toMatchObject({ message: '[object Object]', context: 'weird' })
  })

  it('dismiss removes one entry by id; an unknown id changes nothing; clear empties', () => {
    fakeLog()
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
    const { forwardToLog: fwd, setErrorLogForwarder: setFwd } = await import('./error-store')
    const lines = fakeLog()
    setFwd(async () => (text) => sink!(text))
    await fwd('[app] x')
    expect(lines).toHaveLength(0)
    vi.doUnmock('./platform')
  })
})
