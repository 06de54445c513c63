// Draws a score in slices of lines instead of in one block: the whole score is laid out
// first (so the cursor, the bar geometry and the walk see every bar from the start), then
// its lines are drawn a few at a time between frames. The renderer's own full draw does the
// same steps in one go; this uses the line range its drawer already honours for appending.
import type { OpenSheetMusicDisplay } from 'opensheetmusicdisplay'
import { afterFirstPaint } from '@/base/after-paint'
import { fitSheetLabels } from './sheet-labels'

/** How the display opens every score; the idle warm-up opens its piece the same way. */
export const SCORE_RENDERER_OPTIONS = {
  autoResize: false,
  backend: 'svg',
  drawTitle: true,
  drawComposer: true,
  coloringEnabled: true,
  colorStemsLikeNoteheads: true,
} as const

const YIELD_FALLBACK_MS = 50
const SVG_NS = 'http://www.w3.org/2000/svg'

interface MeasureLike {
  parentSourceMeasure?: { WasRendered: boolean }
}

interface RendererInternals {
  rules: { PageFormat?: { IsUndefined: boolean; aspectRatio: number }; PageHeight: number; LazyConsistentGraphic: boolean }
  sheet: { pageWidth: number; SourceMeasures: { WasRendered: boolean }[] }
  graphic: {
    reCalculate(): void
    Cursors: unknown[]
    MusicPages: { MusicSystems: (SystemBox & { StaffLines: { Measures: (MeasureLike | undefined)[] }[] })[] }[]
  }
  drawer?: {
    Backends?: { getContext?(): unknown; scale?(k: number): void }[]
    clear(): void
    setZoom(z: number): void
    drawSheet(graphic: unknown): void
    LazyDrawSystemsFromIndex: number
    LazyDrawSystemsToIndexExcl: number
  }
  container: HTMLElement
  needBackendUpdate: boolean
  drawingParameters: { drawCursors: boolean }
  createOrRefreshRenderBackend(): void
  resetIncrementalRendering(): void
  enableOrDisableCursors(enable: boolean): void
}

type Drawer = NonNullable<RendererInternals['drawer']>

function internals(osmd: OpenSheetMusicDisplay): RendererInternals | null {
  const o = osmd as unknown as RendererInternals
  const ok =
    typeof o.createOrRefreshRenderBackend === 'function' &&
    typeof o.resetIncrementalRendering === 'function' &&
    typeof o.enableOrDisableCursors === 'function' &&
    typeof o.graphic?.reCalculate === 'function'
  return ok ? o : null
}

interface TextContext {
  attributes?: Record<string, string | number | undefined>
  measureText(text: string): { x: number; y: number; width: number; height: number }
}

const MEASURES_WITHOUT_LAYOUT = Symbol('measures text without layout')

/**
 * The drawing context measures a text (an octave line's "8va", for one) by adding it to the
 * score's SVG and asking for its box, which makes the browser lay out the whole drawing so
 * far: a second or more on a long score. The same font measured on a canvas gives the same
 * box without touching the page's layout. Done once, on the context's class.
 */
export function measureTextWithoutLayout(context: unknown): void {
  const proto = context ? (Object.getPrototypeOf(context) as Partial<TextContext> & { [MEASURES_WITHOUT_LAYOUT]?: true }) : null
  if (!proto || typeof proto.measureText !== 'function' || proto[MEASURES_WITHOUT_LAYOUT]) return
  const pad = document.createElement('canvas').getContext('2d')
  if (!pad || typeof pad.measureText !== 'function') return
  proto[MEASURES_WITHOUT_LAYOUT] = true
  proto.measureText = function (this: TextContext, text: string) {
    const a = this.attributes ?? {}
    const size = String(a['font-size'] ?? '10pt')
    pad.font = `${a['font-style'] ?? 'normal'} ${a['font-weight'] ?? 'normal'} ${/^[\d.]+$/.test(size) ? `${size}px` : size} ${a['font-family'] ?? 'sans-serif'}`
    const m = pad.measureText(text)
    // The SVG box is the line box joined with the ink, which may reach past the advance.
    const left = Math.min(0, -m.actualBoundingBoxLeft)
    const right = Math.max(m.width, m.actualBoundingBoxRight)
    return { x: left, y: -m.fontBoundingBoxAscent, width: right - left, height: m.fontBoundingBoxAscent + m.fontBoundingBoxDescent }
  }
}

interface GlyphContext {
  attributes?: Record<string, string | number | undefined>
  shadow_attributes?: { width?: number }
  add(el: Element): void
  beginPath(): void
  drawCachedGlyphOutline?(outline: string[], scale: number, x: number, y: number): boolean
}

/** Each glyph's outline as path data at the origin, by outline and scale: one string shared by every glyph of that shape. */
const glyphPaths = new WeakMap<string[], Map<number, string>>()

