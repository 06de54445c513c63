// The score's title, subtitle, composer and lyricist kept within the page the score is laid
// out on and readable on screen: a text wider than its room is set in smaller type, down to
// `MIN_SCALE` of its size, then broken into lines between words at that size (a word wider
// than the room alone is broken within itself). No text is set under `MIN_TEXT_PX` on screen,
// at any zoom. A text longer than any title or credit (`MOST_LABEL_CHARACTERS`, or
// `MOST_LABEL_LINES` lines of its own) is cut there with an ellipsis; the sheet shows it whole
// in a tooltip. The composer (at the right) and the lyricist (at the left) share one line:
// where both do not fit, each keeps at least half of it, and lines either of them takes grow
// upwards, room made above them. Done before every layout, since the room changes with the
// window's width and the zoom; its cost grows with the length of the texts set, never faster.
import { GraphicalLabel, TextAlignmentEnum, type EngravingRules, type Label, type MusicSheet } from 'opensheetmusicdisplay'
import { READING_LIMITS } from './musicxml-reading'

/** Below this share of its own size a text is broken into lines rather than shrunk further. */
export const MIN_SCALE = 0.6
/** No text is set smaller than this on screen (px). */
export const MIN_TEXT_PX = 11
/** Room kept beside the text for the difference between the renderer's measure and the drawing. */
const SLACK = 0.97
/**
 * The most characters, and lines of its own, a text above the music is set with: the longest
 * real titles and credits have about half as many. A text past either is cut there.
 */
export const MOST_LABEL_CHARACTERS = 200
export const MOST_LABEL_LINES = 6
const ELLIPSIS = '…'

type SheetLabel = 'Title' | 'Subtitle' | 'Composer' | 'Lyricist'
type HeightRule = 'SheetTitleHeight' | 'SheetSubtitleHeight' | 'SheetComposerHeight' | 'SheetAuthorHeight'

const LABELS: readonly { key: SheetLabel; height: HeightRule; align: TextAlignmentEnum }[] = [
  { key: 'Title', height: 'SheetTitleHeight', align: TextAlignmentEnum.CenterBottom },
  { key: 'Subtitle', height: 'SheetSubtitleHeight', align: TextAlignmentEnum.CenterCenter },
  { key: 'Composer', height: 'SheetComposerHeight', align: TextAlignmentEnum.RightCenter },
  { key: 'Lyricist', height: 'SheetAuthorHeight', align: TextAlignmentEnum.LeftCenter },
]
/** Room between lines of a text, as a share of its type's height. */
const LEADING = 0.3
/** Shares of a type's height its capitals and accents reach above its line, and its tails below. */
const ASCENT = 0.95
const DESCENT = 0.25
/** The renderer draws a text in a block this share of a line taller than its lines. */
const BLOCK_EXTRA = 0.2
/** Screen pixels of a renderer unit at 100 %: the renderer's own spacing between text lines is in these. */
const UNIT_PX = 10
/** Between the lyricist and the composer on their shared line (renderer units). */
const SHARED_LINE_GAP = 2

/** The texts as they are set (cut where too long) and the rules as the renderer set them, before any fitting. */
const originalTexts = new WeakMap<MusicSheet, Partial<Record<SheetLabel, string>>>()
/** The texts that were cut, whole, by the label that shows them. */
const wholeTexts = new WeakMap<MusicSheet, Map<Label, string>>()
/** The distances that place the texts, set afresh from the renderer's own before every layout (the heights are set with the texts). */
const PLACING_RULES = [
  'TitleTopDistance',
  'SheetMinimumDistanceBetweenTitleAndSubtitle',
  'TitleBottomDistance',
  'SystemComposerDistance',
  'SystemLyricistDistance',
] as const satisfies readonly (keyof LabelDistances)[]
const DISTANCE_RULES = [...PLACING_RULES, 'SpacingBetweenTextLines'] as const
type DistanceRule = (typeof DISTANCE_RULES)[number]
const originalRules = new WeakMap<EngravingRules, Record<HeightRule | DistanceRule, number>>()

export interface FittedLabel {
  text: string
  /** The text's height in renderer units. */
  height: number
  lines: number
}

/**
 * `text` as it is set above the music: whole when it has at most `most` characters in at most
 * `mostLines` lines of its own, else cut at the first bound it passes, with an ellipsis. Reads
 * no further than the bounds.
 */
export function boundedLabel(text: string, most = MOST_LABEL_CHARACTERS, mostLines = MOST_LABEL_LINES): string {
  let characters = 0
  let lines = 1
  let breaking = false
  for (let i = 0; i < text.length; ) {
    const c = text.codePointAt(i)!
    const newline = c === 10 || c === 13
    if (newline && !breaking) lines++
    breaking = newline
    if (++characters > most || lines > mostLines) return `${text.slice(0, i).trimEnd()}${ELLIPSIS}`
    i += c > 0xffff ? 2 : 1
  }
  return text
}

