// The one reading every score file, and every file taken out of a compressed one, goes
// through before anything else parses it. A streaming parser that never expands an entity
// reads the text in slices, the page answering between them, and lets through only what a
// score is made of: MusicXML's own elements in their own letter case, no document type of the
// file's own, a bounded number of attributes, and every value that sets how much is drawn
// within what engraving uses. Whatever else is there refuses the file with a message naming
// it, before the parser behind it or the renderer could spend minutes or gigabytes on it.
import { SaxesParser } from 'saxes'

/** A file the reading refuses; its message names what is wrong, for the player. */
export class ScoreFileError extends Error {}

/** The elements of MusicXML 4.0, which holds every element of the versions before it. */
export const MUSICXML_ELEMENTS: ReadonlySet<string> = new Set(
  `accent accidental accidental-mark accidental-text accord accordion-high accordion-low accordion-middle
  accordion-registration actual-notes alter appearance arpeggiate arrow arrow-direction arrow-style arrowhead
  articulations artificial assess attributes backup bar-style barline barre base-pitch bass bass-alter
  bass-separator bass-step beam beat-repeat beat-type beat-unit beat-unit-dot beat-unit-tied beater beats bend
  bend-alter bookmark bottom-margin bracket brass-bend breath-mark caesura cancel capo chord chromatic
  circular-arrow clef clef-octave-change coda concert-score creator credit credit-image credit-symbol
  credit-type credit-words cue damp damp-all dashes defaults degree degree-alter degree-type degree-value
  delayed-inverted-turn delayed-turn detached-legato diatonic direction direction-type directive
  display-octave display-step display-text distance divisions doit dot double double-tongue down-bow duration
  dynamics effect elevation elision encoder encoding encoding-date encoding-description end-line end-paragraph
  ending ensemble except-voice extend eyeglasses f falloff feature fermata ff fff ffff fffff ffffff fifths
  figure figure-number figured-bass fingering fingernails first first-fret flip footnote for-part forward fp
  frame frame-frets frame-note frame-strings fret function fz glass glissando glyph golpe grace group
  group-abbreviation group-abbreviation-display group-barline group-link group-name group-name-display
  group-symbol group-time grouping half-muted hammer-on handbell harmon-closed harmon-mute harmonic harmony
  harp-pedals haydn heel hole hole-closed hole-shape hole-type humming identification image instrument
  instrument-abbreviation instrument-change instrument-link instrument-name instrument-sound instruments
  interchangeable inversion inverted-mordent inverted-turn inverted-vertical-turn ipa key key-accidental
  key-alter key-octave key-step kind laughing left-divider left-margin level line line-detail line-width link
  listen listening lyric lyric-font lyric-language measure measure-distance measure-layout measure-numbering
  measure-repeat measure-style membrane metal metronome metronome-arrows metronome-beam metronome-dot
  metronome-note metronome-relation metronome-tied metronome-tuplet metronome-type mf midi-bank midi-channel
  midi-device midi-instrument midi-name midi-program midi-unpitched millimeters miscellaneous
  miscellaneous-field mode mordent movement-number movement-title mp multiple-rest music-font mute n natural
  non-arpeggiate normal-dot normal-notes normal-type notations note note-size notehead notehead-text numeral
  numeral-alter numeral-fifths numeral-key numeral-mode numeral-root octave octave-change octave-shift offset
  open open-string opus ornaments other-appearance other-articulation other-direction other-dynamics
  other-listen other-listening other-notation other-ornament other-percussion other-play other-technical p
  page-height page-layout page-margins page-width pan part part-abbreviation part-abbreviation-display
  part-clef part-group part-link part-list part-name part-name-display part-symbol part-transpose pedal
  pedal-alter pedal-step pedal-tuning per-minute percussion pf pitch pitched play player player-name plop
  pluck pp ppp pppp ppppp pppppp pre-bend prefix principal-voice print pull-off rehearsal relation release
  repeat rest rf rfz right-divider right-margin rights root root-alter root-step scaling schleifer scoop
  scordatura score-instrument score-part score-partwise score-timewise second segno semi-pitched
  senza-misura sf sffz sfp sfpp sfz sfzp shake sign slash slash-dot slash-type slide slur smear
  snap-pizzicato soft-accent software solo sound sounding-pitch source spiccato staccatissimo staccato staff
  staff-details staff-distance staff-divide staff-layout staff-lines staff-size staff-tuning staff-type
  staves stem step stick stick-location stick-material stick-type stopped straight stress string string-mute
  strong-accent suffix supports swing swing-style swing-type syllabic symbol sync system-distance
  system-dividers system-layout system-margins tap technical tenths tenuto text thumb-position tie tied time
  time-modification time-relation timpani toe top-margin top-system-distance touching-pitch transpose
  tremolo trill-mark triple-tongue tuning-alter tuning-octave tuning-step tuplet tuplet-actual tuplet-dot
  tuplet-normal tuplet-number tuplet-type turn type unpitched unstress up-bow vertical-turn
  virtual-instrument virtual-library virtual-name voice volume wait wavy-line wedge with-bar wood word-font
  words work work-number work-title`.split(/\s+/),
)

