import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { setHostForTesting } from '@/host/index'
import { WINDOW_RESIZED_EVENT } from '@/host/window'
import WindowControls from './WindowControls.vue'
import { onDragRegionMouseDown } from './drag-region'
import { openExternal } from '@/host/open-external'

let calls: string[]
let maximized: boolean
let listeners: Map<string, () => void>
let unlistened: string[]

function installHost() {
  calls = []
  maximized = false
  listeners = new Map()
  unlistened = []
  setHostForTesting({
    invoke: (async (command: string, args?: Record<string, unknown>) => {
      calls.push(args && 'url' in args ? `${command} ${String(args.url)}` : command)
      if (command === 'plugin:window|is_maximized') return maximized
      return null
    }) as never,
    listen: (async (event: string, handler: () => void) => {
      listeners.set(event, handler)
      return () => unlistened.push(event)
    }) as never,
  })
}

beforeEach(installHost)
afterEach(() => setHostForTesting(null))

describe('WindowControls', () => {
  it('follows the maximised state across resizes and sends each button to the host', async () => {
    const w = mount(WindowControls)
    await flushPromises()
    expect(calls).toEqual(['plugin:window|is_maximized'])
    const titles = () => w.findAll('button').map((b) => b.attributes('title'))
    expect(titles()).toEqual(['Minimize', 'Maximize', 'Close'])

    maximized = true
    listeners.get(WINDOW_RESIZED_EVENT)!()
    await flushPromises()
    expect(titles()).toEqual(['Minimize', 'Restore', 'Close'])

    calls = []
    for (const b of w.findAll('button')) await b.trigger('click')
    expect(calls).toEqual(['plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close'])
    w.unmount()
    expect(unlistened).toEqual([WINDOW_RESIZED_EVENT])
  })
})

describe('drag regions', () => {
  function press(onRegion: boolean, detail = 1, button = 0) {
    const region = document.createElement('div')
    const child = document.createElement('a')
    region.appendChild(child)
    region.addEventListener('mousedown', onDragRegionMouseDown)
    ;(onRegion ? region : child).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, detail, button }))
  }

  it.each([
    ['a press on the region moves the window', true, 1, 0, ['plugin:window|start_dragging']],
    ['a double click maximises or restores', true, 2, 0, ['plugin:window|internal_toggle_maximize']],
    ['a press on a control inside does nothing', false, 1, 0, []],
    ['a right press does nothing', true, 1, 2, []],
  ])('%s', (_n, onRegion, detail, button, expected) => {
    press(onRegion, detail, button)
    expect(calls).toEqual(expected)
  })
})

describe('openExternal', () => {
  it('inside the host asks the opener; elsewhere opens a new browsing context', () => {
    openExternal('https://studios.example/help')
    expect(calls).toEqual(['plugin:opener|open_url https://studios.example/help'])
    setHostForTesting(null)
    const open = vi.spyOn(window, 'open').mockImplementation(() => null)
    openExternal('https://studios.example/help')
    expect(open).toHaveBeenCalledWith('https://studios.example/help', '_blank', 'noopener')
  })
})
