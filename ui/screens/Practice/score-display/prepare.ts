// Turns what a score file holds into MusicXML text for the renderer: unzips compressed
// files, drops direction texts set in music fonts (the renderer would print them as
// letters), and, before anything opens, refuses files that are not scores at all.
import JSZip from 'jszip'
import { binaryStringToBytes, isZipText } from '../score-library/score-bytes'

/** Largest score file, and largest score text inside a compressed one. */
export const MAX_SCORE_BYTES = 16 * 1024 * 1024

const MUSIC_FONTS = ['mscore', 'leland', 'bravura', 'petaluma', 'gootville', 'musejazz', 'emmentaler', 'maestro', 'opus', 'finale']
const DOTS = /^[.·•∙‧]+$/
const PRIVATE_USE = /^[\uE000-\uF8FF]+$/
const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>\n'

export class ScoreFileError extends Error {}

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
  const containerBytes = await inflateCapped(container, MAX_CONTAINER_BYTES, DAMAGED)
  const containerXml = new DOMParser().parseFromString(new TextDecoder('utf-8').decode(containerBytes), 'application/xml')
  const path = containerXml.getElementsByTagName('rootfile')[0]?.getAttribute('full-path')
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

/** Drops music-font direction texts; a text without any comes back unchanged. */
export function stripMusicFontWords(xml: string): string {
  if (!/<words\b/.test(xml)) return xml
  const doc = new DOMParser().parseFromString(xml, 'application/xml')
  if (doc.getElementsByTagName('parsererror').length > 0) return xml
  return stripWordsIn(doc) ? serialize(doc) : xml
}

// The check before opening already parsed and prepared the score; the display asks right
// after, and hands the parsed document to the renderer so that it is not parsed twice.
let lastPrepared: { text: string; prepared: string; doc: Document | null } | null = null

/**
 * The document the check parsed for this text, when it is the one just checked. Handed over
 * once: kept here, a large score's document would outlive the score's display.
 */
export function checkedDocument(text: string): Document | null {
  if (!lastPrepared || lastPrepared.text !== text) return null
  const doc = lastPrepared.doc
  lastPrepared.doc = null
  return doc
}

/** The renderer takes a short text without the declaration for an address: give it one. */
export function withDeclaration(xml: string): string {
  const body = xml.replace(/^\uFEFF/, '').trimStart()
  return body.startsWith('<?xml') ? body : XML_DECLARATION + body
}

/** Lenient: whatever fails leaves the text as it came. */
export async function prepareMusicXml(text: string): Promise<string> {
  if (lastPrepared && lastPrepared.text === text) return lastPrepared.prepared
  try {
    const xml = isZipText(text) ? await unzipScore(text) : text
    return withDeclaration(stripMusicFontWords(xml))
  } catch {
    return text
  }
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
  parts: 16,
  /** Staves in all, which every line of the drawing holds: each note costs more the more there are. */
  staves: 16,
  /** Bars over all staves together: a bar of a two-staff part counts twice. */
  bars: 1200,
  /** Notes, rests among them: each is drawn. */
  notes: 10000,
  /** Notes and rests of one bar over all staves, chords' included: they are spaced out together, staff against staff. */
  notesInBar: 256,
  /** Opening and closing tags of the XML text, counted before it is read. */
  tags: 400000,
} as const

/** What the prologue, everything before the root element, holds. */
export type Prologue = 'plain' | 'entities' | 'malformed'

const isSpace = (c: string) => c === ' ' || c === '\n' || c === '\t' || c === '\r'

/**
 * Reads the prologue as an XML parser does: the declaration, comments and processing
 * instructions, and a DOCTYPE with its quoted literals and internal subset, in which a '>'
 * or a '<!--' inside quotes ends nothing. Answers 'entities' as soon as an entity is
 * declared (in the subset or outside any), 'malformed' when the prologue is not XML (the
 * parser would refuse it; it is refused here before any declaration in it can be read).
 */
export function readPrologue(xml: string): Prologue {
  let at = xml.charCodeAt(0) === 0xfeff ? 1 : 0
  for (;;) {
    while (at < xml.length && isSpace(xml[at])) at++
    if (at >= xml.length || xml[at] !== '<') return 'malformed'
    if (xml.startsWith('<?', at)) at = pastOrEnd(xml, '?>', at + 2)
    else if (xml.startsWith('<!--', at)) at = pastOrEnd(xml, '-->', at + 4)
    else if (startsWithWord(xml, '<!ENTITY', at)) return 'entities'
    else if (startsWithWord(xml, '<!DOCTYPE', at)) {
      const end = doctypeEnd(xml, at + 9)
      if (typeof end !== 'number') return end
      at = end
    } else return /^<[A-Za-z_:\u00C0-\uFFFF]/.test(xml.slice(at, at + 2)) ? 'plain' : 'malformed'
    if (at < 0) return 'malformed'
  }
}