/** The elements of the container that names the score inside a compressed file. */
const CONTAINER_ELEMENTS: ReadonlySet<string> = new Set(['container', 'rootfiles', 'rootfile'])

/**
 * How much a value may ask for. `whole`: an integer. `perDivision`: counted in the part's
 * divisions, so the bound is `max` quarter notes. `lenient`: text that is not a number is held
 * to the bound by the number the renderer reads from its start ("150a" is 150), and let
 * through when it starts with none. `list`: several numbers joined by these separators, each
 * held to the bound.
 */
interface Amount {
  min: number
  max: number
  whole?: boolean
  perDivision?: boolean
  lenient?: boolean
  list?: RegExp
}

const whole = (min: number, max: number, more: Partial<Amount> = {}): Amount => ({ min, max, whole: true, ...more })
const decimal = (min: number, max: number, more: Partial<Amount> = {}): Amount => ({ min, max, ...more })

const OCTAVE = whole(0, 9)
const ALTER = decimal(-4, 4)
const STAFF_NUMBER = whole(1, 16)
/** A layout distance in tenths of a staff space: a page is about 1,700 high. */
const TENTHS = decimal(-100_000, 100_000)
/** Concurrent slurs, tuplets, brackets and the like are told apart by a small number. */
const LEVEL = whole(1, 16)

/**
 * Element contents that set how much is drawn or played, each held to what notation uses:
 * staff lines, tremolo strokes, tuplet numbers, beats, divisions and durations, clef lines,
 * octaves, keys, transpositions, chord degrees, fret and string numbers, layout distances.
 */
export const ELEMENT_AMOUNTS: Readonly<Record<string, Amount>> = {
  divisions: decimal(0, 1_000_000),
  duration: decimal(0, 256, { perDivision: true }),
  offset: decimal(-256, 256, { perDivision: true }),
  beats: whole(1, 128, { list: /[+,]/ }),
  'beat-type': whole(1, 128, { list: /[+,]/ }),
  fifths: whole(-11, 11),
  octave: OCTAVE,
  'display-octave': OCTAVE,
  'tuning-octave': OCTAVE,
  'key-octave': OCTAVE,
  alter: ALTER,
  'key-alter': ALTER,
  'bass-alter': ALTER,
  'root-alter': ALTER,
  'degree-alter': ALTER,
  'tuning-alter': ALTER,
  'pedal-alter': ALTER,
  'numeral-alter': ALTER,
  'bend-alter': decimal(-24, 24),
  staves: STAFF_NUMBER,
  staff: STAFF_NUMBER,
  'staff-lines': whole(0, 10),
  line: whole(-10, 10),
  'clef-octave-change': whole(-4, 4),
  chromatic: decimal(-48, 48),
  diatonic: whole(-28, 28),
  'octave-change': whole(-4, 4),
  'actual-notes': whole(1, 128),
  'normal-notes': whole(1, 128),
  'tuplet-number': whole(1, 128),
  tremolo: whole(0, 8),
  'multiple-rest': whole(1, 1200),
  'measure-repeat': whole(1, 16),
  'degree-value': whole(1, 24),
  'numeral-root': whole(1, 7),
  fret: whole(0, 48),
  string: whole(1, 16),
  'first-fret': whole(1, 48),
  'frame-strings': whole(1, 16),
  'frame-frets': whole(1, 48),
  'accordion-middle': whole(1, 3),
  voice: whole(0, 99, { lenient: true }),
  'per-minute': decimal(0, 1000, { lenient: true }),
  'midi-channel': whole(1, 16),
  'midi-program': whole(1, 128),
  'midi-unpitched': whole(1, 128),
  'midi-bank': whole(1, 16384),
  volume: decimal(0, 200),
  pan: decimal(-180, 180),
  elevation: decimal(-180, 180),
  'page-height': TENTHS,
  'page-width': TENTHS,
  'left-margin': TENTHS,
  'right-margin': TENTHS,
  'top-margin': TENTHS,
  'bottom-margin': TENTHS,
  'system-distance': TENTHS,
  'top-system-distance': TENTHS,
  'staff-distance': TENTHS,
  'measure-distance': TENTHS,
  'line-width': TENTHS,
  'note-size': decimal(0, 1000),
  distance: TENTHS,
  millimeters: decimal(0, 1000),
  tenths: decimal(0, 1000),
  'staff-size': decimal(0, 1000),
}