/**
 * How `text` of `height` units is set in `room` units, `measure` giving a line's width at a
 * height: as it is when it fits; else smaller, down to `least` units (`MIN_SCALE` of its
 * height when not given); else at that size in lines broken between words, a word wider than
 * the room alone broken within itself. Each line is measured a few times at most, so the cost
 * grows with the text's length, not with its square.
 */
export function fitLabel(text: string, height: number, room: number, measure: (line: string, height: number) => number, least = height * MIN_SCALE): FittedLabel {
  const width = measure(text, height)
  const own = text.split(/[\n\r]+/).length
  if (width <= room) return { text, height, lines: own }
  const small = Math.min(height, least)
  if ((width * small) / height <= room) return { text, height: (height * room) / width, lines: own }
  const fits = (line: string) => measure(line, small) <= room
  const lines: string[] = []
  for (const word of text.split(/\s+/).filter(Boolean)) {
    const last = lines.length - 1
    if (last >= 0 && fits(`${lines[last]} ${word}`)) lines[last] += ` ${word}`
    else lines.push(...pieces(word, fits))
  }
  return { text: lines.join('\n'), height: small, lines: lines.length }
}

/**
 * `word` whole when it fits, else in pieces each as long as fits (a character at least). Each
 * piece is found from the length of the one before (the first from one character): by steps
 * doubling away from it to a length that fits and one that does not, then halving between
 * them; so a piece of n characters costs about 2 log n measures of at most 2n characters.
 */
function pieces(word: string, fits: (line: string) => boolean): string[] {
  if (fits(word)) return [word]
  const chars = [...word]
  const out: string[] = []
  let at = 0
  let guess = 1
  while (at < chars.length) {
    const left = chars.length - at
    const take = (n: number) => chars.slice(at, at + n).join('')
    // `ok` fits (or is the single character a piece has at least), `over` does not.
    let ok = 1
    let over = left + 1
    const first = Math.min(guess, left)
    if (first === 1 || fits(take(first))) {
      ok = first
      for (let step = 1; ok < left; step *= 2) {
        const n = Math.min(left, ok + step)
        if (!fits(take(n))) {
          over = n
          break
        }
        ok = n
      }
    } else {
      over = first
      for (let step = 1; over > 1; step *= 2) {
        const n = Math.max(1, over - step)
        if (n === 1 || fits(take(n))) {
          ok = n
          break
        }
        over = n
      }
    }
    while (over - ok > 1) {
      const n = (ok + over) >> 1
      if (fits(take(n))) ok = n
      else over = n
    }
    out.push(take(ok))
    at += ok
    guess = ok
  }
  // The ellipsis of a cut text does not stand alone on a line: the character before it comes along.
  if (out.length > 1 && out[out.length - 1] === ELLIPSIS) {
    const before = [...out[out.length - 2]]
    out[out.length - 1] = `${before.pop()}${ELLIPSIS}`
    out[out.length - 2] = before.join('')
  }
  return out
}

/** A text as set: its lines and its type's height (renderer units). */
export interface SetText {
  lines: number
  height: number
}
export type SetTexts = Partial<Record<SheetLabel, SetText>>

/** The distances that place the texts, as the renderer's rules name them (renderer units). */
export interface LabelDistances {
  TitleTopDistance: number
  SheetMinimumDistanceBetweenTitleAndSubtitle: number
  TitleBottomDistance: number
  SystemComposerDistance: number
  SystemLyricistDistance: number
}

/** Where each text's ink reaches, [top, bottom]: the title's and subtitle's on the page, the composer's and lyricist's from the top of the first line of music. */
export type LabelInks = Partial<Record<SheetLabel, [number, number]>>

/** The height the renderer lays a text out at: its lines, and the spacing again for each where it has more than one. */
const laidOut = (text: SetText, spacing: number) => text.lines * text.height + (text.lines > 1 ? text.lines * spacing : 0)

/**
 * Where the ink of `text` reaches with its anchor at `y`, by its foot or its middle. The
 * renderer lays a text out as `laidOut` high but draws it in a block of its lines and
 * `BLOCK_EXTRA` of a line more, placed by the anchor, its lines a type's height and `spacing`
 * apart from a type's height below the block's top.
 */
