import { isNativeHost } from '@/host/index'
import { internalToggleMaximize, startDragging } from '@/host/window'

/**
 * Mouse-down on a drag region behaves like a native title bar: a press moves the
 * window, a double click maximises or restores it. Presses on child controls are
 * left alone (only the region element itself counts).
 */
export function onDragRegionMouseDown(e: MouseEvent): void {
  if (e.button !== 0 || e.target !== e.currentTarget || !isNativeHost()) return
  if (e.detail === 2) void internalToggleMaximize()
  else void startDragging()
}
