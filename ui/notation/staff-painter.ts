// Paints a StaffLayout with the engraving library. This build carries its music and text
// fonts as data: URLs and registers them on import, so nothing is fetched; a picture is
// only painted once those fonts (and the finger-number font) have loaded, because glyphs
// measured against a fallback font come out misplaced.
import { Accidental, Annotation, Formatter, Stave, StaveConnector, StaveNote, SVGContext, Voice } from 'vexflow/bravura'
import type { StaffClef, StaffItem, StaffLayout } from './staff-layout'

export const FINGER_FONT = 'JetBrains Mono'
export const FINGER_FONT_PX = 9
/** Classes the painter puts on a note's group; the views give them their look. */
export const PLAYED_CLASS = 'played'
export const JUST_PLAYED_CLASS = 'just-played'

const LEDGER_LINE_WIDTH = 1.5

let fontsLoaded = false
let fontsPromise: Promise<void> | null = null

function fontSet(): FontFaceSet | null {
  return typeof document !== 'undefined' && 'fonts' in document ? document.fonts : null
}

/** Resolves once the notation fonts are usable; where the page has no font set, at once. */
export function notationFontsReady(): Promise<void> {
  if (fontsPromise) return fontsPromise
  const fonts = fontSet()
  if (!fonts) {
    fontsLoaded = true
    fontsPromise = Promise.resolve()
    return fontsPromise
  }
  const ignore = () => undefined
  fontsPromise = Promise.all([
    fonts.load('30pt Bravura').catch(ignore),
    fonts.load('10pt Academico').catch(ignore),
    fonts.load(`bold ${FINGER_FONT_PX}px "${FINGER_FONT}"`).catch(ignore),
  ])
    .then(() => fonts.ready)
    .then(() => {
      fontsLoaded = true
    })
  return fontsPromise
}

/** Runs `paint` now when the fonts are in, else once they are. */
export function whenFontsReady(paint: () => void): void {
  const ready = notationFontsReady()
  if (fontsLoaded) {
    paint()
    return
  }
  void ready.then(paint)
}

function buildNote(item: StaffItem, layout: StaffLayout, clef: StaffClef): StaveNote {
  const color = layout.color
  const style = { fillStyle: color, strokeStyle: color }
  const note = new StaveNote({ keys: item.keys, duration: item.duration ?? 'q', clef, autoStem: true })
  item.accidentals.forEach((sign, i) => {
    if (sign) note.addModifier(new Accidental(sign).setStyle(style), i)
  })
  item.fingers.forEach((finger, i) => {
    if (finger === null) return
    const text = new Annotation(finger)
      .setFont(FINGER_FONT, `${FINGER_FONT_PX}px`, 'bold')
      .setVerticalJustification(Annotation.VerticalJustify.TOP)
    text.setStyle(style)
    note.addModifier(text, i)
  })
  // The library's own ledger-line grey and black stems vanish on a dark page.
  note.setStyle(style)
  note.setStemStyle(style)
  note.setLedgerLineStyle({ ...style, lineWidth: LEDGER_LINE_WIDTH })
  return note
}

/**
 * The library's context deep-copies its state on every save and restore (a structured
 * clone, a few per glyph), which is most of a small stave's drawing time. The state is
 * flat (numbers and colour and font texts), so a shallow copy keeps exactly the same.
 */
class StaffSVGContext extends SVGContext {
  override save(): this {
    this.stateStack.push({ state: { ...this.state }, attributes: { ...this.attributes } })
    return this
  }
  override restore(): this {
    const saved = this.stateStack.pop()
    if (saved) {
      this.state = { ...saved.state }
      this.attributes = { ...saved.attributes }
    }
    return this
  }
}

const BLACK = new Set(['black', '#000', '#000000', 'rgb(0,0,0)'])

// Anything the library still drew in its default black (a flag, a time signature's
// digits in some builds) would vanish on the dark page: it takes the drawing's colour.
function lightenLeftovers(svg: SVGElement, color: string): void {
  for (const el of svg.querySelectorAll('path, text, rect')) {
    for (const attr of ['fill', 'stroke']) {
      const v = el.getAttribute(attr)
      if (v && BLACK.has(v.replace(/\s+/g, '').toLowerCase())) el.setAttribute(attr, color)
    }
  }
}

/** Room kept around what a held picture draws (units). */
const FIT_PAD = 4
/** How far a clef reaches past its stave's outer lines, and a glyph around its anchor (units). */
const CLEF_REACH = 18
const GLYPH_REACH = 14

type Extent = { x: number; y: number; width: number; height: number }

/**
 * What the picture draws, in its own units. Lines and stems are measured as drawn; a music
 * glyph by its anchor, since the font's line metrics give its text box several times the
 * height of the glyph itself; a clef within its stave's reach.
 */
function drawnExtent(svg: SVGSVGElement): Extent | null {
  let left = Infinity
  let top = Infinity
  let right = -Infinity
  let bottom = -Infinity
  const take = (l: number, t: number, r: number, b: number) => {
    left = Math.min(left, l)
    top = Math.min(top, t)
    right = Math.max(right, r)
    bottom = Math.max(bottom, b)
  }
  for (const el of svg.querySelectorAll<SVGGraphicsElement>('path, rect')) {
    const b = el.getBBox()
    if (b.width === 0 && b.height === 0) continue
    const reach = el.parentElement?.classList.contains('vf-stave') ? CLEF_REACH : 0
    take(b.x, b.y - reach, b.x + b.width, b.y + b.height + reach)
  }
  for (const el of svg.querySelectorAll('text')) {
    const x = Number(el.getAttribute('x'))
    const y = Number(el.getAttribute('y'))
    if (Number.isFinite(x) && Number.isFinite(y)) take(x, y - GLYPH_REACH, x + GLYPH_REACH, y + GLYPH_REACH)
  }
  return right > left && bottom > top ? { x: left, y: top, width: right - left, height: bottom - top } : null
}