const startsWithWord = (xml: string, word: string, at: number) => xml.slice(at, at + word.length).toUpperCase() === word

function pastOrEnd(xml: string, close: string, from: number): number {
  const end = xml.indexOf(close, from)
  return end < 0 ? -1 : end + close.length
}

/** Just past the quoted literal opening at `at`, or -1 when it never closes. */
function pastLiteral(xml: string, at: number): number {
  const end = xml.indexOf(xml[at], at + 1)
  return end < 0 ? -1 : end + 1
}

/** Just past the DOCTYPE whose name starts at `at`, or what stops the reading. */
function doctypeEnd(xml: string, at: number): number | Prologue {
  while (at < xml.length) {
    const c = xml[at]
    if (c === '>') return at + 1
    if (c === '"' || c === "'") at = pastLiteral(xml, at)
    else if (c === '[') {
      const end = subsetEnd(xml, at + 1)
      if (typeof end !== 'number') return end
      at = end
    } else if (c === '<') return 'malformed'
    else at++
    if (at < 0) return 'malformed'
  }
  return 'malformed'
}

/** Just past the ']' closing the internal subset that starts at `at`, or what stops the reading. */
function subsetEnd(xml: string, at: number): number | Prologue {
  while (at >= 0 && at < xml.length) {
    const c = xml[at]
    if (isSpace(c)) at++
    else if (c === ']') return at + 1
    else if (c === '%') {
      // A parameter entity's reference: it means nothing, since no entity declared here passes.
      const end = xml.indexOf(';', at)
      at = end < 0 ? -1 : end + 1
    } else if (xml.startsWith('<?', at)) at = pastOrEnd(xml, '?>', at + 2)
    else if (xml.startsWith('<!--', at)) at = pastOrEnd(xml, '-->', at + 4)
    else if (startsWithWord(xml, '<!ENTITY', at)) return 'entities'
    else if (['<!ELEMENT', '<!ATTLIST', '<!NOTATION'].some((w) => startsWithWord(xml, w, at))) at = declarationEnd(xml, at + 2)
    else return 'malformed'
  }
  return 'malformed'
}

/** Just past the '>' of the markup declaration whose keyword starts at `at`, quoted literals passed over whole. */
function declarationEnd(xml: string, at: number): number {
  while (at >= 0 && at < xml.length) {
    const c = xml[at]
    if (c === '>') return at + 1
    if (c === '"' || c === "'") at = pastLiteral(xml, at)
    else at++
  }
  return -1
}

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
  if (parts.length > SCORE_LIMITS.parts) throw tooMany('parts', parts.length, SCORE_LIMITS.parts)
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

/** A beat's length is counted in divisions: none, zero or a negative number makes every duration meaningless. */
function checkDurations(doc: Document): void {
  for (const d of doc.getElementsByTagName('divisions')) {
    const n = Number((d.textContent ?? '').trim())
    if (!(Number.isFinite(n) && n > 0)) throw new ScoreFileError("This score's durations are invalid: its bars are divided into no parts.")
  }
  for (const d of doc.getElementsByTagName('duration')) {
    const n = Number((d.textContent ?? '').trim())
    if (!(Number.isFinite(n) && n >= 0)) throw new ScoreFileError("This score's durations are invalid: a note lasts less than nothing.")
  }
}

/**
 * Refuses what is not a MusicXML score with a message for the player, before anything is
 * opened. Answers the prepared text of a score that passes.
 */
export async function checkScoreText(text: string): Promise<string> {
  if (text.length > MAX_SCORE_BYTES) throw new ScoreFileError('This file is too large to be a score (over 16 MB).')
  const xml = withDeclaration(isZipText(text) ? await unzipScore(text) : text)
  if (xml.length > MAX_SCORE_BYTES) throw new ScoreFileError('The score in this file is too large to open.')
  // Scores never declare entities of their own; nested ones are how an XML bomb explodes.
  const prologue = readPrologue(xml)
  if (prologue === 'entities')
    throw new ScoreFileError('This file declares XML entities of its own, which a score never does; it was not opened.')
  if (prologue === 'malformed') throw new ScoreFileError(NOT_XML)
  checkTags(xml)
  const doc = new DOMParser().parseFromString(xml, 'application/xml')
  if (doc.getElementsByTagName('parsererror').length > 0)
    throw new ScoreFileError(NOT_XML)
  const root = doc.documentElement?.nodeName
  if (root === 'score-timewise')
    throw new ScoreFileError('This score is written bar by bar (score-timewise), which cannot be opened; save it as ordinary MusicXML.')
  if (root !== 'score-partwise') throw new ScoreFileError(`This file is not a MusicXML score (it holds <${root ?? '?'}>).`)
  if (doc.getElementsByTagName('part').length === 0) throw new ScoreFileError('This score has no parts to play.')
  checkLimits(doc)
  checkDurations(doc)
  const prepared = stripWordsIn(doc) ? serialize(doc) : xml
  lastPrepared = { text, prepared, doc }
  return prepared
}
