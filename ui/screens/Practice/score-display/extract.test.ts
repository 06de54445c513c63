import fs from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import JSZip from 'jszip'
import { OpenSheetMusicDisplay } from 'opensheetmusicdisplay'
import { decodeScoreBytes } from '../score-library/score-bytes'
import { extractBeats, measureNumbers, staffOptions } from './extract'
import { SCORE_LIMITS, ScoreFileError, checkScoreText, checkedDocument, prepareMusicXml, withDeclaration } from './prepare'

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

const NOTE = '<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration></note>'

/** A score of `parts` parts of `bars` bars, the first bar holding `notes` notes after `head`, each other bar `others`. */
function scoreOf(parts: number, bars: number, notes: number, head = '', others = 0): string {
  const first = `<measure number="1">${head}${NOTE.repeat(notes)}</measure>`
  const rest = Array.from({ length: bars - 1 }, (_, i) => `<measure number="${i + 2}">${NOTE.repeat(others)}</measure>`).join('')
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

  const ENTITIES = /^This file declares XML entities of its own, which a score never does; it was not opened\.$/
  const NOT_XML = /^This file is not a MusicXML score: its contents are not readable XML\.$/
  const entities = '<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
  // A '>' inside a quoted literal or a comment ends nothing; the first four once hid the declarations after them.
  const hiddenEntities: [string, string][] = [
    ['a system literal holding ">" and "<!--"', `<!DOCTYPE score-partwise SYSTEM "x>y<!--" [${entities}]>`],
    ["a single-quoted literal holding '>' and what looks like the root", `<!DOCTYPE score-partwise SYSTEM 'a>b<score-partwise>' [\n  ${entities}\n]>`],
    ['a public DTD whose system literal holds ">" and "<?"', `<!DOCTYPE score-partwise PUBLIC "-//A//DTD B//EN" "http://a/b>c<?d" [${entities}]>`],
    [
      'a literal opening a comment that closes after a parameter entity',
      `<!DOCTYPE score-partwise SYSTEM "x><!--" [<!ENTITY % p '${entities}'>%p;<!-- -->]>`,
    ],
    ['a comment in the subset holding "]>"', `<!DOCTYPE score-partwise [<!-- ]> --><!ATTLIST score-partwise v CDATA "]><!--">${entities}]>`],
  ]
  const bomb =
    '<?xml version="1.0"?><!DOCTYPE score-partwise [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><score-partwise>&b;</score-partwise>'
  it('a prologue with a declaration, a comment and the public document type notation programs write opens', async () => {
    const prolog =
      `<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n<!-- <!ENTITY a "b"> -->\n` +
      `<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" "http://www.musicxml.org/dtds/partwise.dtd">\n`
    await expect(checkScoreText(prolog + SMALL)).resolves.toBe(prolog + SMALL)
    await expect(checkScoreText('\uFEFF' + SMALL)).resolves.toBe(withDeclaration(SMALL))
  })

  const TWO_STAVES = '<attributes><staves>2</staves></attributes>'
  it.each([
    ['parts', () => scoreOf(SCORE_LIMITS.parts, 3, 2)],
    ['staves', () => scoreOf(1, 3, 2, `<attributes><staves>${SCORE_LIMITS.staves}</staves></attributes>`)],
    ['bars of one staff', () => scoreOf(1, SCORE_LIMITS.bars, 0)],
    ['bars of two staves', () => scoreOf(1, SCORE_LIMITS.bars / 2, 0, TWO_STAVES)],
    ['notes in bars as full as they may be', () => scoreOf(1, Math.floor(SCORE_LIMITS.notes / SCORE_LIMITS.notesInBar), SCORE_LIMITS.notesInBar, '', SCORE_LIMITS.notesInBar)],
  ])(
    'a score at the limit of its %s opens',
    async (_, make) => {
      const text = make()
      await expect(checkScoreText(text)).resolves.toBe(withDeclaration(text))
    },
    // The test DOM alone takes seconds to parse 10,000 notes on a busy machine.
    20_000,
  )

  it.each<[string, () => Promise<string>, RegExp]>([
    ['a truncated zip', async () => (await zip({ 'META-INF/container.xml': CONTAINER, 's/score.xml': SMALL })).slice(0, 60), /damaged/],
    ['a zip without container', () => zip({ 'score.xml': SMALL }), /container is missing/],
    ['a zip whose container names nothing inside', () => zip({ 'META-INF/container.xml': CONTAINER }), /holds no MusicXML score/],
    ['a wrong root element', async () => '<?xml version="1.0"?><html><body/></html>', /not a MusicXML score \(it holds <html>\)/],
    ['an XML bomb of nested entities', async () => bomb, /entities/],
    ['a 50 MB file', async () => ' '.repeat(50 * 1024 * 1024), /too large/],
    ['binary noise', async () => decodeScoreBytes(new Uint8Array(4096).map((_, i) => (i * 7919) % 251)), /not readable XML/],
    ['a score without parts', async () => '<score-partwise><part-list/></score-partwise>', /no parts/],
    ['an entity declared after a long comment', async () => `<?xml version="1.0"?><!--${'x'.repeat(5000)}-->${bomb.slice(21)}`, /entities/],
    ['an entity declared outside any doctype', async () => `<?xml version="1.0"?><?pi x?><!-- a --><!ENTITY a "b"><score-partwise/>`, NOT_XML],
    ...hiddenEntities.map(([name, prolog]): [string, () => Promise<string>, RegExp] => [name, async () => `<?xml version="1.0"?>${prolog}<score-partwise>&b;</score-partwise>`, ENTITIES]),
    ['a conditional section in the subset', async () => `<!DOCTYPE s [<![INCLUDE[<!ENTITY a "x">]]>]><score-partwise/>`, ENTITIES],
    ['a literal that never closes', async () => `<!DOCTYPE s SYSTEM "x><score-partwise/>`, NOT_XML],
    ['text before the root', async () => `<?xml version="1.0"?>x<score-partwise/>`, NOT_XML],
    ['17 parts', async () => scoreOf(17, 1, 1), /^This score has 17 parts; a practice score can hold at most 16\.$/],
    ['a bar split over 17 staves', async () => scoreOf(1, 1, 1, '<attributes><staves>17</staves></attributes>'), /^This score sets <staves> to 17, where notation uses 1 to 16; it was not opened\.$/],
    ['two parts of nine staves', async () => scoreOf(2, 1, 1, '<attributes><staves>9</staves></attributes>'), /^This score has 18 staves; a practice score can hold at most 16\.$/],
    ['1,201 bars', async () => scoreOf(1, 1201, 0), /^This score has 1,201 bars over all its staves; a practice score can hold at most 1,200\.$/],
    ['601 bars of two staves', async () => scoreOf(1, 601, 0, TWO_STAVES), /1,202 bars over all its staves; .* at most 1,200\.$/],
    ['10,001 notes', async () => scoreOf(1, 41, 1, '', 250), /^This score has 10,001 notes and rests; a practice score can hold at most 10,000\.$/],
    ['one bar of 60,000 notes', async () => scoreOf(1, 1, 60_000), /^This score has 60,000 notes and rests; .* at most 10,000\.$/],
    ['257 notes in one bar', async () => scoreOf(1, 2, 1, '', 257), /^This score has 257 notes and rests in bar 2; a practice score can hold at most 256 in one bar\.$/],
    ['a bar of 129 notes in each of two parts', async () => scoreOf(2, 1, 129), /258 notes and rests in bar 1; .* at most 256 in one bar\.$/],
    ['400,001 tags, the declaration one of them', async () => `<score-partwise>${'<a/>'.repeat(399_998)}</score-partwise>`, /^This score has 400,001 XML tags; a practice score can hold at most 400,000\.$/],
    ['zero divisions', async () => scoreOf(1, 1, 1, '<attributes><divisions>0</divisions></attributes>'), /^This score's durations are invalid/],
    ['a negative duration', async () => scoreOf(1, 1, 1).replace('<duration>1<', '<duration>-4<'), /^This score's durations are invalid/],
    ['a zip whose entry holds more than its header says', () => lyingZip(), /^This \.mxl file is damaged/],
  ])('%s is refused with a message', async (_, make, message) => {
    const text = await make()
    await expect(checkScoreText(text)).rejects.toThrow(ScoreFileError)
    await expect(checkScoreText(text)).rejects.toThrow(message)
  })
})
