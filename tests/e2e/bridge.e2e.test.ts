// The command bridge on the real program: capability refusals, the program's own commands,
// events in order from any thread, window commands, the close request the page holds, the
// page's log records, answers to a page that has ended, and a wrong invocation key.
import fs from 'node:fs'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, type AppRun } from './harness'

async function collect(app: AppRun, event: string): Promise<void> {
  await app.page.evaluate(async (name) => {
    const w = window as unknown as { __got: Record<string, unknown[]>; __unlisten: Record<string, () => void> }
    w.__got ??= {}
    w.__unlisten ??= {}
    w.__got[name] = []
    w.__unlisten[name] = await window.__NOTEWARDEN_HOST__!.listen(name, (p) => w.__got[name].push(p))
  }, event)
}

async function got(app: AppRun, event: string, atLeast = 0): Promise<unknown[]> {
  if (atLeast > 0)
    await app.page.waitForFunction(
      (name, n) => ((window as unknown as { __got: Record<string, unknown[]> }).__got[name]?.length ?? 0) >= n,
      { timeout: 10_000 },
      event,
      atLeast,
    )
  return app.page.evaluate((name) => (window as unknown as { __got: Record<string, unknown[]> }).__got[name], event)
}

describe('the command bridge', () => {
  let app: AppRun
  beforeAll(async () => {
    app = await launchApp()
  })
  afterAll(async () => {
    await app?.stop()
  })

  it('runs a granted command', async () => {
    expect(await app.invoke('plugin:window|is_maximized')).toBe(false)
  })

  it.each([
    ['plugin:sql|load', { db: 'sqlite:notewarden.db' }, /^Command plugin:sql\|load not allowed by ACL$/],
    ['plugin:window|set_size', { value: { width: 10, height: 10 } }, /^Command plugin:window\|set_size not allowed by ACL$/],
    ['plugin:fs|remove', { path: '/tmp/x' }, /^Command plugin:fs\|remove not allowed by ACL$/],
    ['plugin:fs|read_file', { path: '/etc/passwd' }, /^Command plugin:fs\|read_file not allowed by ACL$/],
    ['plugin:process|exit', { code: 3 }, /^Command plugin:process\|exit not allowed by ACL$/],
    ['plugin:dialog|message', { message: 'hi' }, /^Command plugin:dialog\|message not allowed by ACL$/],
    ['plugin:menu|new', {}, /^Command plugin:menu\|new not found$/],
    ['no_such_command', {}, /^Command no_such_command not found$/],
  ])('refuses %s with a text', async (command, args, message) => {
    await expect(app.invoke(command, args)).rejects.toMatch(message)
  })

  it('carries small and large answers exactly (large ones are read once by token)', async () => {
    const small = { a: [1, 2.5, null, true, 'x'], u: 'äß€😀' }
    expect(await app.invoke('test:echo', { value: small })).toEqual(small)
    const result = await app.page.evaluate(async () => {
      const rows = Array.from({ length: 20_000 }, (_, i) => ({ id: i, name: `row-${i}-ü`, score: i * 0.37, tag: i % 3 ? 'treble' : null }))
      const back = await window.__NOTEWARDEN_HOST__!.invoke<typeof rows>('test:echo', { value: rows })
      return { same: JSON.stringify(back) === JSON.stringify(rows), length: JSON.stringify(rows).length }
    })
    expect(result.length).toBeGreaterThan(64 * 1024)
    expect(result.same).toBe(true)
  })

  it('answers the MIDI commands, which the capability does not list', async () => {
    expect(Array.isArray(await app.invoke('list_midi_inputs'))).toBe(true)
  })

  it('delivers events in the order emitted, from another thread and from the page', async () => {
    await collect(app, 'e2e-order')
    await app.invoke('test:emit_burst', { event: 'e2e-order', count: 500 })
    const fromThread = await got(app, 'e2e-order', 500)
    expect(fromThread).toEqual(Array.from({ length: 500 }, (_, i) => i))
    await app.invoke('plugin:event|emit', { event: 'e2e-order', payload: { big: 9007199254740991, s: 'ü' } })
    expect((await got(app, 'e2e-order', 501))[500]).toEqual({ big: 9007199254740991, s: 'ü' })
  })

  it('stops delivering after unlisten', async () => {
    await collect(app, 'e2e-unlisten')
    await app.invoke('plugin:event|emit', { event: 'e2e-unlisten', payload: 1 })
    await got(app, 'e2e-unlisten', 1)
    await app.page.evaluate(() => (window as unknown as { __unlisten: Record<string, () => void> }).__unlisten['e2e-unlisten']())
    await app.invoke('plugin:event|emit', { event: 'e2e-unlisten', payload: 2 })
    await collect(app, 'e2e-marker')
    await app.invoke('plugin:event|emit', { event: 'e2e-marker', payload: 'after' })
    await got(app, 'e2e-marker', 1)
    expect(await got(app, 'e2e-unlisten')).toEqual([1])
  })

  it('refuses an event name with characters outside the allowed set', async () => {
    await expect(app.invoke('plugin:event|listen', { event: 'a b', handler: 1 })).rejects.toMatch(/invalid event name/)
  })

  it('maximises, restores and minimises the window, reporting resizes', async () => {
    await collect(app, 'window-resized')
    await app.invoke('plugin:window|toggle_maximize')
    expect(await app.invoke('plugin:window|is_maximized')).toBe(true)
    await app.invoke('plugin:window|internal_toggle_maximize')
    expect(await app.invoke('plugin:window|is_maximized')).toBe(false)
    await app.invoke('test:resize_window', { width: 1200, height: 800 })
    const sizes = await got(app, 'window-resized', 1)
    expect(sizes).toContainEqual({ width: 1200, height: 800 })
    expect(await app.invoke('plugin:window|start_dragging')).toBeNull()
    expect(await app.invoke('plugin:window|minimize')).toBeNull()
    await app.invoke('test:resize_window', { width: 1400, height: 900 })
  })

  it('writes the page\'s log records with the target "webview:" and the caller location', async () => {
    await app.invoke('plugin:log|log', { level: 5, message: '[app] e2e boom', location: 'App.vue:12:3' })
    await app.invoke('plugin:log|log', { level: 3, message: 'e2e info is filtered', location: 'x' })
    const text = fs.readFileSync(app.logFile, 'utf8')
    expect(text).toMatch(/^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[webview:App\.vue:12:3\]\[ERROR\] \[app\] e2e boom$/m)
    expect(text).not.toContain('e2e info is filtered')
  })
})

