// The framework's window commands and events, for the main window.
import { invoke, listen, type Unlisten } from './index'

const MAIN = 'main'

/** Emitted by the host after the window's size changes; no payload the page relies on. */
export const WINDOW_RESIZED_EVENT = 'window-resized'

export const isMaximized = () => invoke<boolean>('plugin:window|is_maximized', { label: MAIN })
export const minimize = () => invoke<void>('plugin:window|minimize', { label: MAIN })
export const toggleMaximize = () => invoke<void>('plugin:window|toggle_maximize', { label: MAIN })
export const close = () => invoke<void>('plugin:window|close', { label: MAIN })
export const startDragging = () => invoke<void>('plugin:window|start_dragging', { label: MAIN })
export const internalToggleMaximize = () => invoke<void>('plugin:window|internal_toggle_maximize', { label: MAIN })

// Work that must end before the window goes (writes of what only the page's memory holds).
// Every part of the page that holds the close ends it with `destroy`, so `destroy` waits for
// all of it: one part's close never cuts another's writes short.
const beforeDestroy = new Set<() => Promise<unknown>>()
let finishing: Promise<unknown> | null = null

/** Runs `work` before the window goes, however the close is made; answers its removal. */
export function finishBeforeDestroy(work: () => Promise<unknown>): () => void {
  beforeDestroy.add(work)
  return () => beforeDestroy.delete(work)
}

export function destroy(): Promise<void> {
  if (beforeDestroy.size > 0)
    finishing ??= Promise.allSettled([...beforeDestroy].map((work) => work())).then(() => {
      finishing = null
    })
  const go = () => invoke<void>('plugin:window|destroy', { label: MAIN })
  return finishing ? finishing.then(go) : go()
}

export function onResized(handler: () => void): Promise<Unlisten> {
  return listen(WINDOW_RESIZED_EVENT, () => handler())
}

/** Emitted by the host when the user asks to close the window. */
export const WINDOW_CLOSE_REQUESTED_EVENT = 'window-close-requested'

export function onCloseRequested(handler: () => void): Promise<Unlisten> {
  return listen(WINDOW_CLOSE_REQUESTED_EVENT, () => handler())
}
