// Where the unlock toast stands: in the top right corner unless that hides a control the
// player can reach while it is up (a toolbar, a setup's choices, a result card's buttons,
// the keys) or what a screen keeps in sight (the music being played, its drawing progress,
// the status line), then at the first of the other corners and edges that hides none, then
// at the free spot nearest the top right corner. Where no spot of its size hides nothing,
// the toast shrinks to its compact form and looks again; failing that too, it takes the spot
// that hides the fewest.

export interface Box {
  left: number
  top: number
  right: number
  bottom: number
}

export interface Size {
  width: number
  height: number
}

export type ToastPlace = 'top-right' | 'bottom-right' | 'bottom-left' | 'top-left' | 'top-centre' | 'bottom-centre'

export const TOAST_PLACES: readonly ToastPlace[] = ['top-right', 'bottom-right', 'bottom-left', 'top-left', 'top-centre', 'bottom-centre']

/** Clear of the navigation bar at the top, and of the window's edges. */
export const TOAST_TOP = 64
export const TOAST_EDGE = 20
/** Step of the search for a free spot between the corners (px). */
export const TOAST_STEP = 8

/** What a player reaches for; the toast must not stand over any of them. */
export const CONTROLS =
  'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="switch"], [role="tab"], .key:not(.passive)'

/**
 * What a screen keeps in sight while a toast is up, marked on the element: the toast never
 * stands over any of it, whether or not it takes the pointer.
 */
export const KEEP_IN_SIGHT = '[data-toast-clear]'

/** Where the toast stands: its box's top left corner, and whether that box hides a control. */
export interface ToastSpot {
  left: number
  top: number
  /** How many controls and kept boxes it stands over: 0 unless no spot of its size is clear. */
  hidden: number
}

/** The box the toast of `width` × `height` takes at `place` in a window of `w` × `h`. */
export function toastBox(place: ToastPlace, width: number, height: number, w: number, h: number): Box {
  const top = place.startsWith('top') ? TOAST_TOP : h - TOAST_EDGE - height
  const left = place.endsWith('right') ? w - TOAST_EDGE - width : place.endsWith('left') ? TOAST_EDGE : (w - width) / 2
  return { left, top, right: left + width, bottom: top + height }
}

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom

/**
 * The spot for a toast of `size` in a window of `w` × `h` with `controls` in view: a named
 * place, in order, when one hides nothing; else the clear spot nearest the top right
 * corner; else (`hidden` > 0) the spot hiding the fewest.
 */
export function toastSpot(size: Size, w: number, h: number, controls: readonly Box[]): ToastSpot {
  const { width, height } = size
  const count = (b: Box) => {
    let n = 0
    for (const c of controls) if (overlaps(b, c)) n++
    return n
  }
  let best: ToastSpot | null = null
  for (const place of TOAST_PLACES) {
    const b = toastBox(place, width, height, w, h)
    const hidden = count(b)
    if (hidden === 0) return { left: b.left, top: b.top, hidden }
    if (!best || hidden < best.hidden) best = { left: b.left, top: b.top, hidden }
  }
  // Every spot that keeps to the window's margins, nearest the top right corner first.
  const right = w - TOAST_EDGE - width
  const bottom = h - TOAST_EDGE - height
  const spots: { left: number; top: number; d: number }[] = []
  for (let top = TOAST_TOP; top <= bottom; top += TOAST_STEP)
    for (let left = right; left >= TOAST_EDGE; left -= TOAST_STEP) spots.push({ left, top, d: (right - left) ** 2 + (top - TOAST_TOP) ** 2 })
  spots.sort((a, b) => a.d - b.d)
  for (const s of spots) {
    const hidden = count({ left: s.left, top: s.top, right: s.left + width, bottom: s.top + height })
    if (hidden === 0) return { left: s.left, top: s.top, hidden }
    if (!best || hidden < best.hidden) best = { left: s.left, top: s.top, hidden }
  }
  return best!
}