/**
 * Holds the picture to `box`: the surface as laid out when everything drawn lies in it,
 * else moved just far enough to take it in, else scaled down as a whole around it. The
 * picture fills its view, which may show the box smaller still (a short window).
 */
function fitInto(svg: SVGSVGElement, box: { width: number; height: number }): void {
  let drawn: Extent | null = null
  try {
    const b = drawnExtent(svg)
    if (b) drawn = { x: b.x - FIT_PAD, y: b.y - FIT_PAD, width: b.width + 2 * FIT_PAD, height: b.height + 2 * FIT_PAD }
  } catch {
    /* not laid out: the surface as it is */
  }
  let view = { x: 0, y: 0, width: box.width, height: box.height }
  if (drawn) {
    const scale = Math.min(1, box.width / drawn.width, box.height / drawn.height)
    if (scale < 1) {
      const width = box.width / scale
      const height = box.height / scale
      view = { x: drawn.x + drawn.width / 2 - width / 2, y: drawn.y + drawn.height / 2 - height / 2, width, height }
    } else {
      const within = (from: number, size: number, start: number, length: number) =>
        Math.min(Math.max(from, start + length - size), start)
      view.x = within(0, box.width, drawn.x, drawn.width)
      view.y = within(0, box.height, drawn.y, drawn.height)
    }
  }
  svg.setAttribute('viewBox', `${view.x} ${view.y} ${view.width} ${view.height}`)
  svg.style.width = '100%'
  svg.style.height = '100%'
  svg.style.overflow = 'hidden'
}

/** Replaces the container's content with the drawing of `layout`. */
export function paintStaff(container: HTMLElement, layout: StaffLayout): void {
  container.replaceChildren()
  const color = layout.color
  // The context is made directly rather than through the library's renderer, whose
  // resize writes unitless sizes into the styles of the svg and of our container.
  const ctx = new StaffSVGContext(container)
  const svg = ctx.svg
  svg.setAttribute('viewBox', `0 0 ${layout.surfaceWidth} ${layout.height}`)
  // Sized by width and view box alone, so a view that narrows the picture gets its
  // height in proportion.
  if (layout.fluid) {
    svg.style.width = '100%'
    svg.style.height = 'auto'
  } else {
    svg.style.width = `${layout.surfaceWidth}px`
  }
  svg.style.overflow = 'visible' // ledger lines, stems and finger numbers may reach past the surface
  svg.setAttribute('fill', color)
  svg.setAttribute('stroke', color)
  ctx.setFillStyle(color)
  ctx.setStrokeStyle(color)

  const staves = layout.staves.map((line) => {
    const stave = new Stave(layout.staveX, line.y, layout.staveWidth)
    stave.addClef(line.clef ?? layout.clef)
    if (layout.keySignature) stave.addKeySignature(layout.keySignature)
    if (layout.timeSignature) stave.addTimeSignature(layout.timeSignature)
    stave.setStyle({ fillStyle: color, strokeStyle: color })
    stave.setDefaultLedgerLineStyle({ fillStyle: color, strokeStyle: color, lineWidth: LEDGER_LINE_WIDTH })
    stave.setContext(ctx).draw()
    return stave
  })

  if (layout.brace && staves.length === 2) {
    for (const type of ['brace', 'singleLeft'] as const) {
      const joint = new StaveConnector(staves[0], staves[1]).setType(type)
      joint.setStyle({ fillStyle: color, strokeStyle: color })
      joint.setContext(ctx).draw()
    }
  }

  const finish = () => {
    lightenLeftovers(svg, color)
    if (layout.fit) fitInto(svg, layout.fit)
  }
  if (layout.items.length === 0 || layout.justifyWidth === null) {
    finish()
    return
  }
  // Notes keep their row index across staves, so played marks and fingers stay with them.
  const clefOf = (i: number) => layout.staves.find((l) => i >= l.first && i < l.first + l.count)?.clef ?? layout.clef
  const notes = layout.items.map((item, i) => buildNote(item, layout, clefOf(i)))
  layout.staves.forEach((line, s) => {
    const own = notes.slice(line.first, line.first + line.count)
    if (own.length === 0) return
    const voice = new Voice({ numBeats: own.length, beatValue: 4 }).setMode(Voice.Mode.SOFT)
    voice.addTickables(own)
    new Formatter().joinVoices([voice]).format([voice], line.justifyWidth)
    voice.draw(ctx, staves[s])
  })

  finish()

  layout.items.forEach((item, i) => {
    if (!item.played) return
    const group = svg.querySelector(`[id="vf-${notes[i].getAttribute('id')}"]`)
    group?.classList.add(PLAYED_CLASS)
    if (item.justPlayed) group?.classList.add(JUST_PLAYED_CLASS)
  })
}

/**
 * How far apart, in px as shown, the lines of the most tightly drawn stave under `root` lie
 * (a stave's five lines being evenly spaced); null where no stave is drawn.
 */
export function shownLineSpacing(root: Element): number | null {
  let least: number | null = null
  for (const stave of root.querySelectorAll('g.vf-stave')) {
    const tops = [...stave.querySelectorAll('path')].map((p) => p.getBoundingClientRect()).filter((r) => r.height < 2 && r.width > 0).map((r) => r.top)
    if (tops.length < 5) continue
    const spacing = (Math.max(...tops) - Math.min(...tops)) / (tops.length - 1)
    if (spacing > 0 && (least === null || spacing < least)) least = spacing
  }
  return least
}
