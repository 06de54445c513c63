import { describe, expect, it } from 'vitest'
import { MIN_SCALE, fitLabel, labelInks, placeLabels, type LabelDistances, type SetTexts } from './sheet-labels'

// Half a height per character: "abcd" at height 4 is 8 wide.
const measure = (line: string, height: number) => line.length * height * 0.5
const within = (text: string, height: number, room: number) => text.split('\n').every((line) => measure(line, height) <= room + 1e-9)

describe('a score text set within its page', () => {
  it.each([
    ['fits: kept as it is', 'Minuet in G', 4, 40, { text: 'Minuet in G', height: 4, lines: 1 }],
    ['a little too wide: smaller type on one line', 'Minuet in G', 4, 17.6, { text: 'Minuet in G', height: 3.2, lines: 1 }],
    ['lines of its own that fit: kept', 'Lieder\nOp. 49', 2, 40, { text: 'Lieder\nOp. 49', height: 2, lines: 2 }],
  ])('%s', (_, text, height, room, want) => {
    expect(fitLabel(text, height, room, measure)).toEqual(want)
  })

  // A title at 4, a credit at 2: never under the least size given, however long or narrow.
  it.each([
    ['a title far too wide', 'Ballade No. 4 in F minor, Op. 52, for piano solo', 4, 20, 4 * MIN_SCALE],
    ['a lyricist far too wide for its share of the line', 'Traditional, from Des Knaben Wunderhorn, and Georg Scherer', 2, 6.5, 2 * MIN_SCALE],
    ['a credit raised to the least readable size at a small zoom', 'Johann Wolfgang von Goethe', 2.2, 10, 2.2],
    ['a word wider than the room alone: broken within itself', 'Grande Polonaise brillante précédée d’un Andante spianato', 4, 9, 4 * MIN_SCALE],
    ['an address with no space in it', 'http://imslp.org/wiki/5_Lieder,_Op.49_(Brahms,_Johannes)', 2, 12, 2 * MIN_SCALE],
  ])('%s: in lines at the least size, each within the room, nothing lost', (_, text, height, room, least) => {
    const fitted = fitLabel(text, height, room, measure, least)
    expect(fitted.height).toBeCloseTo(least)
    expect(fitted.lines).toBeGreaterThan(1)
    expect(fitted.text.split('\n')).toHaveLength(fitted.lines)
    expect(within(fitted.text, fitted.height, room)).toBe(true)
    expect(fitted.text.replace(/\s+/g, '')).toBe(text.replace(/\s+/g, ''))
  })

  it('broken between words where the words fit', () => {
    const text = 'Traditional, from Des Knaben Wunderhorn, and Georg Scherer'
    const fitted = fitLabel(text, 2, 12, measure)
    expect(fitted.text.replace(/\n/g, ' ')).toBe(text)
  })
})

// The renderer's own distances and sizes: the title at 4 units, the others at 2.
const BASE: LabelDistances = { TitleTopDistance: 5, SheetMinimumDistanceBetweenTitleAndSubtitle: 1, TitleBottomDistance: 1, SystemComposerDistance: 2, SystemLyricistDistance: 2 }
const OWN: SetTexts = { Title: { lines: 1, height: 4 }, Subtitle: { lines: 1, height: 2 }, Composer: { lines: 1, height: 2 }, Lyricist: { lines: 1, height: 2 } }

describe('the texts placed clear of each other and of the music', () => {
  const lines = (title: number, subtitle: number, composer: number, lyricist: number, height = 1.2): SetTexts => ({
    Title: { lines: title, height: 2.4 },
    Subtitle: { lines: subtitle, height },
    Composer: { lines: composer, height },
    Lyricist: { lines: lyricist, height },
  })
  it.each([
    ['each on one line at its own size', OWN, 0],
    ['the title in three lines', lines(3, 1, 1, 1), 0.72],
    ['the subtitle in two lines', lines(1, 2, 1, 1), 0.36],
    ['the lyricist in three lines beside a one-line composer', lines(1, 1, 1, 3), 0.36],
    ['the composer in four lines beside a one-line lyricist', lines(1, 1, 4, 1), 0.36],
    ['everything in lines', lines(7, 2, 4, 5), 0.72],
    ['no subtitle, the composer in two lines', { ...lines(2, 1, 2, 1), Subtitle: undefined }, 0.72],
  ] as const)('%s', (_, texts, spacing) => {
    const own: SetTexts = Object.fromEntries(Object.entries(OWN).filter(([k]) => texts[k as keyof SetTexts]))
    const d = placeLabels(texts, own, BASE, texts.Title!.height, 4, spacing)
    const was = labelInks(own, BASE, 4, 0)
    const now = labelInks(texts, d, texts.Title!.height, spacing)
    // The title's top where its own was at most; the subtitle under it.
    expect(now.Title![0]).toBeGreaterThanOrEqual(was.Title![0] - 1e-9)
    if (now.Subtitle) expect(now.Subtitle[0]).toBeGreaterThanOrEqual(now.Title![1] - 1e-9)
    // The credits' foot no nearer the music than their own.
    for (const k of ['Composer', 'Lyricist'] as const) expect(now[k]![1]).toBeLessThanOrEqual(was[k]![1] + 1e-9)
    // The music's top as far under the title or subtitle as its own: the credits between them as clear.
    const gap = (i: typeof now, dist: LabelDistances, rule: number) =>
      dist.TitleTopDistance + rule + dist.TitleBottomDistance + Math.min(0, i.Composer![0], i.Lyricist![0]) - (i.Subtitle ?? i.Title)![1]
    expect(gap(now, d, texts.Title!.height)).toBeGreaterThanOrEqual(gap(was, BASE, 4) - 1e-9)
  })

  it('nothing moved but what must: one line each at its own size keeps the distances, but for the subtitle cleared of the title', () => {
    const d = placeLabels(OWN, OWN, BASE, 4, 4, 0)
    expect({ ...d, SheetMinimumDistanceBetweenTitleAndSubtitle: 1, TitleBottomDistance: 1 }).toEqual(BASE)
    const cleared = d.SheetMinimumDistanceBetweenTitleAndSubtitle - 1
    expect(d.TitleBottomDistance - 1).toBeCloseTo(cleared)
    expect(cleared).toBeLessThan(0.5)
  })
})
