import fs from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import JSZip from 'jszip'
import { OpenSheetMusicDisplay } from 'opensheetmusicdisplay'
import { decodeScoreBytes } from '../score-library/score-bytes'
import { extractBeats, measureNumbers, staffOptions } from './extract'
import { SCORE_LIMITS, ScoreFileError, checkScoreText, checkedDocument, prepareMusicXml } from './prepare'

const fixture = (name: string) => new Uint8Array(fs.readFileSync(path.join(__dirname, 'fixtures', name)))

async function sheetOf(name: string) {
  const osmd = new OpenSheetMusicDisplay(document.createElement('div'), { autoResize: false })
  await osmd.load(await prepareMusicXml(decodeScoreBytes(fixture(name))))
  return osmd.Sheet
}

const notesOf = (beats: { notes: number[] }[]) => beats.map((b) => b.notes)

describe('beat extraction from files as notation programs write them', () => {
  it('pick-up, grace note, chord, tie across the bar, rests in one hand, voices with backup and forward', async () => {
    const sheet = await sheetOf('piano-voices.musicxml')
    const all = extractBeats(sheet, new Set())
    expect(all.bpm).toBe(72)
    expect(measureNumbers(sheet)).toEqual([0, 1, 2])
    expect(all.beats.map((b) => [b.timestamp, b.measureIndex])).toEqual([
      [0, 0],
      [0.25, 1],
      [0.75, 1],
      [1.25, 2],
      [1.5, 2],
      [1.75, 2],
    ])
    // The grace B4 is never a beat; the tied D5 sounds once, for the whole tie.
    expect(notesOf(all.beats)).toEqual([[67], [48, 72, 76], [74], [], [43], [45, 65]])
    expect(all.playbackNotes.find((n) => n.midi === 74)).toEqual({ midi: 74, onset: 0.75, duration: 0.75 })
    const staves = staffOptions(sheet)
    expect(staves.map((s) => [s.label, s.hand])).toEqual([
      ['Right hand', 'right'],
      ['Left hand', 'left'],
    ])
    // Left hand alone (the F4 is written on its staff): the right hand's beats stay, empty, so beat i is still the cursor's i-th position.
    const left = extractBeats(sheet, new Set([staves[1].id]))
    expect(notesOf(left.beats)).toEqual([[], [48], [], [], [43], [45, 65]])
    expect(left.playbackNotes).toEqual(all.playbackNotes)
  })

  it('a repeat with first and second endings is practised as played', async () => {
    const sheet = await sheetOf('repeat-volta.musicxml')
    const { beats, bpm } = extractBeats(sheet, new Set())
    expect(bpm).toBe(0)
    expect(beats.map((b) => [b.measureIndex, b.timestamp, b.notes[0]])).toEqual([
      [0, 0, 72],
      [1, 0.5, 74],
      [0, 1, 72],
      [2, 1.5, 76],
    ])
  })

  it('a voice over a piano: labels, a triplet, a cross-staff note; a byte-order mark and no declaration', async () => {
    const sheet = await sheetOf('voice-piano.musicxml')
    expect(staffOptions(sheet).map((s) => s.label)).toEqual(['Voice', 'Piano — right hand', 'Piano — left hand'])
    const { beats } = extractBeats(sheet, new Set())
    expect(beats.map((b) => b.timestamp)).toEqual([0, 1 / 12, 2 / 12, 0.25])
    expect(notesOf(beats)).toEqual([[49, 60, 69], [62], [64], [65]])
  })
})

async function zip(files: Record<string, string>): Promise<string> {
  const z = new JSZip()
  for (const [name, text] of Object.entries(files)) z.file(name, text)
  return decodeScoreBytes(await z.generateAsync({ type: 'uint8array' }))
}

/** A score of `parts` parts of `bars` bars, the first bar holding `notes` notes after `head`. */
function scoreOf(parts: number, bars: number, notes: number, head = ''): string {
  const note = '<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration></note>'
  const first = `<measure number="1">${head}${note.repeat(notes)}</measure>`
  const rest = Array.from({ length: bars - 1 }, (_, i) => `<measure number="${i + 2}"/>`).join('')
  const part = (i: number) => `<part id="P${i}">${first}${rest}</part>`
  return `<score-partwise><part-list/>${Array.from({ length: parts }, (_, i) => part(i)).join('')}</score-partwise>`
}

