// What the score-library end-to-end test reaches in the page as `__nwScores`: the catalogue,
// a fetch of one file through the program's own scheme (XMLHttpRequest, as the page does),
// and a load of that file, once past the check before opening, into the score renderer with
// its cursor shown.
import JSZip from 'jszip'
import { OpenSheetMusicDisplay } from 'opensheetmusicdisplay'
import { SCORE_CATALOGUE } from '@/screens/Practice/score-library/catalogue'
import { checkScoreText } from '@/screens/Practice/score-display/prepare'
import { fitSheetLabels } from '@/screens/Practice/score-display/sheet-labels'
import { drawLines, layOut, measureTextWithoutLayout } from '@/screens/Practice/score-display/sliced-render'

export { SCORE_CATALOGUE }

function get(url: string): Promise<XMLHttpRequest> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest()
    xhr.open('GET', url)
    xhr.responseType = 'arraybuffer'
    xhr.onload = () => resolve(xhr)
    xhr.onerror = () => reject(new Error(`request for ${url} failed`))
    xhr.send()
  })
}

async function sha256Hex(bytes: ArrayBuffer): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('')
}

/** Zipped scores go to the renderer as a binary string, plain ones as text. */
function scoreText(bytes: Uint8Array): string {
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) {
    let s = ''
    for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode(...bytes.subarray(i, i + 32768))
    return s
  }
  return new TextDecoder().decode(bytes)
}

function wellFormed(xml: string): boolean {
  return new DOMParser().parseFromString(xml, 'application/xml').getElementsByTagName('parsererror').length === 0
}

/** The score inside a compressed MusicXML file, as its container names it. */
async function rootfileOf(bytes: Uint8Array): Promise<string> {
  const zip = await JSZip.loadAsync(bytes)
  const container = await zip.file('META-INF/container.xml')?.async('string')
  const name = container && /full-path="([^"]+)"/.exec(container)?.[1]
  const xml = name && (await zip.file(name)?.async('string'))
  if (!xml) throw new Error('no score named in META-INF/container.xml')
  return xml
}

export interface Fetched {
  status: number
  contentType: string | null
  sha256: string
}

export async function fetchScore(file: string): Promise<Fetched> {
  const xhr = await get(`/scores/${file}`)
  return { status: xhr.status, contentType: xhr.getResponseHeader('content-type'), sha256: await sha256Hex(xhr.response) }
}

export interface Opened {
  /** First failure met, or null. */
  error: string | null
  wellFormed: boolean
  measures: number
  cursorShown: boolean
  cursorMeasure: number
  cursorTimestamp: number
  notesUnderCursor: number
  pitchedUnderCursor: number
  /** The cursor's box lies within the first drawn system. */
  cursorInFirstSystem: boolean
  /** The first system's box on the page, in CSS pixels. */
  firstSystem: { x: number; y: number; width: number; height: number } | null
  loadMs: number
  renderMs: number
}

let current: OpenSheetMusicDisplay | null = null

/**
 * `drawMeasures`, when given, lays out and draws only that many bars from the start (the whole
 * score is still read into the renderer's model).
 */
