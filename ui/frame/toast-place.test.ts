import { describe, expect, it } from 'vitest'
import { clearestPlace, toastBox, type Box } from './toast-place'

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom })
// A 330 × 90 toast in a 900 × 600 window.
const place = (controls: Box[]) => clearestPlace(330, 90, 900, 600, controls)

describe('where the unlock toast stands', () => {
  it.each([
    ['nothing to hide', [], 'top-right'],
    ['a control beside the top right spot only', [box(100, 64, 540, 100)], 'top-right'],
    ['a toolbar across the top', [box(0, 57, 900, 84)], 'bottom-right'],
    // Hiding one control wherever it stands: the first spot hiding the fewest.
    ['a toolbar and a keyboard right across the bottom', [box(0, 57, 900, 84), box(0, 500, 900, 600)], 'top-right'],
    ['the right column taken', [box(540, 60, 900, 170), box(700, 480, 900, 590)], 'bottom-left'],
    ['every corner taken, the middle free', [box(0, 64, 250, 160), box(650, 64, 900, 160), box(0, 480, 250, 590), box(650, 480, 900, 590)], 'top-centre'],
  ] as const)('%s', (_, controls, expected) => {
    expect(place([...controls])).toBe(expected)
  })

  it('never reaches past the window or under the navigation bar', () => {
    for (const p of ['top-right', 'bottom-right', 'bottom-left', 'top-left', 'top-centre', 'bottom-centre'] as const) {
      const b = toastBox(p, 330, 90, 900, 600)
      expect(b.left, p).toBeGreaterThanOrEqual(20)
      expect(b.right, p).toBeLessThanOrEqual(880)
      expect(b.top, p).toBeGreaterThanOrEqual(64)
      expect(b.bottom, p).toBeLessThanOrEqual(580)
    }
  })
})