/** A glyph's outline in the renderer's font as SVG path data, drawn at the origin. */
function outlinePath(outline: string[], scale: number): string {
  let d = 'M0,0'
  let i = 0
  const x = () => Number(outline[i++]) * scale
  const y = () => Number(outline[i++]) * -scale
  while (i < outline.length) {
    const op = outline[i++]
    if (op === 'm' || op === 'l') d += `${op === 'm' ? 'M' : 'L'}${x()},${y()}`
    else if (op === 'q') {
      const [ex, ey] = [x(), y()]
      d += `Q${x()},${y()},${ex},${ey}`
    } else if (op === 'b') {
      const [ex, ey] = [x(), y()]
      d += `C${x()},${y()},${x()},${y()},${ex},${ey}`
    }
  }
  return d
}

/**
 * The drawing context draws every glyph (each notehead, rest, accidental, clef) as a path
 * with its whole outline spelled out at the glyph's place: some 20 MB of path data for a long
 * score, built anew as strings for each glyph. Each shape's path data is now built once, at
 * the origin, and shared by every glyph of that shape, each moved to its place; through the
 * hook the renderer offers for cached outlines. Done once, on the context's class.
 */
export function shareGlyphOutlines(context: unknown): void {
  const proto = context ? (Object.getPrototypeOf(context) as Partial<GlyphContext>) : null
  // Installed already, or the renderer's own: left as it is.
  if (!proto || typeof proto.add !== 'function' || typeof proto.beginPath !== 'function' || 'drawCachedGlyphOutline' in proto) return
  proto.drawCachedGlyphOutline = function (this: GlyphContext, outline, scale, x, y) {
    const a = this.attributes ?? {}
    if (!Array.isArray(outline) || a.transform !== undefined || Number(this.shadow_attributes?.width) > 0) return false
    let byScale = glyphPaths.get(outline)
    if (!byScale) glyphPaths.set(outline, (byScale = new Map()))
    let d = byScale.get(scale)
    if (d === undefined) byScale.set(scale, (d = outlinePath(outline, scale)))
    const path = document.createElementNS(SVG_NS, 'path')
    path.setAttribute('d', d)
    path.setAttribute('transform', `translate(${x},${y})`)
    path.setAttribute('fill', String(a.fill ?? 'black'))
    path.setAttribute('stroke', 'none')
    this.add(path)
    this.beginPath()
    return true
  }
}

/** The drawer is made anew with every backend; one without the line range cannot draw in slices. */
const slices = (d: Drawer): boolean => 'LazyDrawSystemsFromIndex' in d

/**
 * Lays the whole score out and clears the drawing; answers how many lines there are to draw.
 * A renderer without the line range is drawn whole here, and 0 lines are left.
 */
export function layOut(osmd: OpenSheetMusicDisplay): number {
  const o = internals(osmd)
  if (!o) {
    const container = (osmd as unknown as { container?: HTMLElement }).container
    if (container) fitSheetLabels(osmd.Sheet, osmd.EngravingRules, container.offsetWidth / osmd.zoom / 10, osmd.zoom * 10)
    osmd.render()
    return 0
  }
  o.resetIncrementalRendering()
  o.rules.LazyConsistentGraphic = false
  o.drawer?.clear()
  o.sheet.pageWidth = o.container.offsetWidth / osmd.zoom / 10
  const format = o.rules.PageFormat
  o.rules.PageHeight = format && !format.IsUndefined ? o.sheet.pageWidth / format.aspectRatio : 100001
  fitSheetLabels(osmd.Sheet, osmd.EngravingRules, o.sheet.pageWidth, osmd.zoom * 10)
  o.graphic.reCalculate()
  o.graphic.Cursors.length = 0
  o.createOrRefreshRenderBackend()
  o.needBackendUpdate = false
  for (const m of o.sheet.SourceMeasures) m.WasRendered = false
  // The new backend took the old cursor's element with it.
  o.enableOrDisableCursors(o.drawingParameters.drawCursors)
  const drawer = o.drawer
  if (!drawer) return 0
  const context = drawer.Backends?.[0]?.getContext?.()
  measureTextWithoutLayout(context)
  shareGlyphOutlines(context)
  drawer.setZoom(osmd.zoom)
  // The drawer scales its backends only as it draws; a slice is placed by that scale before
  // its lines are drawn, so the first slice (the title and first line) would be placed at 1.
  for (const backend of drawer.Backends ?? []) backend.scale?.(osmd.zoom)
  if (!slices(drawer)) {
    drawer.drawSheet(o.graphic)
    return 0
  }
  return o.graphic.MusicPages[0]?.MusicSystems.length ?? 0
}

/**
 * Draws lines [from, to) of the score last laid out; the title goes with line 0. Answers the
 * element the lines went into (null: into the score's own SVG).
 */
