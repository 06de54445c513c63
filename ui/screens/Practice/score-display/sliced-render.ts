// Draws a score in slices of lines instead of in one block: the whole score is laid out
// first (so the cursor, the bar geometry and the walk see every bar from the start), then
// its lines are drawn a few at a time between frames. The renderer's own full draw does the
// same steps in one go; this uses the line range its drawer already honours for appending.
import type { OpenSheetMusicDisplay } from 'opensheetmusicdisplay'
import { afterFirstPaint } from '@/base/after-paint'

const YIELD_FALLBACK_MS = 50

interface MeasureLike {
  parentSourceMeasure?: { WasRendered: boolean }
}

interface RendererInternals {
  rules: { PageFormat?: { IsUndefined: boolean; aspectRatio: number }; PageHeight: number; LazyConsistentGraphic: boolean }
  sheet: { pageWidth: number; SourceMeasures: { WasRendered: boolean }[] }
  graphic: {
    reCalculate(): void
    Cursors: unknown[]
    MusicPages: { MusicSystems: { StaffLines: { Measures: (MeasureLike | undefined)[] }[] }[] }[]
  }
  drawer?: {
    Backends?: { getContext?(): unknown }[]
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

/** The drawer is made anew with every backend; one without the line range cannot draw in slices. */
const slices = (d: Drawer): boolean => 'LazyDrawSystemsFromIndex' in d

/**
 * Lays the whole score out and clears the drawing; answers how many lines there are to draw.
 * A renderer without the line range is drawn whole here, and 0 lines are left.
 */
export function layOut(osmd: OpenSheetMusicDisplay): number {
  const o = internals(osmd)
  if (!o) {
    osmd.render()
    return 0
  }
  o.resetIncrementalRendering()
  o.rules.LazyConsistentGraphic = false
  o.drawer?.clear()
  o.sheet.pageWidth = o.container.offsetWidth / osmd.zoom / 10
  const format = o.rules.PageFormat
  o.rules.PageHeight = format && !format.IsUndefined ? o.sheet.pageWidth / format.aspectRatio : 100001
  o.graphic.reCalculate()
  o.graphic.Cursors.length = 0
  o.createOrRefreshRenderBackend()
  o.needBackendUpdate = false
  for (const m of o.sheet.SourceMeasures) m.WasRendered = false
  // The new backend took the old cursor's element with it.
  o.enableOrDisableCursors(o.drawingParameters.drawCursors)
  const drawer = o.drawer
  if (!drawer) return 0
  measureTextWithoutLayout(drawer.Backends?.[0]?.getContext?.())
  drawer.setZoom(osmd.zoom)
  if (!slices(drawer)) {
    drawer.drawSheet(o.graphic)
    return 0
  }
  return o.graphic.MusicPages[0]?.MusicSystems.length ?? 0
}

/** Draws lines [from, to) of the score last laid out; the title goes with line 0. */
export function drawLines(osmd: OpenSheetMusicDisplay, from: number, to: number): void {
  const o = internals(osmd)
  const systems = o?.graphic.MusicPages[0]?.MusicSystems
  const drawer = o?.drawer
  if (!o || !systems || !drawer || !slices(drawer)) return
  for (let i = from; i < Math.min(to, systems.length); i++)
    for (const line of systems[i].StaffLines) for (const m of line.Measures) if (m?.parentSourceMeasure) m.parentSourceMeasure.WasRendered = true
  drawer.LazyDrawSystemsFromIndex = from
  drawer.LazyDrawSystemsToIndexExcl = to
  const target = drawingTarget(drawer.Backends?.[0]?.getContext?.())
  const layer = target ? document.createElementNS(SVG_NS, 'svg') : null
  if (target && layer) {
    layer.setAttribute('overflow', 'visible')
    target.svg.appendChild(layer)
    target.groups = [layer]
    target.parent = layer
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
}

const SVG_NS = 'http://www.w3.org/2000/svg'

interface DrawingTarget {
  svg: SVGSVGElement
  parent: Element
  groups: Element[]
}

/**
 * Where the drawing context adds what it draws. Each slice goes into an SVG of its own inside
 * the score's: the browser then styles, lays out and prepares for painting only the new
 * slice between frames, instead of walking every line drawn so far each time.
 */
function drawingTarget(context: unknown): DrawingTarget | null {
  const c = context as Partial<DrawingTarget> | undefined
  return c?.svg instanceof SVGSVGElement && c.parent === c.svg && Array.isArray(c.groups) && c.groups.length === 1 ? (c as DrawingTarget) : null
}

/** Lets the page paint and answer input; does not wait long for a frame that a hidden window never shows. */
export function yieldToPage(): Promise<void> {
  return new Promise((resolve) => afterFirstPaint(resolve, YIELD_FALLBACK_MS))
}
