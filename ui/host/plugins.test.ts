import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setHostForTesting, type HostBridge } from './index'
import * as sql from './sql'
import * as fs from './fs'
import * as dialog from './dialog'
import { interceptExternalLinks, openUrl } from './opener'

let calls: Array<{ command: string; args: unknown }>
let answer: unknown

beforeEach(() => {
  calls = []
  answer = null
  const host: HostBridge = {
    invoke: <T>(command: string, args?: Record<string, unknown>) => {
      calls.push({ command, args: JSON.parse(JSON.stringify(args ?? {})) })
      return Promise.resolve(answer as T)
    },
    listen: () => Promise.resolve(() => {}),
  }
  setHostForTesting(host)
})
afterEach(() => setHostForTesting(null))

describe('plug-in command wrappers', () => {
  it('send the argument shapes the host reads', async () => {
    answer = [1, 7]
    expect(await sql.execute('sqlite:notewarden.db', 'INSERT INTO t VALUES (?)', ['a'])).toEqual([1, 7])
    await sql.select('sqlite:notewarden.db', 'SELECT 1')
    await sql.close()
    await fs.writeTextFile('/tmp/b.json', '{}')
    await fs.readTextFile('/tmp/b.json')
    await dialog.save({ defaultPath: 'b.json', filters: [{ name: 'Notewarden backup', extensions: ['json'] }] })
    await dialog.open()
    await openUrl('https://studios.example/')
    expect(calls).toEqual([
      { command: 'plugin:sql|execute', args: { db: 'sqlite:notewarden.db', query: 'INSERT INTO t VALUES (?)', values: ['a'] } },
      { command: 'plugin:sql|select', args: { db: 'sqlite:notewarden.db', query: 'SELECT 1', values: [] } },
      { command: 'plugin:sql|close', args: {} },
      { command: 'plugin:fs|write_text_file', args: { path: '/tmp/b.json', contents: '{}' } },
      { command: 'plugin:fs|read_text_file', args: { path: '/tmp/b.json' } },
      {
        command: 'plugin:dialog|save',
        args: { defaultPath: 'b.json', filters: [{ name: 'Notewarden backup', extensions: ['json'] }] },
      },
      { command: 'plugin:dialog|open', args: {} },
      { command: 'plugin:opener|open_url', args: { url: 'https://studios.example/' } },
    ])
  })
})

describe('interceptExternalLinks', () => {
  const cases: Array<{ name: string; href: string; target?: string; init?: MouseEventInit; opens: boolean }> = [
    { name: 'new-tab https link', href: 'https://studios.example/a', target: '_blank', opens: true },
    { name: 'mailto link with ctrl', href: 'mailto:support@studios.example', init: { ctrlKey: true }, opens: true },
    { name: 'shift click', href: 'http://example.org/', init: { shiftKey: true }, opens: true },
    { name: 'plain same-tab click', href: 'https://studios.example/a', opens: false },
    { name: 'alt held', href: 'https://studios.example/a', target: '_blank', init: { altKey: true }, opens: false },
    { name: 'meta held', href: 'https://studios.example/a', target: '_blank', init: { metaKey: true }, opens: false },
    { name: 'middle button', href: 'https://studios.example/a', target: '_blank', init: { button: 1 }, opens: false },
    { name: 'other scheme', href: 'ftp://studios.example/a', target: '_blank', opens: false },
  ]
  for (const c of cases) {
    it(`${c.opens ? 'hands over' : 'leaves alone'} a ${c.name}`, async () => {
      const stop = interceptExternalLinks(document)
      // Runs after the interceptor; keeps the test page from following the link.
      let prevented = false
      const guard = (e: Event) => {
        prevented = e.defaultPrevented
        e.preventDefault()
      }
      document.addEventListener('click', guard)
      const a = document.createElement('a')
      a.href = c.href
      if (c.target) a.target = c.target
      const span = document.createElement('span')
      a.appendChild(span)
      document.body.appendChild(a)
      const ev = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...c.init })
      span.dispatchEvent(ev)
      stop()
      document.removeEventListener('click', guard)
      a.remove()
      expect(prevented).toBe(c.opens)
      expect(calls.map((x) => x.args)).toEqual(c.opens ? [{ url: new URL(c.href).href }] : [])
    })
  }

  it('respects a handler that cancelled the click first', () => {
    const stop = interceptExternalLinks(document)
    const a = document.createElement('a')
    a.href = 'https://studios.example/'
    a.target = '_blank'
    a.addEventListener('click', (e) => e.preventDefault())
    document.body.appendChild(a)
    a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }))
    stop()
    a.remove()
    expect(calls).toEqual([])
  })
})
