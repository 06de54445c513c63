import { describe, expect, it } from 'vitest'
import { MIN_SCALE, MOST_LABEL_CHARACTERS, MOST_LABEL_LINES, boundedLabel, fitLabel, labelInks, placeLabels, type LabelDistances, type SetTexts } from './sheet-labels'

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

  // Narrow and wide letters, so that a piece's length is not its width.
  const widths: Record<string, number> = { i: 0.25, l: 0.25, W: 1, m: 0.9 }
  const uneven = (line: string, height: number) => [...line].reduce((w, c) => w + (widths[c] ?? 0.5), 0) * height
  it.each([
    ['one word of 2,000 characters', 'Wilm'.repeat(500)],
    ['one word of 10,000 characters', 'miW'.repeat(3334).slice(0, 10_000)],
    ['2,000 characters of a script that writes no spaces', '春の海ひねもすのたりのたりかな'.repeat(143).slice(0, 2000)],
    ['letters outside the basic plane', '𝄞𝄢'.repeat(300)],
  ])('%s: each line as long as fits, measured about as many characters as it has, times a few', (_, text) => {
    // Lines of some 10 to 40 characters: about 2 log2 40 measures of at most twice a line each.
    const budget = text.length * 25
    let measured = 0
    const counting = (line: string, height: number) => {
      measured += line.length
      if (measured > budget) throw new Error(`over ${budget} characters measured`)
      return uneven(line, height)
    }
    const fitted = fitLabel(text, 4, 24, counting, 4 * MIN_SCALE)
    const lines = fitted.text.split('\n')
    expect(lines.join('')).toBe(text)
    expect(lines.every((line) => uneven(line, fitted.height) <= 24 + 1e-9)).toBe(true)
    // Each line but the last would not take the next one's first character.
    for (const [i, line] of lines.slice(0, -1).entries()) expect(uneven(line + [...lines[i + 1]][0], fitted.height), line).toBeGreaterThan(24)
  })

  it('the ellipsis of a cut text never on a line of its own', () => {
    // Lines of exactly 10 characters, the cut text 20 and its ellipsis.
    const fitted = fitLabel(`${'x'.repeat(20)}…`, 2, 10, measure, 2)
    expect(fitted.text.split('\n')).toEqual(['x'.repeat(10), 'x'.repeat(9), 'x…'])
  })

  it('broken between words where the words fit', () => {
    const text = 'Traditional, from Des Knaben Wunderhorn, and Georg Scherer'
    const fitted = fitLabel(text, 2, 12, measure)
    expect(fitted.text.replace(/\n/g, ' ')).toBe(text)
  })
})

describe('a text longer than any title or credit', () => {
  const word = (n: number) => 'x'.repeat(n)
  it.each([
    ['as long as the bound: whole', word(MOST_LABEL_CHARACTERS), word(MOST_LABEL_CHARACTERS)],
    ['one character more: cut at the bound', word(MOST_LABEL_CHARACTERS + 1), `${word(MOST_LABEL_CHARACTERS)}…`],
    ['ten thousand: cut at the bound', word(10_000), `${word(MOST_LABEL_CHARACTERS)}…`],
    ['a space at the cut: not kept before the ellipsis', `${word(MOST_LABEL_CHARACTERS - 1)} y`, `${word(MOST_LABEL_CHARACTERS - 1)}…`],
    ['a letter outside the basic plane at the cut: never halved', '𝄞'.repeat(MOST_LABEL_CHARACTERS + 5), `${'𝄞'.repeat(MOST_LABEL_CHARACTERS)}…`],
    ['as many lines as the bound: whole', Array(MOST_LABEL_LINES).fill('Op. 49').join('\r\n'), Array(MOST_LABEL_LINES).fill('Op. 49').join('\r\n')],
    ['a line more: cut after the last line kept', Array(MOST_LABEL_LINES + 40).fill('a').join('\n'), `${Array(MOST_LABEL_LINES).fill('a').join('\n')}…`],
  ])('%s', (_, text, want) => {
    expect(boundedLabel(text)).toBe(want)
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