export async function openScore(file: string, host: HTMLElement, drawMeasures?: number): Promise<Opened> {
  let started = performance.now()
  const out: Opened = {
    error: null,
    wellFormed: false,
    measures: 0,
    cursorShown: false,
    cursorMeasure: -1,
    cursorTimestamp: -1,
    notesUnderCursor: 0,
    pitchedUnderCursor: 0,
    cursorInFirstSystem: false,
    firstSystem: null,
    loadMs: 0,
    renderMs: 0,
  }
  try {
    current?.clear()
    host.innerHTML = ''
    const xhr = await get(`/scores/${file}`)
    if (xhr.status !== 200) throw new Error(`status ${xhr.status}`)
    const bytes = new Uint8Array(xhr.response)
    const text = scoreText(bytes)
    // The check the program makes before opening a score passes every one of the library's.
    await checkScoreText(text)
    out.wellFormed = wellFormed(text.startsWith('PK') ? await rootfileOf(bytes) : text)
    const osmd = new OpenSheetMusicDisplay(host, {
      autoResize: false,
      backend: 'svg',
      drawTitle: true,
      followCursor: false,
      ...(drawMeasures ? { drawUpToMeasureNumber: drawMeasures } : {}),
    })
    current = osmd
    await osmd.load(text)
    out.loadMs = Math.round(performance.now() - started)
    started = performance.now()
    osmd.render()
    osmd.cursor.show()
    out.measures = osmd.Sheet.SourceMeasures.length
    const cursor = osmd.cursor
    out.cursorShown = !cursor.Hidden && cursor.cursorElement.style.display !== 'none'
    out.cursorMeasure = cursor.Iterator.CurrentMeasureIndex
    out.cursorTimestamp = cursor.Iterator.CurrentEnrolledTimestamp.RealValue
    const notes = cursor.NotesUnderCursor()
    out.notesUnderCursor = notes.length
    out.pitchedUnderCursor = notes.filter((n) => !n.isRest()).length
    const system = osmd.GraphicSheet.MusicPages[0].MusicSystems[0]
    const hostBox = host.getBoundingClientRect()
    const unit = 10 * osmd.zoom
    const pos = system.PositionAndShape
    const box = {
      x: hostBox.left + (pos.AbsolutePosition.x + pos.BorderLeft) * unit,
      y: hostBox.top + (pos.AbsolutePosition.y + pos.BorderTop) * unit,
      width: (pos.BorderRight - pos.BorderLeft) * unit,
      height: (pos.BorderBottom - pos.BorderTop) * unit,
    }
    out.firstSystem = box
    const c = cursor.cursorElement.getBoundingClientRect()
    const midX = c.left + c.width / 2
    const midY = c.top + c.height / 2
    out.cursorInFirstSystem =
      c.width > 0 && c.height > 0 && midX >= box.x && midX <= box.x + box.width && midY >= box.y - 20 && midY <= box.y + box.height + 20
  } catch (e) {
    out.error = e instanceof Error ? `${e.message}` : String(e)
  }
  out.renderMs = Math.round(performance.now() - started)
  return out
}

export interface TextBox {
  x: number
  y: number
  width: number
  height: number
}

export interface TextMeasures {
  /** The drawing was changed while the texts were measured, before and after the program's measure was put in. */
  svgTouched: boolean
  canvasTouched: boolean
  boxes: { svg: TextBox; canvas: TextBox }[]
}

/**
 * Each text measured by the renderer's drawing context as it comes (in its SVG), then by the
 * canvas measure the program puts in its place; `[family, size, style, text]` each.
 */
export async function textMeasures(host: HTMLElement, cases: [string, string, string, string][]): Promise<TextMeasures> {
  const osmd = new OpenSheetMusicDisplay(host, { autoResize: false, backend: 'svg' })
  await osmd.load(
    '<?xml version="1.0"?><score-partwise version="3.1"><part-list><score-part id="P1"><part-name/></score-part></part-list>' +
      '<part id="P1"><measure number="1"><attributes><divisions>1</divisions></attributes><note><rest/><duration>4</duration></note></measure></part></score-partwise>',
  )
  osmd.render()
  type Context = { attributes: Record<string, string>; measureText(t: string): TextBox }
  const ctx = (osmd as unknown as { drawer: { Backends: { getContext(): Context }[] } }).drawer.Backends[0].getContext()
  const box = (b: TextBox): TextBox => ({ x: b.x, y: b.y, width: b.width, height: b.height })
  const measure = () =>
    cases.map(([family, size, style, text]) => {
      Object.assign(ctx.attributes, { 'font-family': family, 'font-size': size, 'font-style': style, 'font-weight': 'normal' })
      return box(ctx.measureText(text))
    })
  // Whether measuring touched the drawing: the context's own measure adds the text to it.
  const touches = (work: () => TextBox[]) => {
    const seen = new MutationObserver(() => {})
    seen.observe((ctx as unknown as { svg: SVGSVGElement }).svg, { childList: true, subtree: true })
    const boxes = work()
    const touched = seen.takeRecords().length > 0
    seen.disconnect()
    return { boxes, touched }
  }
  const svg = touches(measure)
  measureTextWithoutLayout(ctx)
  const canvas = touches(measure)
  osmd.clear()
  return {
    svgTouched: svg.touched,
    canvasTouched: canvas.touched,
    boxes: svg.boxes.map((s, i) => ({ svg: s, canvas: canvas.boxes[i] })),
  }
}

