// Where the unlock toast stands: in the top right corner unless that hides a control the
// player can reach while it is up (a toolbar, a setup's choices, a result card's buttons,
// the keys) or what a screen keeps in sight (the music being played, its drawing progress,
// the status line), then at the first of the other corners and edges that hides none, then
// at the free spot nearest the top right corner. A place a screen keeps for what it shows
// only at times (the held notes) is taken only where no other spot is free, and the toast
// steps aside while something shows there. Where no spot of its size hides nothing, the toast
// shrinks to its compact form and looks again; failing that too, it takes the spot that hides
// the fewest.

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

/**
 * A place a screen keeps for what it shows there only at times (the held notes), marked on
 * the element: the toast stands there only where no other spot is free, and never over what
 * shows there (it steps aside while that is up).
 */
export const LENT = '[data-toast-lent]'

/** Where the toast stands: its box's top left corner, and what that box stands over. */
export interface ToastSpot {
  left: number
  top: number
  /** How many controls and kept boxes it stands over: 0 unless no spot of its size is clear. */
  hidden: number
  /** It stands in a lent place: no spot of its size clear of controls and kept boxes is outside one. */
  lent: boolean
}

/** Whether spot `a` is better than `b`: it hides fewer; hiding as many, it keeps out of lent places where `b` does not. */
export const betterSpot = (a: ToastSpot, b: ToastSpot): boolean => a.hidden < b.hidden || (a.hidden === b.hidden && !a.lent && b.lent)

/** The box the toast of `width` × `height` takes at `place` in a window of `w` × `h`. */
export function toastBox(place: ToastPlace, width: number, height: number, w: number, h: number): Box {
  const top = place.startsWith('top') ? TOAST_TOP : h - TOAST_EDGE - height
  const left = place.endsWith('right') ? w - TOAST_EDGE - width : place.endsWith('left') ? TOAST_EDGE : (w - width) / 2
  return { left, top, right: left + width, bottom: top + height }
}

export const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom

/**
 * The spot for a toast of `size` in a window of `w` × `h` with `controls` (and kept boxes) in
 * view and `lent` places: a named place, in order, when one hides nothing and is outside the
 * lent places; else the spot nearest the top right corner that is; else the first of those
 * that hides nothing within a lent place; else (`hidden` > 0) the spot hiding the fewest.
 */
export function toastSpot(size: Size, w: number, h: number, controls: readonly Box[], lent: readonly Box[] = []): ToastSpot {
  const { width, height } = size
  let best: ToastSpot | null = null
  const consider = (left: number, top: number): boolean => {
    const b = { left, top, right: left + width, bottom: top + height }
    let hidden = 0
    for (const c of controls) if (overlaps(b, c)) hidden++
    const spot = { left, top, hidden, lent: lent.some((l) => overlaps(b, l)) }
    if (!best || betterSpot(spot, best)) best = spot
    return hidden === 0 && !spot.lent
  }
  for (const place of TOAST_PLACES) {
    const b = toastBox(place, width, height, w, h)
    if (consider(b.left, b.top)) return best!
  }
  // Every spot that keeps to the window's margins, nearest the top right corner first.
  const right = w - TOAST_EDGE - width
  const bottom = h - TOAST_EDGE - height
  const spots: { left: number; top: number; d: number }[] = []
  for (let top = TOAST_TOP; top <= bottom; top += TOAST_STEP)
    for (let left = right; left >= TOAST_EDGE; left -= TOAST_STEP) spots.push({ left, top, d: (right - left) ** 2 + (top - TOAST_TOP) ** 2 })
  spots.sort((a, b) => a.d - b.d)
  for (const s of spots) if (consider(s.left, s.top)) return best!
  return best!
}