/** A zip whose score entry inflates to 20 MB while its headers say 100 bytes. */
async function lyingZip(): Promise<string> {
  const bytes = await new JSZip()
    .file('META-INF/container.xml', CONTAINER)
    .file('s/score.xml', '<score-partwise>' + ' '.repeat(20 * 1024 * 1024))
    .generateAsync({ type: 'uint8array', compression: 'DEFLATE' })
  const view = new DataView(bytes.buffer)
  // Every local header and central directory record of the score entry gets the false size.
  for (let i = 0; i + 4 < bytes.length; i++) {
    const sig = view.getUint32(i, true)
    const name = (at: number, len: number) => new TextDecoder().decode(bytes.subarray(at, at + len))
    if (sig === 0x04034b50 && name(i + 30, view.getUint16(i + 26, true)) === 's/score.xml') view.setUint32(i + 22, 100, true)
    if (sig === 0x02014b50 && name(i + 46, view.getUint16(i + 28, true)) === 's/score.xml') view.setUint32(i + 24, 100, true)
  }
  return decodeScoreBytes(bytes)
}

const CONTAINER = '<container><rootfiles><rootfile full-path="s/score.xml"/></rootfiles></container>'
const SMALL = '<score-partwise><part-list/><part id="P1"><measure number="1"/></part></score-partwise>'

describe('preparing and checking score files', () => {
  it('unzips a compressed score through its container; music-font texts go, other texts stay as they were', async () => {
    const text = await zip({ 'META-INF/container.xml': CONTAINER, 's/score.xml': SMALL })
    expect(await checkScoreText(text)).toBe('<?xml version="1.0" encoding="UTF-8"?>\n' + SMALL)
    const prepared = await prepareMusicXml(decodeScoreBytes(fixture('voice-piano.musicxml')))
    expect(prepared).not.toContain('Leland')
    expect(prepared).not.toContain('<direction>')
    const plain = decodeScoreBytes(fixture('repeat-volta.musicxml'))
    expect(await prepareMusicXml(plain)).toBe(plain)
  })

  it('hands the document the check parsed to the display once, and keeps it no longer', async () => {
    const text = decodeScoreBytes(fixture('repeat-volta.musicxml'))
    await checkScoreText(text)
    expect(checkedDocument('<score-partwise/>')).toBeNull()
    expect(checkedDocument(text)?.documentElement.nodeName).toBe('score-partwise')
    expect(checkedDocument(text)).toBeNull()
    // The prepared text is still at hand for the next display of the same score.
    expect(await prepareMusicXml(text)).toBe(text)
  })

  const bomb =
    '<?xml version="1.0"?><!DOCTYPE score-partwise [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><score-partwise>&b;</score-partwise>'
  it('a score at every limit opens', async () => {
    await expect(checkScoreText(scoreOf(SCORE_LIMITS.parts, 3, 2))).resolves.toContain('<part id="P31">')
  })

  it.each([
    ['a truncated zip', async () => (await zip({ 'META-INF/container.xml': CONTAINER, 's/score.xml': SMALL })).slice(0, 60), /damaged/],
    ['a zip without container', () => zip({ 'score.xml': SMALL }), /container is missing/],
    ['a zip whose container names nothing inside', () => zip({ 'META-INF/container.xml': CONTAINER }), /holds no MusicXML score/],
    ['a wrong root element', async () => '<?xml version="1.0"?><html><body/></html>', /not a MusicXML score \(it holds <html>\)/],
    ['an XML bomb of nested entities', async () => bomb, /entities/],
    ['a 50 MB file', async () => ' '.repeat(50 * 1024 * 1024), /too large/],
    ['binary noise', async () => decodeScoreBytes(new Uint8Array(4096).map((_, i) => (i * 7919) % 251)), /not readable XML/],
    ['a score without parts', async () => '<score-partwise><part-list/></score-partwise>', /no parts/],
    ['an entity declared after a long comment', async () => `<?xml version="1.0"?><!--${'x'.repeat(5000)}-->${bomb.slice(21)}`, /entities/],
    ['an entity declared outside any doctype', async () => `<?xml version="1.0"?><?pi x?><!-- a --><!ENTITY a "b"><score-partwise/>`, /entities/],
    ['33 parts', async () => scoreOf(33, 1, 1), /^This score has 33 parts; a practice score can hold at most 32\.$/],
    ['a bar split over 80 staves', async () => scoreOf(1, 1, 1, '<attributes><staves>80</staves></attributes>'), /80 staves; .* at most 64/],
    ['2,501 bars', async () => scoreOf(1, 2501, 0), /2,501 bars; .* at most 2,500/],
    ['zero divisions', async () => scoreOf(1, 1, 1, '<attributes><divisions>0</divisions></attributes>'), /^This score's durations are invalid/],
    ['a negative duration', async () => scoreOf(1, 1, 1).replace('<duration>1<', '<duration>-4<'), /^This score's durations are invalid/],
    ['a zip whose entry holds more than its header says', () => lyingZip(), /^This \.mxl file is damaged/],
  ])('%s is refused with a message', async (_, make, message) => {
    const text = await make()
    await expect(checkScoreText(text)).rejects.toThrow(ScoreFileError)
    await expect(checkScoreText(text)).rejects.toThrow(message)
  })
})