interface Drawn {
  what: string
  x: number
  y: number
  w: number
  h: number
}

/** Every text and path drawn in `host`: its content (a path: "path") and its box in `host`. */
function drawnPlaces(host: HTMLElement): Drawn[] {
  const at = host.getBoundingClientRect()
  return [...host.querySelectorAll('svg text, svg path')].map((el) => {
    const r = el.getBoundingClientRect()
    return { what: el.tagName === 'text' ? (el.textContent ?? '') : 'path', x: r.left - at.left, y: r.top - at.top, w: r.width, h: r.height }
  })
}

const describeDrawn = (d: Drawn) => `${d.what}@${d.x.toFixed(1)},${d.y.toFixed(1)} ${d.w.toFixed(1)}x${d.h.toFixed(1)}`

/** What each side drew that the other did not draw within a pixel of the same box. */
function unmatched(a: Drawn[], b: Drawn[]): { onlyA: string[]; onlyB: string[] } {
  const key = (d: Drawn, dx = 0, dy = 0) => `${d.what}|${Math.round(d.x) + dx}|${Math.round(d.y) + dy}`
  const pool = new Map<string, Drawn[]>()
  for (const d of a) pool.set(key(d), [...(pool.get(key(d)) ?? []), d])
  const onlyB: string[] = []
  for (const d of b) {
    let found = false
    for (const dx of [0, -1, 1])
      for (const dy of [0, -1, 1]) {
        if (found) break
        const list = pool.get(key(d, dx, dy))
        const i = list?.findIndex((e) => Math.abs(e.x - d.x) <= 1 && Math.abs(e.y - d.y) <= 1 && Math.abs(e.w - d.w) <= 1 && Math.abs(e.h - d.h) <= 1) ?? -1
        if (list && i >= 0) {
          list.splice(i, 1)
          found = true
        }
      }
    if (!found) onlyB.push(describeDrawn(d))
  }
  return { onlyA: [...pool.values()].flat().map(describeDrawn), onlyB }
}

/**
 * The score drawn whole by the renderer, then again line by line as the program draws it, in
 * two hosts of one width: what either drew that the other did not draw in the same place.
 */
export async function slicedAgainstWhole(
  file: string,
  width: number,
): Promise<{ drawn: number; onlyWhole: string[]; onlySliced: string[]; slices: number; wholeMoved: number; slicedMoved: number }> {
  const text = scoreText(new Uint8Array((await get(`/scores/${file}`)).response))
  const host = () => {
    const el = document.createElement('div')
    el.style.cssText = `position:absolute;left:0;top:0;width:${width}px`
    document.body.appendChild(el)
    return el
  }
  const options = { autoResize: false, backend: 'svg' as const, drawTitle: true, drawComposer: true }
  const a = host()
  const b = host()
  try {
    const sliced = new OpenSheetMusicDisplay(b, options)
    await sliced.load(text)
    const lines = layOut(sliced)
    // The renderer's own whole drawing spells every glyph's outline out at its place.
    const context = Object.getPrototypeOf((sliced as unknown as { drawer: { Backends: { getContext(): object }[] } }).drawer.Backends[0].getContext())
    const hook = context.drawCachedGlyphOutline
    delete context.drawCachedGlyphOutline
    const whole = new OpenSheetMusicDisplay(a, options)
    await whole.load(text)
    // The titles set to the page's width as the display sets them before its layout.
    fitSheetLabels(whole.Sheet, whole.EngravingRules, width / whole.zoom / 10, whole.zoom * 10)
    try {
      whole.render()
    } finally {
      context.drawCachedGlyphOutline = hook
    }
    for (let i = 0; i < lines; i++) drawLines(sliced, i, i + 1)
    const inA = drawnPlaces(a)
    const { onlyA, onlyB } = unmatched(inA, drawnPlaces(b))
    return {
      drawn: inA.length,
      onlyWhole: onlyA.slice(0, 8),
      onlySliced: onlyB.slice(0, 8),
      slices: b.querySelectorAll('.score-slice').length,
      wholeMoved: a.querySelectorAll('path[transform]').length,
      slicedMoved: b.querySelectorAll('path[transform^="translate("]').length,
    }
  } finally {
    a.remove()
    b.remove()
  }
}
