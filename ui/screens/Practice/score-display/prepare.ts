// Turns what a score file holds into MusicXML text for the renderer: unzips compressed
// files, has every text strictly read before anything parses it, drops what is not MusicXML
// and direction texts set in music fonts (the renderer would print them as letters), and,
// before anything opens, refuses files that are not scores at all.
import JSZip from 'jszip'
import { binaryStringToBytes, isZipText } from '../score-library/score-bytes'
import { MOST_PARTS, MOST_STAVES, RENDERER_ATTRIBUTES, ScoreFileError, readMusicXml, type Reading } from './musicxml-reading'

export { ScoreFileError }

/** Largest score file, and largest score text inside a compressed one. */
export const MAX_SCORE_BYTES = 16 * 1024 * 1024

const MUSIC_FONTS = ['mscore', 'leland', 'bravura', 'petaluma', 'gootville', 'musejazz', 'emmentaler', 'maestro', 'opus', 'finale']
const DOTS = /^[.·•∙‧]+$/
const PRIVATE_USE = /^[\uE000-\uF8FF]+$/
const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>\n'

const NOT_XML = 'This file is not a MusicXML score: its contents are not readable XML.'

function decodeEntry(bytes: Uint8Array): string {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return new TextDecoder('utf-8').decode(bytes)
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes)
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes)
  if (bytes[0] === 0x3c) return new TextDecoder('utf-8').decode(bytes)
  return new TextDecoder('utf-16le').decode(bytes)
}

interface ZipEntrySize {
  _data?: { uncompressedSize?: number }
  internalStream?: (type: 'uint8array') => JSZip.JSZipStreamHelper<Uint8Array>
}

const DAMAGED = 'This .mxl file is damaged and cannot be opened.'
/** The container names the score in a line or two; more is not a container. */
const MAX_CONTAINER_BYTES = 64 * 1024

/**
 * Inflates one entry, stopping at `limit` bytes whatever its header claims: a zip that lies
 * about its sizes is refused after at most that much work, not after inflating all it holds.
 */
function inflateCapped(entry: JSZip.JSZipObject, limit: number, tooLarge: string): Promise<Uint8Array> {
  const declared = (entry as unknown as ZipEntrySize)._data?.uncompressedSize
  if (typeof declared === 'number' && declared > limit) return Promise.reject(new ScoreFileError(tooLarge))
  const cap = typeof declared === 'number' ? declared : limit
  const stream = (entry as unknown as ZipEntrySize).internalStream?.('uint8array')
  if (!stream) return Promise.reject(new ScoreFileError(DAMAGED))
  return new Promise((resolve, reject) => {
    const chunks: Uint8Array[] = []
    let total = 0
    let over = false
    stream
      .on('data', (chunk) => {
        if (over) return
        total += chunk.length
        if (total > cap) {
          over = true
          stream.pause()
          reject(new ScoreFileError(DAMAGED))
          return
        }
        chunks.push(chunk)
      })
      .on('error', () => reject(new ScoreFileError(DAMAGED)))
      .on('end', () => {
        const out = new Uint8Array(total)
        let at = 0
        for (const c of chunks) {
          out.set(c, at)
          at += c.length
        }
        resolve(out)
      })
      .resume()
  })
}

/** The score text of a compressed MusicXML file, as its container names it. */
export async function unzipScore(binary: string): Promise<string> {
  let zip: JSZip
  try {
    zip = await JSZip.loadAsync(binaryStringToBytes(binary))
  } catch {
    throw new ScoreFileError(DAMAGED)
  }
  const container = zip.file('META-INF/container.xml')
  if (!container) throw new ScoreFileError('This .mxl file holds no MusicXML score (its container is missing).')
  // Read as strictly as the score itself, before anything else parses it.
  const { rootfile: path } = await readMusicXml(decodeEntry(await inflateCapped(container, MAX_CONTAINER_BYTES, DAMAGED)), 'container')
  const entry = path ? zip.file(path) : null
  if (!entry) throw new ScoreFileError('This .mxl file holds no MusicXML score.')
  return decodeEntry(await inflateCapped(entry, MAX_SCORE_BYTES, 'The score inside this .mxl file is too large to open.'))
}