function inkOf(text: SetText, y: number, by: 'foot' | 'middle', spacing: number): [number, number] {
  const block = text.height * (text.lines + BLOCK_EXTRA)
  const first = y - (by === 'foot' ? block : block / 2) + text.height
  const last = first + (text.lines - 1) * (text.height + spacing)
  return [first - ASCENT * text.height, last + DESCENT * text.height]
}

/**
 * The ink of `texts` placed as the renderer places them with distances `d`, the title's rule
 * height `titleRule` and lines `spacing` apart: the title standing on its distance from the
 * top, the subtitle centred its distance under the title's line, the composer centred its
 * distance above the music and its lines above that, the lyricist likewise but lowered by its
 * lines' half and no lower than the composer.
 */
export function labelInks(texts: SetTexts, d: LabelDistances, titleRule: number, spacing: number): LabelInks {
  const out: LabelInks = {}
  const drop = (t: SetText) => (t.lines > 1 ? ((laidOut(t, spacing) / 2) * (t.lines - 1)) / t.lines : 0)
  const { Title, Subtitle, Composer, Lyricist } = texts
  if (Title) out.Title = inkOf(Title, d.TitleTopDistance + titleRule, 'foot', spacing)
  if (Subtitle) out.Subtitle = inkOf(Subtitle, d.TitleTopDistance + titleRule + d.SheetMinimumDistanceBetweenTitleAndSubtitle + drop(Subtitle), 'middle', spacing)
  const composerY = Composer ? -d.SystemComposerDistance - drop(Composer) : Infinity
  if (Composer) out.Composer = inkOf(Composer, composerY, 'middle', spacing)
  if (Lyricist) out.Lyricist = inkOf(Lyricist, Math.min(-d.SystemLyricistDistance + laidOut(Lyricist, spacing) / 2, composerY), 'middle', spacing)
  return out
}

/**
 * The distances that set `texts` (at the title's rule height `titleRule`, lines `spacing`
 * apart) clear of each other and of the music, from `base`, those the renderer places the
 * file's own texts with (`own`, one line each at `ownTitleRule`): the title's top no higher
 * than its own; the subtitle clear of the title; the composer's and the lyricist's foot
 * no lower than their own; the music moved down so their top stays as far under the title or
 * subtitle as their own does.
 */
export function placeLabels(texts: SetTexts, own: SetTexts, base: LabelDistances, titleRule: number, ownTitleRule: number, spacing: number): LabelDistances {
  const d = { ...base }
  const was = labelInks(own, base, ownTitleRule, 0)
  const ink = () => labelInks(texts, d, titleRule, spacing)
  if (texts.Title && was.Title) d.TitleTopDistance += Math.max(0, was.Title[0] - ink().Title![0])
  if (texts.Title && texts.Subtitle) {
    const now = ink()
    d.SheetMinimumDistanceBetweenTitleAndSubtitle += Math.max(0, now.Title![1] - now.Subtitle![0])
  }
  if (texts.Composer && was.Composer) d.SystemComposerDistance += Math.max(0, ink().Composer![1] - was.Composer[1])
  if (texts.Lyricist && was.Lyricist) {
    d.SystemLyricistDistance += Math.max(0, ink().Lyricist![1] - was.Lyricist[1])
    // Centred on the composer's lines, it is raised with them.
    d.SystemComposerDistance += texts.Composer ? Math.max(0, ink().Lyricist![1] - was.Lyricist[1]) : 0
  }
  // How far the credits' top stands under the title's or subtitle's foot, the music's top moving with the title's foot and its distance.
  const gap = (i: LabelInks, dist: LabelDistances, rule: number) => {
    const upper = (i.Subtitle ?? i.Title)?.[1]
    if (upper === undefined) return Infinity
    const credits = Math.min(0, i.Composer?.[0] ?? 0, i.Lyricist?.[0] ?? 0)
    return dist.TitleTopDistance + rule + dist.TitleBottomDistance + credits - upper
  }
  const short = gap(was, base, ownTitleRule) - gap(ink(), d, titleRule)
  if (short > 0 && Number.isFinite(short)) d.TitleBottomDistance += short
  return d
}

/**
 * Sets the sheet's texts and the rules' text sizes and distances for a page `pageWidth` units
 * wide drawn at `unitPx` screen pixels a unit; the layout that follows uses them.
 */