describe('the window close request', () => {
  it('is held while the page listens, and destroy then closes with status 0', async () => {
    const app = await launchApp()
    await collect(app, 'window-close-requested')
    await app.page.evaluate(() => void window.__NOTEWARDEN_HOST__!.invoke('plugin:window|close'))
    expect(await got(app, 'window-close-requested', 1)).toEqual([null])
    expect(await app.invoke('plugin:window|is_maximized')).toBe(false) // still running
    // The window may be gone before DevTools answers this call.
    await app.page.evaluate(() => void window.__NOTEWARDEN_HOST__!.invoke('plugin:window|destroy')).catch(() => {})
    expect(await app.stop()).toBe(0)
  })
})

describe('the window close request after navigation', () => {
  it('stays held across an in-page route change but not across a reload', async () => {
    const app = await launchApp()
    await collect(app, 'window-close-requested')
    await app.page.evaluate(() => history.pushState({}, '', '/train'))
    await app.page.evaluate(() => void window.__NOTEWARDEN_HOST__!.invoke('plugin:window|close'))
    expect(await got(app, 'window-close-requested', 1)).toEqual([null])
    // The reloaded page listens to nothing, so closing is no longer held.
    await app.page.reload()
    await app.page.waitForFunction(() => document.readyState === 'complete' && '__NOTEWARDEN_HOST__' in window)
    expect(await app.stop()).toBe(0)
  })
})

describe('a page that ends', () => {
  it('is not answered in its place: a late answer to it never settles a call of the next page', async () => {
    const app = await launchApp()
    try {
      await app.page.evaluate(async () => {
        const host = window.__NOTEWARDEN_HOST__!
        ;(window as unknown as { __endedPage: boolean }).__endedPage = true
        // Call numbers well past those a page uses as it starts, which the next page reaches below.
        await Promise.all(Array.from({ length: 2000 }, () => host.invoke('test:echo', { value: 0 })))
        // A write that runs until its time limit stops it: it is let run past the page's end,
        // and answered some 5 s after it started, with this page's call number.
        const db = 'sqlite:notewarden.db'
        await host.invoke('plugin:sql|execute', { db, query: 'CREATE TABLE IF NOT EXISTS e2e_runaway (n)', values: [] })
        const runaway = 'INSERT INTO e2e_runaway SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c)'
        void host.invoke('plugin:sql|execute', { db, query: runaway, values: [] }).catch(() => {})
      })
      const ended = Date.now()
      void app.page.reload().catch(() => {})
      await app.page.waitForFunction(() => '__NOTEWARDEN_HOST__' in window && !(window as unknown as { __endedPage?: boolean }).__endedPage)
      // Calls of the next page waiting behind that write when its answer comes, each answered with its own value.
      const wrong = await app.page.evaluate(async () => {
        const host = window.__NOTEWARDEN_HOST__!
        const calls = Array.from({ length: 6000 }, (_, i) =>
          host.invoke<{ v: number }[]>('plugin:sql|select', { db: 'sqlite:notewarden.db', query: 'SELECT ? AS v', values: [i] }).then(
            (rows) => (rows[0]?.v === i ? null : `call ${i} answered ${JSON.stringify(rows)}`),
            (e) => `call ${i} refused: ${String(e)}`,
          ),
        )
        return (await Promise.all(calls)).filter((w) => w !== null)
      })
      expect(Date.now() - ended, 'the next page asked before the write was answered').toBeGreaterThan(5000)
      expect(wrong).toEqual([])
    } finally {
      expect(await app.stop()).toBe(0)
    }
  })
})

describe('the invocation key', () => {
  it('drops a call with a wrong key without an answer and without running it', async () => {
    const app = await launchApp()
    try {
      await collect(app, 'e2e-keyed')
      const outcome = await app.page.evaluate(
        () =>
          new Promise<string>((resolve) => {
            // A second channel on the page's transport, calling with a forged key.
            const W = window as unknown as {
              QWebChannel: new (t: unknown, cb: (c: { objects: Record<string, any> }) => void) => unknown
              qt: { webChannelTransport: unknown }
            }
            new W.QWebChannel(W.qt.webChannelTransport, (channel) => {
              const bridge = channel.objects.nw_bridge
              bridge.reply.connect((id: number) => id === 4242 && resolve('answered'))
              const args = JSON.stringify({ event: 'e2e-keyed', payload: 1 })
              bridge.invoke('A'.repeat(20), 'plugin:event|emit', args, 4242, 'a document of its own')
              setTimeout(() => resolve('no answer'), 1000)
            })
          }),
      )
      expect(outcome).toBe('no answer')
      expect(await got(app, 'e2e-keyed')).toEqual([])
      expect(fs.readFileSync(app.logFile, 'utf8')).toMatch(/a command with a wrong invocation key was dropped/)
    } finally {
      await app.stop()
    }
  })
})
