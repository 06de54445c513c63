import { describe, expect, it } from 'vitest'
import { MIN_SCALE, fitLabel } from './sheet-labels'

// Half a height per character: "abcd" at height 4 is 8 wide.
const measure = (line: string, height: number) => line.length * height * 0.5

describe('a score text set within its page', () => {
  it.each([
    ['fits: kept as it is', 'Minuet in G', 4, 40, { text: 'Minuet in G', height: 4, lines: 1 }],
    ['a little too wide: smaller type on one line', 'Minuet in G', 4, 17.6, { text: 'Minuet in G', height: 3.2, lines: 1 }],
  ])('%s', (_, text, height, room, want) => {
    expect(fitLabel(text, height, room, measure)).toEqual(want)
  })

  it('far too wide where it may not be broken: smaller type on one line', () => {
    expect(fitLabel('Johann Wolfgang von Goethe', 2, 6.5, measure, false)).toEqual({ text: 'Johann Wolfgang von Goethe', height: 0.5, lines: 1 })
  })

  it('far too wide: broken between words at the smallest type, every line within the room', () => {
    const text = 'Ballade No. 4 in F minor, Op. 52, for piano solo'
    const room = 20
    const fitted = fitLabel(text, 4, room, measure)
    expect(fitted.height).toBeCloseTo(4 * MIN_SCALE)
    expect(fitted.lines).toBeGreaterThan(1)
    expect(fitted.text.split('\n')).toHaveLength(fitted.lines)
    expect(fitted.text.replace(/\n/g, ' ')).toBe(text)
    for (const line of fitted.text.split('\n')) expect(measure(line, fitted.height)).toBeLessThanOrEqual(room)
  })

  it('a word wider than the room alone: its line is shrunk until it fits', () => {
    const fitted = fitLabel('Grande Polonaise brillante précédée d’un Andante spianato', 4, 9, measure)
    for (const line of fitted.text.split('\n')) expect(measure(line, fitted.height)).toBeLessThanOrEqual(9 + 1e-9)
    expect(fitted.height).toBeLessThan(4 * MIN_SCALE)
  })
})