export function fitSheetLabels(sheet: MusicSheet, rules: EngravingRules, pageWidth: number, unitPx = 10): void {
  let texts = originalTexts.get(sheet)
  if (!texts) {
    texts = {}
    const whole = new Map<Label, string>()
    for (const { key } of LABELS) {
      const label: Label | undefined = sheet[key]
      if (!label) continue
      texts[key] = boundedLabel(label.text)
      // The renderer joins credits of one kind into one text: its tooltip holds as much as one element may.
      if (texts[key] !== label.text) whole.set(label, boundedLabel(label.text, READING_LIMITS.textPerElement, Infinity))
    }
    originalTexts.set(sheet, texts)
    wholeTexts.set(sheet, whole)
  }
  let base = originalRules.get(rules)
  if (!base) {
    const saved = {} as Record<HeightRule | DistanceRule, number>
    for (const key of [...LABELS.map((l) => l.height), ...DISTANCE_RULES]) saved[key] = rules[key]
    originalRules.set(rules, (base = saved))
  }
  for (const key of DISTANCE_RULES) rules[key] = base[key]
  const least = MIN_TEXT_PX / unitPx
  const room = (pageWidth - rules.PageLeftMargin - rules.PageRightMargin) * SLACK
  // Each text's own size, raised to the least readable one where the zoom takes it under.
  const sizes = {} as Record<SheetLabel, number>
  const widths: Partial<Record<SheetLabel, number>> = {}
  const measurers: Partial<Record<SheetLabel, (line: string, h: number) => number>> = {}
  for (const { key, height, align } of LABELS) {
    sizes[key] = Math.max(base[height], least)
    rules[height] = sizes[key]
    const label: Label | undefined = sheet[key]
    const text = texts[key]
    if (!label || text === undefined) continue
    label.text = text
    if (text.trim() === '') continue
    // Measured as the renderer will: a label of its own, laid out at the given height.
    const measure = (line: string, h: number) => {
      const probe = new GraphicalLabel(Object.assign(Object.create(Object.getPrototypeOf(label)), label, { text: line }), h, align, rules)
      probe.setLabelPositionAndShapeBorders()
      return probe.PositionAndShape.BorderRight - probe.PositionAndShape.BorderLeft
    }
    measurers[key] = measure
    widths[key] = measure(text, sizes[key])
  }
  if (room <= 0) return
  // The composer's and the lyricist's shares of their line.
  const composer = widths.Composer ?? 0
  const lyricist = widths.Lyricist ?? 0
  const shared = composer > 0 && lyricist > 0 && composer + SHARED_LINE_GAP + lyricist > room
  const half = (room - SHARED_LINE_GAP) / 2
  const rooms: Record<SheetLabel, number> = {
    Title: room,
    Subtitle: room,
    Composer: shared ? Math.max(half, room - SHARED_LINE_GAP - lyricist) : room,
    Lyricist: shared ? room - SHARED_LINE_GAP - Math.min(composer, Math.max(half, room - SHARED_LINE_GAP - lyricist)) : room,
  }
  const set: SetTexts = {}
  for (const { key, height } of LABELS) {
    const label: Label | undefined = sheet[key]
    const text = texts[key]
    const measure = measurers[key]
    if (!label || text === undefined || !measure) continue
    const fitted = fitLabel(text, sizes[key], rooms[key], measure, Math.max(base[height] * MIN_SCALE, least))
    label.text = fitted.text
    rules[height] = fitted.height
    set[key] = { lines: fitted.lines, height: fitted.height }
  }
  // The renderer sets lines a type's height apart, where one line's tails meet the next one's
  // capitals: room is put between them, after the largest type that takes lines.
  const broken = Object.values(set).filter((t) => t.lines > 1)
  const spacing = broken.length > 0 ? LEADING * Math.max(...broken.map((t) => t.height)) : 0
  rules.SpacingBetweenTextLines = spacing * UNIT_PX
  const own: SetTexts = {}
  for (const { key, height } of LABELS) if (set[key]) own[key] = { lines: 1, height: base[height] }
  const placed = placeLabels(set, own, base, rules.SheetTitleHeight, base.SheetTitleHeight, spacing)
  for (const key of PLACING_RULES) rules[key] = placed[key]
}

/** Where a text cut with an ellipsis is set on the page laid out (renderer units), and the whole of it. */
export interface CutLabelBox {
  left: number
  top: number
  right: number
  bottom: number
  whole: string
}

/** The texts of `sheet` set cut on `page`, the laid-out page that holds its texts. */
export function cutLabelBoxes(sheet: MusicSheet, page: { Labels: GraphicalLabel[] } | undefined): CutLabelBox[] {
  const whole = wholeTexts.get(sheet)
  if (!whole || whole.size === 0 || !page) return []
  const out: CutLabelBox[] = []
  for (const drawn of page.Labels) {
    const text = whole.get(drawn.Label)
    const box = drawn.PositionAndShape
    if (text === undefined || !box) continue
    const { x, y } = box.AbsolutePosition
    out.push({ left: x + box.BorderLeft, top: y + box.BorderTop, right: x + box.BorderRight, bottom: y + box.BorderBottom, whole: text })
  }
  return out
}
