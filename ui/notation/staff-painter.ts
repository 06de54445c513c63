// Paints a StaffLayout with the engraving library. This build carries its music and text
// fonts as data: URLs and registers them on import, so nothing is fetched; a picture is
// only painted once those fonts (and the finger-number font) have loaded, because glyphs
// measured against a fallback font come out misplaced.
import { Accidental, Annotation, Formatter, Stave, StaveNote, SVGContext, Voice } from 'vexflow/bravura'
import type { StaffItem, StaffLayout } from './staff-layout'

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

function buildNote(item: StaffItem, layout: StaffLayout): StaveNote {
  const color = layout.color
  const style = { fillStyle: color, strokeStyle: color }
  const note = new StaveNote({ keys: item.keys, duration: 'q', clef: layout.clef, autoStem: true })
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
  svg.style.width = `${layout.surfaceWidth}px`
  svg.style.overflow = 'visible' // ledger lines, stems and finger numbers may reach past the surface
  svg.setAttribute('fill', color)
  svg.setAttribute('stroke', color)
  ctx.setFillStyle(color)
  ctx.setStrokeStyle(color)

  const staves = layout.staves.map((line) => {
    const stave = new Stave(layout.staveX, line.y, layout.staveWidth)
    stave.addClef(layout.clef)
    if (layout.keySignature) stave.addKeySignature(layout.keySignature)
    stave.setStyle({ fillStyle: color, strokeStyle: color })
    stave.setDefaultLedgerLineStyle({ fillStyle: color, strokeStyle: color, lineWidth: LEDGER_LINE_WIDTH })
    stave.setContext(ctx).draw()
    return stave
  })

  if (layout.items.length === 0 || layout.justifyWidth === null) return
  // Notes keep their row index across staves, so played marks and fingers stay with them.
  const notes = layout.items.map((item) => buildNote(item, layout))
  layout.staves.forEach((line, s) => {
    const own = notes.slice(line.first, line.first + line.count)
    if (own.length === 0) return
    const voice = new Voice({ numBeats: own.length, beatValue: 4 }).setMode(Voice.Mode.SOFT)
    voice.addTickables(own)
    new Formatter().joinVoices([voice]).format([voice], line.justifyWidth)
    voice.draw(ctx, staves[s])
  })

  layout.items.forEach((item, i) => {
    if (!item.played) return
    const group = svg.querySelector(`[id="vf-${notes[i].getAttribute('id')}"]`)
    group?.classList.add(PLAYED_CLASS)
    if (item.justPlayed) group?.classList.add(JUST_PLAYED_CLASS)
  })
}