export function drawLines(osmd: OpenSheetMusicDisplay, from: number, to: number): Element | null {
  const o = internals(osmd)
  const systems = o?.graphic.MusicPages[0]?.MusicSystems
  const drawer = o?.drawer
  if (!o || !systems || !drawer || !slices(drawer)) return null
  const last = Math.min(to, systems.length)
  for (let i = from; i < last; i++)
    for (const line of systems[i].StaffLines) for (const m of line.Measures) if (m?.parentSourceMeasure) m.parentSourceMeasure.WasRendered = true
  drawer.LazyDrawSystemsFromIndex = from
  drawer.LazyDrawSystemsToIndexExcl = to
  const target = drawingTarget(drawer.Backends?.[0]?.getContext?.())
  const layer = target && last > from ? sliceLayer(target, from === 0 ? 0 : top(systems[from]), bottom(systems[last - 1])) : null
  if (target && layer) {
    target.groups = [layer.svg]
    target.parent = layer.svg
  }
  try {
    drawer.drawSheet(o.graphic)
  } finally {
    drawer.LazyDrawSystemsFromIndex = -1
    drawer.LazyDrawSystemsToIndexExcl = Number.POSITIVE_INFINITY
    if (target) {
      target.groups = [target.svg]
      target.parent = target.svg
    }
  }
  return layer?.box ?? null
}

/** Drawing units per renderer unit. */
const DRAWING_UNITS = 10
/** Room kept above and below a slice's lines for what reaches past their borders (slurs, beams, marks). */
const SLICE_MARGIN = 8

interface SystemBox {
  PositionAndShape: { AbsolutePosition: { y: number }; BorderMarginTop: number; BorderMarginBottom: number }
}

const top = (s: SystemBox) => s.PositionAndShape.AbsolutePosition.y + s.PositionAndShape.BorderMarginTop - SLICE_MARGIN
const bottom = (s: SystemBox) => s.PositionAndShape.AbsolutePosition.y + s.PositionAndShape.BorderMarginBottom + SLICE_MARGIN

interface DrawingTarget {
  svg: SVGSVGElement
  parent: Element
  groups: Element[]
  width: number
  height: number
  state: { scale: { x: number; y: number } }
}

/** Where the drawing context adds what it draws; null when it is not the SVG context this knows. */
function drawingTarget(context: unknown): DrawingTarget | null {
  const c = context as Partial<DrawingTarget> | undefined
  const ok =
    c?.svg instanceof SVGSVGElement &&
    c.svg.parentElement !== null &&
    c.parent === c.svg &&
    Array.isArray(c.groups) &&
    c.groups.length === 1 &&
    Number(c.width) > 0 &&
    Number(c.state?.scale?.x) > 0
  return ok ? (c as DrawingTarget) : null
}

const places = new WeakMap<SVGSVGElement, { left: number; top: number }>()

/** Where the score's SVG lies in its parent, which the slices are placed in. Read once per drawing. */
function placeOf(svg: SVGSVGElement): { left: number; top: number } {
  let at = places.get(svg)
  if (!at) {
    const parent = svg.parentElement!
    if (getComputedStyle(parent).position === 'static') parent.style.position = 'relative'
    const a = svg.getBoundingClientRect()
    const b = parent.getBoundingClientRect()
    at = { left: a.left - b.left - parent.clientLeft, top: a.top - b.top - parent.clientTop }
    places.set(svg, at)
  }
  return at
}

/**
 * A slice of lines goes into an SVG of its own, laid over the score's at the slice's place
 * and seeing the same drawing through its view box, in a box the browser may leave unstyled
 * and unpainted while it is out of view. Between frames the browser then prepares only the
 * new slice, not every line drawn so far; lines scrolled to later are prepared then.
 */
function sliceLayer(target: DrawingTarget, fromUnits: number, toUnits: number): { box: HTMLElement; svg: SVGSVGElement } {
  const scale = target.state.scale.x
  const y0 = Math.max(0, fromUnits * DRAWING_UNITS)
  const y1 = Math.min(target.height / scale, Math.max(y0 + 1, toUnits * DRAWING_UNITS))
  const at = placeOf(target.svg)
  const box = document.createElement('div')
  box.className = 'score-slice'
  box.style.cssText =
    `position:absolute;left:${at.left}px;top:${at.top + y0 * scale}px;` +
    `width:${target.width}px;height:${(y1 - y0) * scale}px;content-visibility:auto;pointer-events:none`
  const svg = document.createElementNS(SVG_NS, 'svg')
  svg.setAttribute('width', '100%')
  svg.setAttribute('height', '100%')
  svg.setAttribute('viewBox', `0 ${y0} ${target.width / scale} ${y1 - y0}`)
  svg.style.display = 'block'
  box.appendChild(svg)
  target.svg.parentElement!.appendChild(box)
  return { box, svg }
}

/** Lets the page paint and answer input; does not wait long for a frame that a hidden window never shows. */
export function yieldToPage(): Promise<void> {
  return new Promise((resolve) => afterFirstPaint(resolve, YIELD_FALLBACK_MS))
}