/**
 * Attribute values that set how much is drawn, by name on any element or as `element@name`
 * where one name means different things: positions and sizes, beam and slur numbers, staff
 * numbers, repeat times, octave-shift sizes, tempo and slashes.
 */
export const ATTRIBUTE_AMOUNTS: Readonly<Record<string, Amount>> = {
  'default-x': TENTHS,
  'default-y': TENTHS,
  'relative-x': TENTHS,
  'relative-y': TENTHS,
  'font-size': decimal(0, 500, { lenient: true }),
  'beam@number': whole(1, 8),
  'slur@number': LEVEL,
  'tuplet@number': LEVEL,
  'tied@number': LEVEL,
  'glissando@number': LEVEL,
  'slide@number': LEVEL,
  'bracket@number': LEVEL,
  'dashes@number': LEVEL,
  'wedge@number': LEVEL,
  'octave-shift@number': LEVEL,
  'pedal@number': LEVEL,
  'wavy-line@number': LEVEL,
  'clef@number': STAFF_NUMBER,
  'key@number': STAFF_NUMBER,
  'time@number': STAFF_NUMBER,
  'staff-details@number': STAFF_NUMBER,
  'staff-layout@number': STAFF_NUMBER,
  'measure-style@number': STAFF_NUMBER,
  'lyric@number': whole(1, 99, { lenient: true }),
  'ending@number': whole(0, 99, { list: /[\s,]+/, lenient: true }),
  'octave-shift@size': whole(1, 50),
  'repeat@times': whole(0, 99),
  'beat-repeat@slashes': whole(1, 8),
  'slash@slashes': whole(1, 8),
  'measure-repeat@slashes': whole(1, 8),
  'sound@tempo': decimal(0, 1000),
  'sound@dynamics': decimal(0, 1000),
  'credit@page': whole(1, 1000),
  'staff-tuning@line': whole(1, 16),
  'line-detail@line': whole(1, 16),
  'metronome-tuplet@number': LEVEL,
  'wedge@spread': TENTHS,
  'print@staff-spacing': TENTHS,
  'print@blank-page': whole(0, 100),
  'print@page-number': whole(0, 100_000, { lenient: true }),
  'measure@width': TENTHS,
}

/**
 * What laying a score out costs the renderer, kind by kind, against one budget, a note
 * counting 10: the time each adds to the page's longest wait, measured over the 16-staff file
 * at the limits with one more kind on every note, beside the library's largest score in the
 * same launch. A slur added about a third of a note; a note that changes staff within its
 * voice, which sets the spacing of both staves working again, a fifth to a half, counted as a
 * whole one; lyrics and fingerings less than a busy machine lets one tell, counted as a slur,
 * as is every other mark, so that one note cannot carry tens of thousands of them. A chord
 * symbol is laid out from several texts and glyphs, a direction's text is measured: they keep
 * their cost against a mark (10 and 2, and a direction's words 1), and a bar full of either up
 * to the budget opens within the bounds. Text is measured and set character by character:
 * 1.34 million characters of lyrics, on 134 to 8,000 notes, added up to 2.0 s to the wait
 * beside 1.6 s for the library's largest score, most where each lyric fills a line of its own
 * (about a tenth of a unit a character); words, fingerings and chord symbols' texts less. So
 * every character of text weighs a tenth, beside what it belongs to.
 */
