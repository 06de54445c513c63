// The bottom row's status line read whole in a small window: a long one (a wrong note on a
// chord of six, "… — expected Ab3 · C4 · G4 · Ab4 · C5 · Eb5") takes a second line, then
// smaller type, then the room of the run's figures and the combo meter beside it, all within
// the row's own height, so nothing above or below it moves.

/** Type sizes the status line is set in, largest first (px): never under 11. */
export const STATUS_SIZES = [13, 12, 11] as const
/** Marks the row while its figures give their room to the status line. */
export const ROOMY = 'roomy'

/**
 * Sets `line`, a child of the row `row`, in the largest type that shows all of it within the
 * lines its style allows, the run's figures beside it where that is enough, else without them.
 * Where even that cannot show it all, it is set at the smallest size and cut (its tooltip
 * holds the whole).
 */
export function fitStatusLine(line: HTMLElement, row: HTMLElement): void {
  // A line cut off is a whole line more; a glyph standing out of its line a pixel or two is not.
  const fits = () => line.scrollHeight < line.clientHeight + parseFloat(getComputedStyle(line).lineHeight) / 2 && line.scrollWidth <= line.clientWidth + 1
  for (const roomy of [false, true]) {
    row.classList.toggle(ROOMY, roomy)
    for (const size of STATUS_SIZES) {
      line.style.setProperty('--status-size', `${size}px`)
      if (fits()) return
    }
  }
}
