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

/** What a practice score may hold: several times the largest piano scores, far below what freezes the page. */
export const SCORE_LIMITS = { parts: 32, staves: 64, bars: 2500, notes: 60000 } as const

/**
 * True when the text declares an internal DTD subset or an entity before its root element.
 * Comments and processing instructions in front are passed over however long they are.
 */
export function declaresEntities(xml: string): boolean {
  let at = 0
  for (;;) {
    at = xml.indexOf('<', at)
    if (at < 0) return false
    if (xml.startsWith('<?', at)) at = skipPast(xml, '?>', at)
    else if (xml.startsWith('<!--', at)) at = skipPast(xml, '-->', at)
    else if (xml.startsWith('<!', at)) {
      // A DOCTYPE that only names its public DTD ends at its first '>'; one with '[' holds declarations.
      const end = xml.indexOf('>', at)
      const decl = end < 0 ? xml.slice(at) : xml.slice(at, end)
      if (/^<!ENTITY/i.test(decl) || /^<!DOCTYPE[^[]*\[/i.test(decl)) return true
      if (end < 0) return false
      at = end + 1
    } else return false
  }
}

function skipPast(xml: string, close: string, from: number): number {
  const end = xml.indexOf(close, from)
  return end < 0 ? xml.length : end + close.length
}

const count = (n: number) => n.toLocaleString('en-US')

/** Refuses a score too large to practise, naming the limit, before the renderer sees it. */
function checkLimits(doc: Document): void {
  const parts = doc.getElementsByTagName('part')
  const tooMany = (what: string, n: number, limit: number) =>
    new ScoreFileError(`This score has ${count(n)} ${what}; a practice score can hold at most ${count(limit)}.`)
  if (parts.length > SCORE_LIMITS.parts) throw tooMany('parts', parts.length, SCORE_LIMITS.parts)
  let staves = 0
  let bars = 0
  for (const part of parts) {
    let most = 1
    for (const s of part.getElementsByTagName('staves')) most = Math.max(most, Number.parseInt(s.textContent ?? '', 10) || 1)
    staves += most
    bars = Math.max(bars, part.getElementsByTagName('measure').length)
  }
  if (staves > SCORE_LIMITS.staves) throw tooMany('staves', staves, SCORE_LIMITS.staves)
  if (bars > SCORE_LIMITS.bars) throw tooMany('bars', bars, SCORE_LIMITS.bars)
  const notes = doc.getElementsByTagName('note').length
  if (notes > SCORE_LIMITS.notes) throw tooMany('notes', notes, SCORE_LIMITS.notes)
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
  if (declaresEntities(xml))
    throw new ScoreFileError('This file declares XML entities of its own, which a score never does; it was not opened.')
  const doc = new DOMParser().parseFromString(xml, 'application/xml')
  if (doc.getElementsByTagName('parsererror').length > 0)
    throw new ScoreFileError('This file is not a MusicXML score: its contents are not readable XML.')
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