function decodeCharRefs(text: string): string {
  return text
    .replace(/&#x([0-9a-f]+);/gi, (_, h: string) => String.fromCodePoint(Number.parseInt(h, 16)))
    .replace(/&#(\d+);/g, (_, d: string) => String.fromCodePoint(Number.parseInt(d, 10)))
}

function isMusicFontWords(el: Element): boolean {
  const family = (el.getAttribute('font-family') ?? '').trimStart().toLowerCase()
  if (MUSIC_FONTS.some((f) => family.startsWith(f))) return true
  const text = decodeCharRefs(el.textContent ?? '').trim()
  if (text === '') return false
  const compact = text.replace(/\s+/g, '')
  return PRIVATE_USE.test(compact) || DOTS.test(compact)
}

/** Removes music-font direction texts from a parsed score; true when any went. */
function stripWordsIn(doc: Document): boolean {
  const doomed = [...doc.getElementsByTagName('words')].filter(isMusicFontWords)
  if (doomed.length === 0) return false
  for (const w of doomed) w.parentNode?.removeChild(w)
  for (const dt of [...doc.getElementsByTagName('direction-type')]) {
    if (dt.children.length === 0 && (dt.textContent ?? '').trim() === '') dt.parentNode?.removeChild(dt)
  }
  for (const d of [...doc.getElementsByTagName('direction')]) {
    if (d.getElementsByTagName('direction-type').length === 0 && d.getElementsByTagName('sound').length === 0)
      d.parentNode?.removeChild(d)
  }
  return true
}

const serialize = (doc: Document) => XML_DECLARATION + new XMLSerializer().serializeToString(doc.documentElement)

// The check before opening parsed the score it let through; the display asks right after,
// and hands that document to the renderer so that it is not parsed twice.
let lastChecked: { text: string; doc: Document | null } | null = null

/**
 * The document parsed from `text`, when it is the text just checked. Handed over once: kept
 * here, a large score's document would outlive the score's display.
 */
export function checkedDocument(text: string): Document | null {
  if (!lastChecked || lastChecked.text !== text) return null
  const doc = lastChecked.doc
  lastChecked.doc = null
  return doc
}

/** The renderer takes a short text without the declaration for an address: give it one. */
export function withDeclaration(xml: string): string {
  const body = xml.replace(/^\uFEFF/, '').trimStart()
  return body.startsWith('<?xml') ? body : XML_DECLARATION + body
}

/**
 * The text the renderer gets: `text` itself when it is the one the check let through last
 * (the score's store keeps that text), else whatever the check makes of it. A text the check
 * refuses never reaches the renderer; the refusal does.
 */
export async function prepareMusicXml(text: string): Promise<string> {
  if (lastChecked && lastChecked.text === text) return text
  return checkScoreText(text)
}

/**
 * What a practice score may hold. The renderer reads a score and lays all of it out in two
 * long steps the page cannot answer during, each growing with the notes, with the bars drawn
 * on every staff, with the notes of a bar over all its staves and with the markup read;
 * these keep each step near that of the largest scores of the library (3 staves, 8,891
 * notes, 1,012 bars over its staves, 125 notes in a bar, 194,098 tags) and refuse what lies beyond
 * before the renderer sees it.
 */
export const SCORE_LIMITS = {
  /** Parts, and parts named in the list of parts: the renderer makes an instrument of each. */
  parts: MOST_PARTS,
  /** Staves in all, which every line of the drawing holds: each note costs more the more there are. */
  staves: MOST_STAVES,
  /** Bars over all staves together: a bar of a two-staff part counts twice. */
  bars: 1200,
  /** Notes, rests among them: each is drawn. */
  notes: 10000,
  /** Notes and rests of one bar over all staves, chords' included: they are spaced out together, staff against staff. */
  notesInBar: 256,
  /** Opening and closing tags of the XML text, counted before it is read. */
  tags: 400000,
} as const

const count = (n: number) => n.toLocaleString('en-US')

const tooMany = (what: string, n: number, limit: number, per = '') =>
  new ScoreFileError(`This score has ${count(n)} ${what}; a practice score can hold at most ${count(limit)}${per}.`)

/**
 * Counts the tags and notes of the text without reading it as XML: reading a file of millions
 * of elements holds the page for seconds, whatever they are.
 */
function checkTags(xml: string): void {
  let tags = 0
  let notes = 0
  for (let at = xml.indexOf('<'); at >= 0; at = xml.indexOf('<', at + 1)) {
    tags++
    if (xml.startsWith('note', at + 1) && /[\s/>]/.test(xml[at + 5] ?? '')) notes++
  }
  if (notes > SCORE_LIMITS.notes) throw tooMany('notes and rests', notes, SCORE_LIMITS.notes)
  if (tags > SCORE_LIMITS.tags) throw tooMany('XML tags', tags, SCORE_LIMITS.tags)
}

/** Refuses a score too large to practise, naming the limit, before the renderer sees it. */
function checkLimits(doc: Document): void {
  const parts = doc.getElementsByTagName('part')
  const named = doc.getElementsByTagName('score-part').length
  if (Math.max(parts.length, named) > SCORE_LIMITS.parts) throw tooMany('parts', Math.max(parts.length, named), SCORE_LIMITS.parts)
  let staves = 0
  let bars = 0
  const inBar: number[] = []
  for (const part of parts) {
    let most = 1
    for (const s of part.getElementsByTagName('staves')) most = Math.max(most, Number.parseInt(s.textContent ?? '', 10) || 1)
    staves += most
    const measures = part.getElementsByTagName('measure')
    bars += most * measures.length
    for (let i = 0; i < measures.length; i++) inBar[i] = (inBar[i] ?? 0) + measures[i].getElementsByTagName('note').length
  }
  if (staves > SCORE_LIMITS.staves) throw tooMany('staves', staves, SCORE_LIMITS.staves)
  if (bars > SCORE_LIMITS.bars) throw tooMany('bars over all its staves', bars, SCORE_LIMITS.bars)
  const fullest = inBar.reduce((most, n, i) => (n > inBar[most] ? i : most), 0)
  if (inBar[fullest] > SCORE_LIMITS.notesInBar)
    throw tooMany(`notes and rests in bar ${count(fullest + 1)}`, inBar[fullest], SCORE_LIMITS.notesInBar, ' in one bar')
}

/** Drops what the reading found that is not MusicXML, with all it holds; true when anything went. */
function dropForeign(doc: Document, reading: Reading): boolean {
  let dropped = false
  for (const name of reading.foreign) {
    for (const el of [...doc.getElementsByTagName(name)]) {
      el.parentNode?.removeChild(el)
      dropped = true
    }
  }
  if (reading.rendererAttributes.size === 0) return dropped
  for (const el of doc.getElementsByTagName('*')) {
    for (const name of RENDERER_ATTRIBUTES) {
      if (el.hasAttribute(name)) {
        el.removeAttribute(name)
        dropped = true
      }
    }
  }
  return dropped
}

/** One pass of the check over a score's text: the document it parsed, and whether it had anything to drop. */
async function checkOnce(xml: string): Promise<{ doc: Document; rewritten: boolean }> {
  checkTags(xml)
  // Nothing parses the text before this reading has let it through.
  const reading = await readMusicXml(xml)
  const doc = new DOMParser().parseFromString(xml, 'application/xml')
  if (doc.getElementsByTagName('parsererror').length > 0) throw new ScoreFileError(NOT_XML)
  const dropped = dropForeign(doc, reading)
  if (doc.getElementsByTagName('part').length === 0) throw new ScoreFileError('This score has no parts to play.')
  checkLimits(doc)
  return { doc, rewritten: stripWordsIn(doc) || dropped }
}

const SCORE_TOO_LARGE = 'The score in this file is too large to open.'

/**
 * Refuses what is not a MusicXML score with a message for the player, before anything is
 * opened. Answers the text of a score that passes, exactly as the renderer is to be given it
 * at every drawing: a text the check reads and lets through unchanged. Where something was
 * dropped, the document is written out again and that text is checked in its turn: what is
 * written out joins the texts on either side of what went, which the first reading saw apart.
 */
export async function checkScoreText(text: string): Promise<string> {
  if (text.length > MAX_SCORE_BYTES) throw new ScoreFileError('This file is too large to be a score (over 16 MB).')
  let xml = withDeclaration(isZipText(text) ? await unzipScore(text) : text)
  if (xml.length > MAX_SCORE_BYTES) throw new ScoreFileError(SCORE_TOO_LARGE)
  let checked = await checkOnce(xml)
  if (checked.rewritten) {
    xml = serialize(checked.doc)
    // Written out, a character may take more room than it did (a '>' becomes '&gt;').
    if (xml.length > MAX_SCORE_BYTES) throw new ScoreFileError(SCORE_TOO_LARGE)
    checked = await checkOnce(xml)
    // Nothing of the first pass's kind is left to drop; were it, the text would not be the one checked.
    if (checked.rewritten) throw new ScoreFileError(NOT_XML)
  }
  lastChecked = { text: xml, doc: checked.doc }
  return xml
}
