// Geometry of an on-screen piano, kept apart from drawing so it can be checked as data.

const BLACK_PITCH_CLASSES = new Set([1, 3, 6, 8, 10])

export function isBlackKey(note: number): boolean {
  return BLACK_PITCH_CLASSES.has(((note % 12) + 12) % 12)
}

export interface KeyGeometry {
  whiteW: number
  whiteH: number
  blackW: number
  blackH: number
}

// Math.round rounds halves up for the positive sizes used here.
export function keyGeometry(whiteW: number): KeyGeometry {
  const whiteH = Math.round(whiteW * 2.8)
  return {
    whiteW,
    whiteH,
    blackW: Math.round(whiteW * 0.62),
    blackH: Math.round(whiteH * 0.62),
  }
}

export interface PianoKey {
  note: number
  black: boolean
  left: number
  width: number
  height: number
}

export interface PianoLayout extends KeyGeometry {
  /** White keys first, then black keys, so the black ones are drawn on top. */
  keys: PianoKey[]
  width: number
  height: number
}

export function layoutPiano(startNote: number, endNote: number, whiteW: number): PianoLayout {
  const g = keyGeometry(whiteW)
  const white: PianoKey[] = []
  const black: PianoKey[] = []
  let w = 0
  for (let note = startNote; note <= endNote; note++) {
    if (isBlackKey(note)) {
      // Centred on the boundary between its two white neighbours.
      black.push({ note, black: true, left: w * whiteW - g.blackW / 2, width: g.blackW, height: g.blackH })
    } else {
      white.push({ note, black: false, left: w * whiteW, width: whiteW, height: g.whiteH })
      w++
    }
  }
  return { ...g, keys: [...white, ...black], width: w * whiteW, height: g.whiteH }
}

export function countWhiteKeys(startNote: number, endNote: number): number {
  let n = 0
  for (let note = startNote; note <= endNote; note++) if (!isBlackKey(note)) n++
  return n
}

/** The narrowest a fitted white key gets; past that the keyboard scrolls. */
export const MIN_FITTED_WHITE_W = 18

/**
 * The white-key width that shows `startNote`…`endNote` whole in a box `boxWidth` wide:
 * `whiteW` where that fits, narrower where it does not, never under the least width.
 * An unmeasured box (0) keeps `whiteW`.
 */
export function fittedWhiteW(startNote: number, endNote: number, whiteW: number, boxWidth: number): number {
  if (boxWidth <= 0) return whiteW
  const fitted = Math.floor(boxWidth / Math.max(1, countWhiteKeys(startNote, endNote)))
  return Math.max(Math.min(MIN_FITTED_WHITE_W, whiteW), Math.min(whiteW, fitted))
}

/**
 * Where a box `view` wide, scrolled to `scrollLeft` along a keyboard `width` wide, scrolls
 * so the keys just pressed are in sight: null when they already are; else their span
 * centred (as near as the ends allow), or its lowest key when the span is wider than the box.
 */
export function heldSpanScroll(keys: readonly Pick<PianoKey, 'left' | 'width'>[], scrollLeft: number, view: number, width: number): number | null {
  if (keys.length === 0) return null
  const left = Math.min(...keys.map((k) => k.left))
  const right = Math.max(...keys.map((k) => k.left + k.width))
  if (left >= scrollLeft - 0.5 && right <= scrollLeft + view + 0.5) return null
  const to = right - left > view ? left : (left + right) / 2 - view / 2
  return Math.max(0, Math.min(width - view, Math.round(to)))
}
