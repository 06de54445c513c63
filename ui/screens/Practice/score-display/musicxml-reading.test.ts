import JSZip from 'jszip'
import { describe, expect, it } from 'vitest'
import { decodeScoreBytes } from '../score-library/score-bytes'
import { everyAmount, EVERY_AMOUNT_DEFAULTS } from './fixtures/every-amount'
import { exportedScores } from './fixtures/exported-scores'
import { ATTRIBUTE_AMOUNTS, ELEMENT_AMOUNTS, READING_LIMITS, readMusicXml } from './musicxml-reading'
import { ScoreFileError, checkScoreText } from './prepare'

async function mxl(files: Record<string, string>): Promise<string> {
  const z = new JSZip()
  for (const [name, text] of Object.entries(files)) z.file(name, text)
  return decodeScoreBytes(await z.generateAsync({ type: 'uint8array', compression: 'DEFLATE' }))
}

const CONTAINER = '<?xml version="1.0" encoding="UTF-8"?><container><rootfiles><rootfile full-path="score.xml"/></rootfiles></container>'
const head = (divisions = '1') =>
  `<attributes><divisions>${divisions}</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>`
/** A one-part score whose first bar holds `bar` after its attributes. */
const score = (bar: string, prolog = '', attributes = head()) =>
  `<?xml version="1.0" encoding="UTF-8"?>${prolog}<score-partwise version="3.1"><part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list>` +
  `<part id="P1"><measure number="1">${attributes}${bar}</measure></part></score-partwise>`
const NOTE = '<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>'

// The probe's inputs, made small by generators.
/** Nine levels of ten entity references: read out, a billion copies of the first. */
const bomb = (root: string) =>
  `<?xml version="1.0"?><!DOCTYPE ${root} [<!ENTITY e0 "lol">` +
  Array.from({ length: 9 }, (_, i) => `<!ENTITY e${i + 1} "${`&e${i};`.repeat(10)}">`).join('') +
  `]><${root}>&e9;</${root}>`
const attlist = (defaults: number) =>
  score(NOTE, `<!DOCTYPE score-partwise [<!ATTLIST note ${Array.from({ length: defaults }, (_, i) => `a${i} CDATA "${i}"`).join(' ')}>]>`)
const upperNotes = (n: number, pitched: boolean) =>
  score(
    (pitched ? '<Note><Pitch><Step>C</Step><Octave>4</Octave></Pitch><Duration>1</Duration></Note>' : '<Note><rest/><duration>1</duration></Note>').repeat(n),
  )
const manyAttributes = (n: number) => score(`<note ${Array.from({ length: n }, (_, i) => `a${i}="1"`).join(' ')}><rest/><duration>4</duration></note>`)

const ENTITIES = /^This file declares XML entities of its own, which a score never does; it was not opened\.$/
const CASE = /^This file writes <(Note|Divisions)>, which is not MusicXML: its elements are spelled in lower case \(<(note|divisions)>\), and letter case counts; it was not opened\.$/

