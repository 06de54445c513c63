import { describe, expect, it } from 'vitest'
import { toastBox, toastSpot, type Box } from './toast-place'

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom })
// A 330 × 90 toast in a 900 × 600 window.
const spot = (controls: Box[]) => toastSpot({ width: 330, height: 90 }, 900, 600, controls)
const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom

describe('where the unlock toast stands', () => {
  it.each([
    ['nothing to hide: the top right corner', [], { left: 550, top: 64 }],
    ['a control beside the top right spot only', [box(100, 64, 540, 100)], { left: 550, top: 64 }],
    ['a toolbar across the top: the bottom right corner', [box(0, 57, 900, 84)], { left: 550, top: 490 }],
    ['the right column taken: the bottom left corner', [box(540, 60, 900, 170), box(700, 480, 900, 590)], { left: 20, top: 490 }],
    ['every corner taken, the middle free', [box(0, 64, 250, 160), box(650, 64, 900, 160), box(0, 480, 250, 590), box(650, 480, 900, 590)], { left: 285, top: 64 }],
    // No corner or edge is free: the free spot nearest the top right corner.
    ['a toolbar above and a keyboard right across the bottom', [box(0, 57, 900, 84), box(0, 500, 900, 600)], { left: 550, top: 88 }],
    ['a toolbar, keys, and a column of buttons at the right', [box(0, 57, 900, 84), box(0, 500, 900, 600), box(700, 84, 900, 500)], { left: 366, top: 88 }],
  ] as const)('%s', (_, controls, expected) => {
    const s = spot([...controls])
    expect(s).toEqual({ ...expected, hidden: 0, lent: false })
    for (const c of controls) expect(overlaps({ left: s.left, top: s.top, right: s.left + 330, bottom: s.top + 90 }, c)).toBe(false)
  })

  // A place kept for the held notes (here the bottom right, 264 × 160) is taken only where no
  // other spot is free of controls and kept boxes, and then before any spot that hides one.
  it.each([
    ['the top right free: there', [], { left: 644, top: 64, lent: false }],
    ['a toolbar across the top: the free bottom left corner', [box(0, 57, 900, 84)], { left: 20, top: 522, lent: false }],
    ['a toolbar, the music under it and keys beside the place: the lent place', [box(0, 57, 900, 84), box(0, 94, 900, 440), box(0, 440, 636, 600)], { left: 644, top: 522, lent: true }],
  ] as const)('%s', (_, kept, expected) => {
    const held = box(636, 440, 900, 600)
    const s = toastSpot({ width: 236, height: 58 }, 900, 600, [...kept], [held])
    expect(s).toEqual({ ...expected, hidden: 0 })
  })

  it('with no spot free, the one hiding the fewest, inside the window', () => {
    // A grid of keys 100 px apart everywhere: any 330 × 90 box meets some of them.
    const keys: Box[] = []
    for (let x = 0; x < 900; x += 100) for (let y = 0; y < 600; y += 60) keys.push(box(x, y, x + 40, y + 20))
    const s = spot(keys)
    expect(s.hidden).toBeGreaterThan(0)
    const corner = toastBox('top-right', 330, 90, 900, 600)
    expect(s.hidden).toBeLessThan(keys.filter((k) => overlaps(corner, k)).length)
    expect(s.left).toBeGreaterThanOrEqual(20)
    expect(s.left + 330).toBeLessThanOrEqual(880)
    expect(s.top).toBeGreaterThanOrEqual(64)
    expect(s.top + 90).toBeLessThanOrEqual(580)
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