export const DRAWING_COST = {
  note: 10,
  lyric: 4,
  curve: 4,
  mark: 4,
  chord: 40,
  figuredBass: 16,
  direction: 8,
  staffChange: 10,
  character: 0.1,
} as const
type Drawn = keyof typeof DRAWING_COST

/**
 * A note weighs more the more staves a score has: each line of the layout spaces every staff
 * of a system together, and on 16 staves a note held the page about 1.4 times as long as one
 * of a piano score. Two staves cost nothing more; each further three add one to a note's 10.
 */
export function noteWeight(staves: number): number {
  // A score of more staves than a practice score may have is refused after this reading, by
  // a message naming its staves, which says more than a weight would.
  if (staves > MOST_STAVES) return DRAWING_COST.note
  return DRAWING_COST.note + Math.floor(Math.max(0, staves - 2) / 3)
}
/** What `characters` of text weigh, in whole units. */
export const textWeight = (characters: number) => Math.ceil(Number((characters * DRAWING_COST.character).toFixed(6)))

/** The most staves and parts a practice score may have (two of its limits). */
export const MOST_STAVES = 16
export const MOST_PARTS = 16

/** What each kind is called in a refusal, one and many. */
const DRAWN_NAMES: Readonly<Record<Drawn, readonly [string, string]>> = {
  note: ['a note or rest', 'notes and rests'],
  lyric: ['a lyric', 'lyrics'],
  curve: ['a slur or tie', 'slurs and ties'],
  mark: ['a fingering, dot or other mark', 'fingerings, dots and other marks'],
  chord: ['a chord symbol', 'chord symbols'],
  figuredBass: ['a figured bass', 'figured basses'],
  direction: ['a direction', 'directions'],
  staffChange: ['a note changing staff within its voice', 'notes changing staff within their voice'],
  character: ['a character of text', 'characters of text'],
}

/** Elements drawn as one of their own kind. */
const DRAWN_AS: Readonly<Record<string, Drawn>> = {
  note: 'note',
  lyric: 'lyric',
  slur: 'curve',
  tied: 'curve',
  harmony: 'chord',
  'figured-bass': 'figuredBass',
  'direction-type': 'direction',
  dot: 'mark',
  credit: 'mark',
}
/**
 * Elements holding text for the player to read, which the renderer measures and sets, each
 * character in its place: lyrics, words and other directions, credits, titles and names,
 * fingerings and other written marks, chord symbols' own texts, endings, notes for the editor.
 * With the `text` attribute of chord symbols' parts, they are weighed by their length.
 */
export const TEXT_ELEMENTS: ReadonlySet<string> = new Set(
  `text elision words rehearsal other-direction other-dynamics per-minute credit-words credit-symbol work-title
  work-number movement-title movement-number creator rights part-name part-abbreviation group-name
  group-abbreviation instrument-name instrument-abbreviation display-text fingering pluck other-articulation
  other-ornament other-technical other-notation other-percussion other-play hammer-on pull-off tap kind function
  symbol ending footnote level prefix suffix figure-number principal-voice directive`.split(/\s+/),
)
/** Every child of these is a mark of its own, unless it holds marks itself. */
const MARK_PARENTS: ReadonlySet<string> = new Set(['notations', 'articulations', 'ornaments', 'technical', 'direction-type', 'dynamics'])

/** Attributes the renderer reads that are its own, not MusicXML's: a score file loses them. */
export const RENDERER_ATTRIBUTES: ReadonlySet<string> = new Set(['osmdWidthFactor', 'osmdMeasureWidthFactor'])