describe('the strict reading of score files', () => {
  it.each<[string, () => Promise<string> | string, RegExp]>([
    ['an .mxl whose container holds a 9-level entity bomb', () => mxl({ 'META-INF/container.xml': bomb('container'), 'score.xml': score(NOTE) }), ENTITIES],
    ['an .mxl whose score holds a 9-level entity bomb', () => mxl({ 'META-INF/container.xml': CONTAINER, 'score.xml': bomb('score-partwise') }), ENTITIES],
    ['an .mxl whose container is another vocabulary', () => mxl({ 'META-INF/container.xml': '<Container><rootfiles/></Container>', 'score.xml': score(NOTE) }), /container is not one/],
    ['an .mxl whose container refers to an entity it never declares', () => mxl({ 'META-INF/container.xml': '<container>&x;</container>', 'score.xml': score(NOTE) }), /damaged/],
    ['one bar of 60,000 <Note><rest/>…</Note>', () => upperNotes(60_000, false), CASE],
    ['36,000 pitched <Note>s', () => upperNotes(36_000, true), CASE],
    ['36,000 pitched <Note>s inside an .mxl', () => mxl({ 'META-INF/container.xml': CONTAINER, 'score.xml': upperNotes(36_000, true) }), CASE],
    ['<Divisions>0</Divisions>', () => score(NOTE, '', head().replace('<divisions>1</divisions>', '<Divisions>0</Divisions>')), CASE],
    ['an ATTLIST of 2,000 defaults', () => attlist(2_000), /^This file declares XML markup of its own \(a document type subset\), which a score never does; it was not opened\.$/],
    ['an ATTLIST of 4,000 defaults', () => attlist(4_000), /document type subset/],
    ['an empty internal subset', () => score(NOTE, '<!DOCTYPE score-partwise []>'), /document type subset/],
    ['200,000 attributes on one element', () => manyAttributes(200_000), /^This file gives <note> more than 48 attributes, which no score does; it was not opened\.$/],
    [`${READING_LIMITS.attributesPerElement + 1} attributes on one element`, () => manyAttributes(READING_LIMITS.attributesPerElement + 1), /more than 48 attributes/],
    ['5,000 elements of 40 attributes each', () => score(`<direction-type ${Array.from({ length: 40 }, (_, i) => `a${i}="1"`).join(' ')}/>`.repeat(5_001)), /more than 200,000 attributes/],
    ['<staff-lines>10000</staff-lines>', () => score(NOTE, '', head().replace('</attributes>', '<staff-details><staff-lines>10000</staff-lines></staff-details></attributes>')), /^This score sets <staff-lines> to 10000, where notation uses 0 to 10; it was not opened\.$/],
    ['<tremolo type="single">1000000</tremolo>', () => score(NOTE.replace('</note>', '<notations><ornaments><tremolo type="single">1000000</tremolo></ornaments></notations></note>')), /^This score sets <tremolo> to 1000000, where notation uses 0 to 8; it was not opened\.$/],
    ['elements nested 33 deep', () => score('<x>'.repeat(30) + '</x>'.repeat(30)), /nests its elements more than 32 deep/],
    ['a lyric of 10,001 characters', () => score(NOTE.replace('</note>', `<lyric><text>${'a'.repeat(10_001)}</text></lyric></note>`)), /a text of more than 10,000 characters in <text>/],
    ['a duration of 257 quarters', () => score(NOTE.replace('<duration>1<', '<duration>257<')), /^This score sets <duration> to 257, where notation uses 0 to 256; it was not opened\.$/],
    ['a duration of 257 quarters at 480 divisions', () => score(NOTE.replace('<duration>1<', `<duration>${257 * 480}<`), '', head('480')), /where notation uses 0 to 122,880;/],
    ['a repeat played a million times', () => score(NOTE + '<barline><repeat direction="backward" times="1000000"/></barline>'), /^This score sets times on <repeat> to 1000000, where notation uses 0 to 99; it was not opened\.$/],
    ['a staff-lines that is not a number', () => score(NOTE, '', head().replace('</attributes>', '<staff-details><staff-lines>5e9</staff-lines></staff-details></attributes>')), /sets <staff-lines> to 5e9, which is not a whole number/],
    ['a timewise score', () => '<score-timewise><measure number="1"/></score-timewise>', /score-timewise/],
  ])('%s is refused, naming what is wrong', async (_, make, message) => {
    const text = await make()
    const started = performance.now()
    const refusal = await checkScoreText(text).then(
      () => null,
      (e: unknown) => e,
    )
    expect(refusal).toBeInstanceOf(ScoreFileError)
    expect((refusal as Error).message).toMatch(message)
    // Refused as the reading meets it, not after the work the file asks for.
    expect(performance.now() - started).toBeLessThan(5_000)
  })

  it('the every-amount score opens with its usual values', async () => {
    await expect(checkScoreText(everyAmount())).resolves.toContain('<staff-lines>5</staff-lines>')
  })

  // Every number the renderer reads, one at a time, at each extreme: refused by name when
  // outside what notation uses, let through otherwise.
  const table = Object.keys(EVERY_AMOUNT_DEFAULTS).flatMap((slot) => ['0', '-1', '1000000', '1000000000000'].map((v) => [slot, v] as const))
  it.each(table)('%s set to %s is held to its bounds', async (slot, value) => {
    const [element, attribute] = slot.includes('@') ? slot.split('@') : [slot, undefined]
    const amount = attribute ? (ATTRIBUTE_AMOUNTS[slot] ?? ATTRIBUTE_AMOUNTS[attribute]) : ELEMENT_AMOUNTS[element]
    expect(amount, `${slot} has a bound`).toBeDefined()
    const scale = amount.perDivision ? Number(EVERY_AMOUNT_DEFAULTS.divisions) : 1
    const n = Number(value)
    const within = n >= amount.min * scale && n <= amount.max * scale && !(slot === 'divisions' && n <= 0)
    const outcome = await checkScoreText(everyAmount(slot, value)).then(
      () => 'opened',
      (e: Error) => e.message,
    )
    if (within) expect(outcome).toBe('opened')
    else if (element === 'divisions' || element === 'duration') expect(outcome).toMatch(/^This score's durations are invalid|sets <(divisions|duration)>/)
    else expect(outcome).toMatch(attribute ? `sets ${attribute} on <${element}>` : `sets <${element}>`)
  })

  it('renderer-only attributes are dropped, and so are elements that are not MusicXML, with what they hold', async () => {
    const text = everyAmount()
      .replace('<score-partwise version="4.0">', '<score-partwise version="4.0" osmdMeasureWidthFactor="1000000000000">')
      .replace('<measure number="2">', '<measure number="2" osmdWidthFactor="1e12"><vendor-extra><note><rest/><duration>99999</duration></note></vendor-extra>')
    const prepared = await checkScoreText(text)
    expect(prepared).not.toMatch(/osmd|vendor-extra|99999/)
    expect(prepared).toContain('<measure number="2">')
  })

  it('what notation programs write opens: older versions, UTF-16, vendor fields, namespaces, MusicXML 4.0', async () => {
    for (const [name, text] of Object.entries(await exportedScores())) {
      // The test DOM cannot make processing instructions, which the page's parser reads as any other.
      await expect(checkScoreText(text.replace(/<\?Dolet[^>]*\?>/g, '')), name).resolves.toContain('<part id="P1">')
    }
  })

  it('a long text is read in slices, the page answering between them', async () => {
    const text = score(NOTE.replace('</note>', '<lyric><text>la</text></lyric></note>').repeat(40_000))
    let beats = 0
    const beat = setInterval(() => beats++, 0)
    await readMusicXml(text)
    clearInterval(beat)
    expect(beats).toBeGreaterThan(0)
  })
})
