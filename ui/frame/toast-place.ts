// Where the unlock toast stands: in the top right corner unless that hides a control the
// player can reach while it is up (a toolbar, a setup's choices, a result card's buttons),
// then at the first of the other places that hides none, or failing that the fewest.

export interface Box {
  left: number
  top: number
  right: number
  bottom: number
}

export type ToastPlace = 'top-right' | 'bottom-right' | 'bottom-left' | 'top-left' | 'top-centre' | 'bottom-centre'

export const TOAST_PLACES: readonly ToastPlace[] = ['top-right', 'bottom-right', 'bottom-left', 'top-left', 'top-centre', 'bottom-centre']

/** Clear of the navigation bar at the top, and of the window's edges. */
export const TOAST_TOP = 64
export const TOAST_EDGE = 20

/** What a player reaches for; the toast must not stand over any of them. */
export const CONTROLS =
  'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="switch"], [role="tab"], .key:not(.passive)'

/** The box the toast of `width` × `height` takes at `place` in a window of `w` × `h`. */
export function toastBox(place: ToastPlace, width: number, height: number, w: number, h: number): Box {
  const top = place.startsWith('top') ? TOAST_TOP : h - TOAST_EDGE - height
  const left = place.endsWith('right') ? w - TOAST_EDGE - width : place.endsWith('left') ? TOAST_EDGE : (w - width) / 2
  return { left, top, right: left + width, bottom: top + height }
}

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom

/** The first place whose box meets none of `controls`; the one meeting the fewest otherwise. */
export function clearestPlace(width: number, height: number, w: number, h: number, controls: readonly Box[]): ToastPlace {
  let best: ToastPlace = TOAST_PLACES[0]
  let fewest = Infinity
  for (const place of TOAST_PLACES) {
    const box = toastBox(place, width, height, w, h)
    const hidden = controls.filter((c) => overlaps(box, c)).length
    if (hidden < fewest) {
      best = place
      fewest = hidden
    }
    if (hidden === 0) break
  }
  return best
}
