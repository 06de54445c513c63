// The score's title, subtitle, composer and lyricist kept within the page the score is laid
// out on: a text wider than its room is set in smaller type. The title, which has the page's
// width to itself and room made above it, is broken into lines at `MIN_SCALE` of its size
// rather than shrunk further (and a single word wider than the room is shrunk until it fits).
// The composer (at the right) and the lyricist (at the left) share one line: where both do
// not fit, each keeps at least half of it. Done before every layout, since the room changes
// with the window's width and the zoom.
import { GraphicalLabel, TextAlignmentEnum, type EngravingRules, type Label, type MusicSheet } from 'opensheetmusicdisplay'

/** Below this share of its own size a text is broken into lines rather than shrunk further. */
export const MIN_SCALE = 0.6
/** Room kept beside the text for the difference between the renderer's measure and the drawing. */
const SLACK = 0.97

type SheetLabel = 'Title' | 'Subtitle' | 'Composer' | 'Lyricist'
type HeightRule = 'SheetTitleHeight' | 'SheetSubtitleHeight' | 'SheetComposerHeight' | 'SheetAuthorHeight'

const LABELS: readonly { key: SheetLabel; height: HeightRule; align: TextAlignmentEnum; wraps: boolean }[] = [
  { key: 'Title', height: 'SheetTitleHeight', align: TextAlignmentEnum.CenterBottom, wraps: true },
  { key: 'Subtitle', height: 'SheetSubtitleHeight', align: TextAlignmentEnum.CenterCenter, wraps: false },
  { key: 'Composer', height: 'SheetComposerHeight', align: TextAlignmentEnum.RightCenter, wraps: false },
  { key: 'Lyricist', height: 'SheetAuthorHeight', align: TextAlignmentEnum.LeftCenter, wraps: false },
]
/** Between the lyricist and the composer on their shared line (renderer units). */
const SHARED_LINE_GAP = 2

/** The texts as the file gives them and the rules as the renderer set them, before any fitting. */
const originalTexts = new WeakMap<MusicSheet, Partial<Record<SheetLabel, string>>>()
const originalRules = new WeakMap<EngravingRules, Record<HeightRule | 'TitleTopDistance' | 'TitleBottomDistance', number>>()

export interface FittedLabel {
  text: string
  /** The text's height in renderer units. */
  height: number
  lines: number
}

/**
 * How `text` of `height` units is set in `room` units, `measure` giving a line's width at a
 * height: as it is when it fits; else smaller, down to `MIN_SCALE` of its height; else at
 * that size in lines broken between words, and smaller still while a word is wider than the room.
 */
export function fitLabel(text: string, height: number, room: number, measure: (line: string, height: number) => number, wraps = true): FittedLabel {
  const width = measure(text, height)
  if (width <= room) return { text, height, lines: 1 }
  if (!wraps || width * MIN_SCALE <= room) return { text, height: (height * room) / width, lines: 1 }
  const small = height * MIN_SCALE
  const lines: string[] = []
  for (const word of text.split(/\s+/).filter(Boolean)) {
    const last = lines.length - 1
    if (last >= 0 && measure(`${lines[last]} ${word}`, small) <= room) lines[last] += ` ${word}`
    else lines.push(word)
  }
  const widest = Math.max(...lines.map((l) => measure(l, small)))
  return { text: lines.join('\n'), height: widest > room ? (small * room) / widest : small, lines: lines.length }
}

/** Sets the sheet's texts and the rules' text sizes for a page `pageWidth` units wide; the layout that follows uses them. */
export function fitSheetLabels(sheet: MusicSheet, rules: EngravingRules, pageWidth: number): void {
  let texts = originalTexts.get(sheet)
  if (!texts) {
    texts = {}
    for (const { key } of LABELS) if (sheet[key]) texts[key] = sheet[key].text
    originalTexts.set(sheet, texts)
  }
  let base = originalRules.get(rules)
  if (!base) {
    base = {
      SheetTitleHeight: rules.SheetTitleHeight,
      SheetSubtitleHeight: rules.SheetSubtitleHeight,
      SheetComposerHeight: rules.SheetComposerHeight,
      SheetAuthorHeight: rules.SheetAuthorHeight,
      TitleTopDistance: rules.TitleTopDistance,
      TitleBottomDistance: rules.TitleBottomDistance,
    }
    originalRules.set(rules, base)
  }
  rules.TitleTopDistance = base.TitleTopDistance
  rules.TitleBottomDistance = base.TitleBottomDistance
  const room = (pageWidth - rules.PageLeftMargin - rules.PageRightMargin) * SLACK
  const widths: Partial<Record<SheetLabel, number>> = {}
  const measurers: Partial<Record<SheetLabel, (line: string, h: number) => number>> = {}
  for (const { key, height, align } of LABELS) {
    rules[height] = base[height]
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
    widths[key] = measure(text, base[height])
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
  for (const { key, height, wraps } of LABELS) {
    const label: Label | undefined = sheet[key]
    const text = texts[key]
    const measure = measurers[key]
    if (!label || text === undefined || !measure) continue
    const fitted = fitLabel(text, base[height], rooms[key], measure, wraps)
    label.text = fitted.text
    rules[height] = fitted.height
    // The title's lines grow upwards from where its one line stands: room is made above them.
    if (key === 'Title' && fitted.lines > 1) {
      const spacing = rules.SpacingBetweenTextLines > 0 ? (rules.SpacingBetweenTextLines * fitted.lines) / 10 : 0
      rules.TitleTopDistance += (fitted.lines - 1) * fitted.height + spacing
    }
    // A subtitle's lines grow downwards, towards the composer's line: the music, and that line
    // with it, move down to make room.
    const own = fitted.text.split(/[\n\r]+/).length
    if (key === 'Subtitle' && own > 1) rules.TitleBottomDistance += (own - 1) * fitted.height
  }
}
