// Score files made up to each limit of the score check, and the library's largest score
// repeated up to the limit of notes. Shared by the opening test and the benchmark that prints
// the figures.
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import JSZip from 'jszip'
import { SCORE_LIMITS } from '../../ui/screens/Practice/score-display/prepare'
import { DRAWING_COST, READING_LIMITS, noteWeight, textWeight } from '../../ui/screens/Practice/score-display/musicxml-reading'
import { longLyrics } from '../../ui/screens/Practice/score-display/fixtures/hostile-scores'

const here = path.dirname(fileURLToPath(import.meta.url))

/** The library's largest score, opened from its cover beside the files at the limits. */
export const LARGEST_LIBRARY_SCORE = 'liszt-ballade-2'

export interface LimitFile {
  name: string
  /** What it is, in a few words: which limits it reaches. */
  what: string
  text: string
  notes: number
  /** Dense writing within the limits (lyrics and marks on every note, notes crossing staves), which the drawing budget refuses. */
  dense?: true
}

/** The files at the limits, each as large as the limits let it be in one direction. */
export async function limitScoreFiles(): Promise<LimitFile[]> {
  const note = (i: number) =>
    `<note><pitch><step>${'CDEFGAB'[i % 7]}</step><octave>${3 + (Math.floor(i / 7) % 3)}</octave></pitch><duration>4</duration></note>`
  const head = (divisions: number, staves: number) =>
    `<attributes><divisions>${divisions}</divisions><time><beats>4</beats><beat-type>4</beat-type></time>` +
    (staves === 1 ? '<clef><sign>G</sign><line>2</line></clef>' : '<staves>2</staves><clef number="1"><sign>G</sign><line>2</line></clef><clef number="2"><sign>F</sign><line>4</line></clef>') +
    '</attributes>'
  const partwise = (parts: string[]) =>
    `<?xml version="1.0"?><score-partwise><part-list>${parts.map((_, i) => `<score-part id="P${i}"><part-name>P${i}</part-name></score-part>`).join('')}</part-list>${parts.join('')}</score-partwise>`
  /** `parts` parts of one or two staves, `bars` bars each, with `perStaff` notes on each staff of each bar. */
  const even = (parts: number, staves: 1 | 2, bars: number, perStaff: number) => {
    const notes = (from: number, staff: string) =>
      Array.from({ length: perStaff }, (_, n) => note(from + n).replace('</note>', `${staff}</note>`)).join('')
    // Two staves as a piano part is written: the right hand's bar, back to its start, the left hand's.
    const bar = (from: number) =>
      staves === 1
        ? notes(from, '')
        : notes(from + 14, '<voice>1</voice><staff>1</staff>') + `<backup><duration>${4 * perStaff}</duration></backup>` + notes(from, '<voice>2</voice><staff>2</staff>')
    return partwise(
      Array.from({ length: parts }, (_, p) => {
        const measures = Array.from({ length: bars }, (_, b) => `<measure number="${b + 1}">${b === 0 ? head(perStaff, staves) : ''}${bar(p + b)}</measure>`)
        return `<part id="P${p}">${measures.join('')}</part>`
      }),
    )
  }
  // The largest score of the library, its bars again and again up to the limit of notes: music as it is written.
  const zip = await JSZip.loadAsync(fs.readFileSync(path.resolve(here, `../../assets/scores/${LARGEST_LIBRARY_SCORE}.mxl`)))
  const rootfile = /full-path="([^"]+)"/.exec(await zip.file('META-INF/container.xml')!.async('string'))![1]
  const xml = await zip.file(rootfile)!.async('string')
  const [from, to] = [xml.indexOf('<measure'), xml.lastIndexOf('</part>')]
  if (xml.indexOf('<part id=', from) !== -1) throw new Error(`${LARGEST_LIBRARY_SCORE} has more than one part`)
  const bars = xml.slice(from, to).match(/<measure\b[\s\S]*?<\/measure>/g)!
  // Up to the limit of notes, or of tags (each '<' counts) or bars (on every staff) where that comes first.
  const tagsIn = (text: string) => text.split('<').length - 1
  const staffCount = Number(/<staves>(\d+)<\/staves>/.exec(xml)?.[1] ?? 1)
  let notes = 0
  let tagCount = tagsIn(xml.slice(0, from)) + tagsIn(xml.slice(to))
  let body = ''
  for (let i = 0; ; i++) {
    const bar = bars[i % bars.length]
    const n = bar.match(/<note[\s/>]/g)?.length ?? 0
    if (notes + n > SCORE_LIMITS.notes || tagCount + tagsIn(bar) > SCORE_LIMITS.tags || (i + 1) * staffCount > SCORE_LIMITS.bars) break
    notes += n
    tagCount += tagsIn(bar)
    body += bar.replace(/number="[^"]*"/, `number="${i + 1}"`)
  }
  const small = even(1, 1, 1, 4)
  const tags = '<a/>'.repeat(SCORE_LIMITS.tags - tagsIn(small))
  const { parts, staves, bars: allBars, notes: allNotes, notesInBar } = SCORE_LIMITS
  /** The most notes the drawing budget lets a score of `staves` staves hold. */
  const drawable = (staves: number) => Math.min(allNotes, READING_LIMITS.drawing / noteWeight(staves))
  /** As many bars of `notesInBar` notes as the limits of bars, notes, drawing and tags (a note and its pitch take 10) let `staves` staves hold. */
  const fullBars = (staves: number) => Math.floor(Math.min(allBars / staves, drawable(staves) / notesInBar, SCORE_LIMITS.tags / (notesInBar * 12)))
  /** Notes on each staff of each bar when every staff has as many bars as the limits let it. */
  const perBar = Math.min(Math.floor(allNotes / allBars), Math.floor(notesInBar / staves))
  const staffBars = Math.floor(Math.min(allBars / staves, drawable(staves) / (perBar * staves)))
  const n = (x: number) => x.toLocaleString('en-US')
  const barsAndNotes = even(staves, 1, staffBars, perBar)
  const manyStaves = even(staves / 2, 2, fullBars(staves), notesInBar / staves)
  // Every note with a lyric, a fingering and an end of a slur (each bar's notes pair up), as
  // far as the limit of tags lets.
  const marks = (i: number) =>
    `<notations><slur type="${i % 2 ? 'stop' : 'start'}" number="1"/><technical><fingering>${1 + (i % 5)}</fingering></technical></notations><lyric><text>la</text></lyric>`
  const marked = Math.floor((SCORE_LIMITS.tags - tagsIn(barsAndNotes)) / tagsIn(marks(0)) / 2) * 2
  let slur = 0
  const annotated = barsAndNotes.replace(/<\/note>/g, () => (slur < marked ? marks(slur++) : '') + '</note>')
  // Every other note of the right hand written on the left hand's staff.
  let hand = 0
  const crossing = manyStaves.replace(/<voice>1<\/voice><staff>1<\/staff>/g, () => `<voice>1</voice><staff>${1 + (hand++ % 2)}</staff>`)
  /** The longest lyric the budget lets each of `notes` notes carry, beside the part's name. */
  const lyricLength = (notes: number) => {
    let length = READING_LIMITS.textPerElement
    while (notes * (DRAWING_COST.note + DRAWING_COST.lyric) + textWeight(notes * length + 'Piano'.length) > READING_LIMITS.drawing) length--
    return length
  }
  // Lyrics as long as the budget lets them be: a short one on each of 8,000 notes, one filling
  // a line of its own on each of 1,000 (text where it costs most), and 113 of the longest.
  const lyrics = [8_000, 1_000, 113].map((notes) => ({
    name: `lyrics-${notes}.musicxml`,
    what: `one staff of ${n(notes)} notes, each with a lyric of ${n(lyricLength(notes))} characters`,
    text: longLyrics(notes, lyricLength(notes)),
    notes,
  }))
  return [
    { name: `${LARGEST_LIBRARY_SCORE}-again.musicxml`, what: `the library's largest, its bars repeated to ${n(notes)} notes`, text: xml.slice(0, from) + body + xml.slice(to), notes },
    // Bars and notes near their limits together, on as many staves as may be.
    {
      name: 'bars-and-notes.musicxml',
      what: `${staves} staves of ${n(staffBars)} bars (${n(staffBars * staves)} bars over all staves), ${perBar} notes a bar on each staff`,
      text: barsAndNotes,
      notes: staffBars * staves * perBar,
    },
    { name: 'annotated.musicxml', what: `${staves} staves of ${n(staffBars)} bars, ${perBar} notes a bar on each, a lyric, a fingering and a slur on ${slur === staffBars * staves * perBar ? 'every note' : `${n(slur)} notes`}`, text: annotated, notes: staffBars * staves * perBar, dense: true },
    // Every part or every staff, and each bar as full as it may be over all of them.
    {
      name: 'many-parts.musicxml',
      what: `${parts} parts of ${fullBars(parts)} bars, ${notesInBar} notes a bar over all parts`,
      text: even(parts, 1, fullBars(parts), notesInBar / parts),
      notes: fullBars(parts) * notesInBar,
    },
    {
      name: 'many-staves.musicxml',
      what: `${staves / 2} two-staff parts of ${fullBars(staves)} bars, ${notesInBar} notes a bar over all staves`,
      text: manyStaves,
      notes: fullBars(staves) * notesInBar,
    },
    { name: 'crossing.musicxml', what: `${staves / 2} two-staff parts of ${fullBars(staves)} bars, ${notesInBar} notes a bar, every other right-hand note on the left hand's staff`, text: crossing, notes: fullBars(staves) * notesInBar, dense: true },
    { name: 'full-bars.musicxml', what: `one staff of ${fullBars(1)} bars of ${notesInBar} notes`, text: even(1, 1, fullBars(1), notesInBar), notes: fullBars(1) * notesInBar },
    { name: 'tags.musicxml', what: `${n(SCORE_LIMITS.tags)} XML tags`, text: small.replace('</measure>', `${tags}</measure>`), notes: 4 },
    ...lyrics,
  ]
}