/**
 * Bounds on the markup itself. The most attributes MusicXML gives one element is about thirty;
 * scores nest elements about ten deep; the library's fullest score carries well under the total.
 */
export const READING_LIMITS = {
  attributesPerElement: 48,
  attributes: 200_000,
  depth: 32,
  /**
   * What is drawn, notes and all, at DRAWING_COST: the library's fullest score (Liszt's second
   * ballade, 99,546) with its bars repeated up to the notes limit, and room for the files at
   * the notes limit with nothing else, but not for a lyric or a slur on each of their notes,
   * nor for notes crossing staves throughout, nor for 10,000 notes over 16 staves, which held
   * the page past 2.5 s on a quiet machine.
   */
  drawing: 115_000,
  /** Characters of one element's text or one attribute's value: a title or a lyric, not a book. */
  textPerElement: 10_000,
  /**
   * Lines of lyrics in one part: the renderer gives each number or name of a verse a line of
   * its own under every line of the part, and places each lyric against all of them. Songs
   * and hymns have a few.
   */
  versesPerPart: 16,
  /**
   * Instruments named in one part, and MIDI settings for them: a drum kit names a few dozen,
   * and the renderer matches each setting against every instrument.
   */
  instrumentsPerPart: 128,
  /** Groups of parts started: the renderer brackets each on every line, nested as they are. */
  partGroups: 32,
} as const

/** What a reading found, beyond the file passing. */
export interface Reading {
  /** Elements that are not MusicXML's, to be dropped with what they hold before the renderer sees the file. */
  foreign: Set<string>
  /** Renderer-only attributes found, to be dropped likewise. */
  rendererAttributes: Set<string>
  /** The score's path inside a compressed file, when the container was read. */
  rootfile: string | null
  /** What the score draws, at DRAWING_COST. */
  drawing: number
}

/** The work done between two answers of the page, in ms. */
const SLICE_MS = 40
/** Characters written to the parser at once. */
const CHUNK = 64 * 1024

const shown = (value: string) => (value.length > 24 ? `${value.slice(0, 24)}…` : value)
const count = (n: number) => n.toLocaleString('en-US')

const NOT_XML = 'This file is not a MusicXML score: its contents are not readable XML.'
const INVALID_DIVISIONS = "This score's durations are invalid: its bars are divided into no parts."
const NEGATIVE_DURATION = "This score's durations are invalid: a note lasts less than nothing."

function outOfRange(what: string, value: string, a: Amount, divisions: number): ScoreFileError {
  const scale = a.perDivision ? divisions : 1
  return new ScoreFileError(
    `This score sets ${what} to ${shown(value)}, where notation uses ${count(a.min * scale)} to ${count(a.max * scale)}; it was not opened.`,
  )
}

const WHOLE = /^[+-]?\d+$/
const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)$/

/** Null when `raw` is within `a`; else the refusal, naming `what`. */
function checkAmount(what: string, raw: string, a: Amount, divisions: number): ScoreFileError | null {
  const text = raw.trim()
  if (text === '') return null
  const parts = a.list ? text.split(a.list).filter((p) => p !== '') : [text]
  for (const part of parts) {
    const ok = (a.whole ? WHOLE : DECIMAL).test(part)
    if (!ok && !a.lenient)
      return new ScoreFileError(`This score sets ${what} to ${shown(text)}, which is not ${a.whole ? 'a whole number' : 'a number'}; it was not opened.`)
    const n = ok ? Number(part) : a.whole ? Number.parseInt(part, 10) : Number.parseFloat(part)
    if (Number.isNaN(n)) continue
    const scale = a.perDivision ? divisions : 1
    if (!(n >= a.min * scale && n <= a.max * scale)) return outOfRange(what, text, a, divisions)
  }
  return null
}

/** A table's own entry: a name such as "constructor" finds nothing. */
const own = (table: Readonly<Record<string, Amount>>, key: string): Amount | undefined => (Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined)

/** A DOCTYPE with an internal subset: its quoted literals taken out, a '[' is left. */
const hasSubset = (doctype: string) => doctype.replace(/"[^"]*"|'[^']*'/g, '').includes('[')

const yieldToEvents = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

/**
 * Reads `xml` strictly: a score (root `score-partwise`) or, with `container`, the container
 * of a compressed file. Throws a ScoreFileError naming the first thing that is not allowed.
 */
export async function readMusicXml(xml: string, kind: 'score' | 'container' = 'score'): Promise<Reading> {
  const vocabulary = kind === 'score' ? MUSICXML_ELEMENTS : CONTAINER_ELEMENTS
  const reading: Reading = { foreign: new Set(), rendererAttributes: new Set(), rootfile: null, drawing: 0 }
  const parser = new SaxesParser({ position: false })
  let refusal: ScoreFileError | null = null
  const refuse = (e: ScoreFileError) => {
    refusal ??= e
    throw e
  }

  let depth = 0
  /** What is drawn so far, by kind, and its cost in all. */
  const drawing = Object.fromEntries(Object.keys(DRAWING_COST).map((k) => [k, 0])) as Record<Drawn, number>
  let cost = 0
  /** Characters are weighed together at the end, their weight being a fraction. */
  const draw = (drawn: Drawn, n = 1) => {
    drawing[drawn] += n
    if (drawn !== 'character') cost += n * DRAWING_COST[drawn]
  }
  /** The voice and staff of the note open, and the staff each voice of the part was last on. */
  /** Staves of the parts read, and of the part open. */
  let staves = 0
  let partStaves = 1
  let noteVoice = '1'
  let noteStaff = '1'
  let staffOfVoice = new Map<string, string>()
  /** Lines of lyrics of the part open, by number or name. */
  const verses = new Set<string>()
  /** Instruments and their MIDI settings in the part named last, and groups of parts started. */
  let instruments = 0
  let midiSettings = 0
  let partGroups = 0
  /** What the renderer makes a line, a bracket or an instrument of, each held to how many a score has. */
  const countStructure = (name: string, attributes: Record<string, string>) => {
    if (name === 'lyric') {
      // A lyric without a number is on the first line.
      verses.add(attributes.number ?? '1')
      if (verses.size > READING_LIMITS.versesPerPart)
        refuse(
          new ScoreFileError(
            `This score sets the lyrics of one part in more than ${READING_LIMITS.versesPerPart} verses (each number or name on <lyric> is a line of its own), which no song has; it was not opened.`,
          ),
        )
    } else if (name === 'score-part') [instruments, midiSettings] = [0, 0]
    else if (name === 'score-instrument' || name === 'midi-instrument') {
      const named = name === 'score-instrument' ? ++instruments : ++midiSettings
      if (named > READING_LIMITS.instrumentsPerPart)
        refuse(
          new ScoreFileError(
            `This score names more than ${READING_LIMITS.instrumentsPerPart} instruments in one part (<${name}>), more than MIDI has sounds; it was not opened.`,
          ),
        )
    } else if (name === 'part-group' && attributes.type === 'start' && ++partGroups > READING_LIMITS.partGroups)
      refuse(
        new ScoreFileError(
          `This score starts more than ${READING_LIMITS.partGroups} groups of parts (<part-group>), where a practice score has at most ${MOST_PARTS} parts; it was not opened.`,
        ),
      )
  }
  /** Names of the elements open, outermost first. */
  const open: string[] = []
  /** Depth of the outermost foreign element open, or 0: nothing inside one is read. */
  let foreignAt = 0
  let attributes = 0
  let attributesHere = 0
  let element = ''
  let divisions = 1
  let text = ''
  let textOf: string | null = null

  parser.on('doctype', (doctype) => {
    if (!hasSubset(doctype)) return
    refuse(
      new ScoreFileError(
        /<!ENTITY/i.test(doctype)
          ? 'This file declares XML entities of its own, which a score never does; it was not opened.'
          : 'This file declares XML markup of its own (a document type subset), which a score never does; it was not opened.',
      ),
    )
  })
  parser.on('opentagstart', (tag) => {
    depth++
    element = tag.name
    attributesHere = 0
    textOf = null
    if (depth > READING_LIMITS.depth)
      refuse(new ScoreFileError(`This file nests its elements more than ${READING_LIMITS.depth} deep, which no score does; it was not opened.`))
    if (depth === 1) checkRoot(tag.name, kind, refuse)
    const parent = open[depth - 2]
    open[depth - 1] = tag.name
    if (foreignAt > 0) return
    // A bounded value is read whole or not at all: what splits it could be dropped later and the
    // two halves joined into one number the reading never saw.
    if (kind === 'score' && parent !== undefined && own(ELEMENT_AMOUNTS, parent))
      refuse(
        new ScoreFileError(
          `This score writes <${shown(tag.name)}> inside <${parent}>, which holds a number and nothing else; it was not opened.`,
        ),
      )
    if (vocabulary.has(tag.name)) {
      const drawn = Object.prototype.hasOwnProperty.call(DRAWN_AS, tag.name)
        ? DRAWN_AS[tag.name]
        : MARK_PARENTS.has(parent) && !MARK_PARENTS.has(tag.name)
          ? 'mark'
          : null
      if (drawn && kind === 'score') draw(drawn)
      if (tag.name === 'note') [noteVoice, noteStaff] = ['1', '1']
      return
    }
    // Every name of the vocabulary is in lower case; the renderer finds elements in any case.
    const known = tag.name.toLowerCase()
    if (vocabulary.has(known))
      refuse(
        new ScoreFileError(
          `This file writes <${shown(tag.name)}>, which is not MusicXML: its elements are spelled in lower case (<${known}>), and letter case counts; it was not opened.`,
        ),
      )
    foreignAt = depth
    reading.foreign.add(tag.name)
  })
  parser.on('attribute', (attr) => {
    attributes++
    attributesHere++
    if (attributesHere > READING_LIMITS.attributesPerElement)
      refuse(
        new ScoreFileError(
          `This file gives <${shown(element)}> more than ${READING_LIMITS.attributesPerElement} attributes, which no score does; it was not opened.`,
        ),
      )
    if (attributes > READING_LIMITS.attributes)
      refuse(new ScoreFileError(`This file holds more than ${count(READING_LIMITS.attributes)} attributes, which a practice score never needs; it was not opened.`))
    if (foreignAt > 0) return
    if (attr.value.length > READING_LIMITS.textPerElement)
      refuse(
        new ScoreFileError(
          `This file holds a value of more than ${count(READING_LIMITS.textPerElement)} characters in ${shown(attr.name)} on <${shown(element)}>, which no score does; it was not opened.`,
        ),
      )
    if (attr.name === 'text' && kind === 'score') draw('character', attr.value.length)
    if (RENDERER_ATTRIBUTES.has(attr.name)) {
      reading.rendererAttributes.add(attr.name)
      return
    }
    const amount = own(ATTRIBUTE_AMOUNTS, `${element}@${attr.name}`) ?? own(ATTRIBUTE_AMOUNTS, attr.name)
    if (amount) {
      const wrong = checkAmount(`${attr.name} on <${element}>`, attr.value, amount, divisions)
      if (wrong) refuse(wrong)
    }
    if (kind === 'container' && element === 'rootfile' && attr.name === 'full-path') reading.rootfile ??= attr.value
  })
  parser.on('opentag', (tag) => {
    if (tag.name === 'part') {
      partStaves = 1
      divisions = 1
      staffOfVoice = new Map()
      verses.clear()
    }
    if (foreignAt === 0 && kind === 'score') countStructure(tag.name, tag.attributes as Record<string, string>)
    if (foreignAt === 0 && kind === 'score' && own(ELEMENT_AMOUNTS, tag.name)) {
      textOf = tag.name
      text = ''
    }
  })
  const takeText = (t: string) => {
    if (foreignAt === 0 && kind === 'score' && TEXT_ELEMENTS.has(open[depth - 1])) draw('character', t.length)
    if (textOf === null) {
      if (t.length > READING_LIMITS.textPerElement && foreignAt === 0) tooMuchText()
      return
    }
    text += t
    if (text.length > READING_LIMITS.textPerElement) tooMuchText()
  }
  const tooMuchText = () =>
    refuse(
      new ScoreFileError(
        `This file holds a text of more than ${count(READING_LIMITS.textPerElement)} characters in <${shown(element)}>, which no score does; it was not opened.`,
      ),
    )
  parser.on('text', takeText)
  parser.on('cdata', takeText)
  // A self-closing tag is closed here too, right after it opens.
  parser.on('closetag', (tag) => closeTag(tag.name))
  function closeTag(name: string): void {
    if (textOf === name) {
      const amount = own(ELEMENT_AMOUNTS, name)!
      if (name === 'divisions') {
        const n = Number(text.trim())
        if (!(text.trim() !== '' && Number.isFinite(n) && n > 0)) refuse(new ScoreFileError(INVALID_DIVISIONS))
      }
      if (name === 'duration' && Number(text.trim()) < 0) refuse(new ScoreFileError(NEGATIVE_DURATION))
      const wrong = checkAmount(`<${name}>`, text, amount, divisions)
      if (wrong) refuse(wrong)
      if (name === 'divisions') divisions = Number(text.trim())
      if (name === 'staves') partStaves = Math.max(partStaves, Number(text.trim()))
      if (open[depth - 2] === 'note' && name === 'voice') noteVoice = text.trim()
      if (open[depth - 2] === 'note' && name === 'staff') noteStaff = text.trim()
    }
    if (name === 'part' && foreignAt === 0) staves += partStaves
    if (name === 'note' && foreignAt === 0 && kind === 'score') {
      const was = staffOfVoice.get(noteVoice)
      staffOfVoice.set(noteVoice, noteStaff)
      if (was !== undefined && was !== noteStaff) draw('staffChange')
    }
    textOf = null
    if (foreignAt === depth) foreignAt = 0
    depth--
  }

  try {
    let slice = performance.now()
    for (let at = 0; at < xml.length; at += CHUNK) {
      parser.write(xml.slice(at, at + CHUNK))
      if (performance.now() - slice > SLICE_MS) {
        await yieldToEvents()
        slice = performance.now()
      }
    }
    parser.close()
    cost += drawing.note * (noteWeight(staves) - DRAWING_COST.note) + textWeight(drawing.character)
    reading.drawing = cost
  } catch {
    if (refusal) throw refusal
    throw new ScoreFileError(kind === 'score' ? NOT_XML : 'This .mxl file is damaged and cannot be opened.')
  }
  // Counted to the end, bounded by the tags counted before, so that the refusal names all of it.
  if (cost > READING_LIMITS.drawing) throw tooMuchToDraw(drawing, cost, staves)
  return reading
}

/** The refusal of a score with too much to draw, naming how much of each kind it holds. */
function tooMuchToDraw(drawing: Record<Drawn, number>, cost: number, staves: number): ScoreFileError {
  const kinds = (Object.keys(DRAWING_COST) as Drawn[]).filter((k) => drawing[k] > 0)
  const weight = (k: Drawn) => (k === 'note' ? noteWeight(staves) : DRAWING_COST[k])
  const onStaves = (k: Drawn) => (k === 'note' && noteWeight(staves) > DRAWING_COST.note ? ` on ${staves} staves` : '')
  return new ScoreFileError(
    `This score has too much to draw: ${kinds.map((k) => `${count(drawing[k])} ${DRAWN_NAMES[k][1]}${onStaves(k)}`).join(', ')} weigh ${count(cost)}; ` +
      `a practice score can weigh at most ${count(READING_LIMITS.drawing)} (${kinds.map((k, i) => `${DRAWN_NAMES[k][0]}${i === 0 ? ' weighs' : ''} ${weight(k)}`).join(', ')}).`,
  )
}

function checkRoot(name: string, kind: 'score' | 'container', refuse: (e: ScoreFileError) => never): void {
  if (kind === 'container') {
    if (name !== 'container') refuse(new ScoreFileError('This .mxl file holds no MusicXML score (its container is not one).'))
    return
  }
  if (name === 'score-partwise') return
  if (name === 'score-timewise')
    refuse(new ScoreFileError('This score is written bar by bar (score-timewise), which cannot be opened; save it as ordinary MusicXML.'))
  refuse(new ScoreFileError(`This file is not a MusicXML score (it holds <${shown(name)}>).`))
}
