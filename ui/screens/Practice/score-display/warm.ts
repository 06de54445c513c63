// Readies the score renderer before the first score opens. A made-up piano piece with what
// real scores are full of (beams, triplets, grace notes, accidentals, chords, ties, slurs,
// articulations, dynamics and hairpins, an octave line, pedalling, a lyric, a repeat) is
// opened out of sight a few times over, the way the display opens a score: the engine only
// compiles the renderer's paths well once they have run a while, and a player's first open
// would otherwise pay for that. Each step waits until the page is idle, so that nothing the
// player does waits behind it for long, and a score being opened stops it.
import { OpenSheetMusicDisplay } from 'opensheetmusicdisplay'
import { whenIdle } from '@/base/when-idle'
import { useScoreStore } from '../score-store'
import { extractBeats, firstPosition } from './extract'
import { SCORE_RENDERER_OPTIONS, drawLines, layOut } from './sliced-render'

/** Bars of the piece at each open: a short first one takes the engine's first compiling in smaller steps. */
const ROUNDS = [4, 16, 16, 16]
const IDLE_TIMEOUT_MS = 1000

const STEPS = ['C', 'D', 'E', 'F', 'G', 'A', 'B']

function note(step: number, octave: number, type: string, duration: number, staff: number, voice: number, extra = '', alter = 0, chord = false): string {
  const name = STEPS[((step % 7) + 7) % 7]
  const pitch = `<pitch><step>${name}</step>${alter ? `<alter>${alter}</alter>` : ''}<octave>${octave + Math.floor(step / 7)}</octave></pitch>`
  const accidental = alter ? `<accidental>${alter > 0 ? 'sharp' : 'flat'}</accidental>` : ''
  const length = duration > 0 ? `<duration>${duration}</duration>` : ''
  return `<note>${duration > 0 ? '' : '<grace/>'}${chord ? '<chord/>' : ''}${pitch}${length}<voice>${voice}</voice><type>${type}</type>${accidental}<staff>${staff}</staff>${extra}</note>`
}

const direction = (what: string, staff = 1, placement = 'below') =>
  `<direction placement="${placement}"><direction-type>${what}</direction-type><staff>${staff}</staff></direction>`

/** Bar `b` of `bars`: eighths or triplets over tied half-note chords, with marks that vary from bar to bar. */
function bar(b: number, bars: number): string {
  let x = `<measure number="${b + 1}">`
  if (b === 4) x += '<barline location="left"><repeat direction="forward"/></barline>'
  if (b === 0)
    x +=
      '<attributes><divisions>6</divisions><key><fifths>-3</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time><staves>2</staves>' +
      '<clef number="1"><sign>G</sign><line>2</line></clef><clef number="2"><sign>F</sign><line>4</line></clef></attributes>' +
      '<direction placement="above"><direction-type><words>Allegro</words></direction-type><staff>1</staff><sound tempo="120"/></direction>'
  if (b % 4 === 0) x += direction(`<dynamics><${b % 8 ? 'p' : 'f'}/></dynamics>`) + direction('<wedge type="crescendo"/>')
  if (b % 8 === 2) x += direction('<octave-shift type="down" size="8"/>', 1, 'above')
  if (b % 8 === 4) x += direction('<pedal type="start" line="yes"/>', 2)
  if (b % 4 === 2) x += note(b % 7, 5, '16th', 0, 1, 1)
  const triplets = b % 4 === 1
  const count = triplets ? 12 : 8
  for (let i = 0; i < count; i++) {
    const inGroup = triplets ? i % 3 : i % 2
    const groupEnd = triplets ? 2 : 1
    const beam = `<beam number="1">${inGroup === 0 ? 'begin' : inGroup === groupEnd ? 'end' : 'continue'}</beam>`
    const marks: string[] = []
    if (i === 0) marks.push('<slur type="start"/>')
    if (i === count - 1) marks.push('<slur type="stop"/>')
    if (triplets && inGroup === 0) marks.push('<tuplet type="start" bracket="no"/>')
    if (triplets && inGroup === 2) marks.push('<tuplet type="stop"/>')
    if (!triplets && i % 4 === 2) marks.push('<articulations><staccato/></articulations>')
    if (!triplets && i === 4) marks.push('<articulations><accent/></articulations>')
    if (b === bars - 1 && i === count - 1) marks.push('<fermata type="upright"/>')
    let extra = (triplets ? '<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>' : '') + beam
    if (marks.length > 0) extra += `<notations>${marks.join('')}</notations>`
    if (i === 0) extra += '<lyric number="1"><syllabic>single</syllabic><text>la</text></lyric>'
    x += note((b * 3 + i * 2) % 12, 4, 'eighth', triplets ? 2 : 3, 1, 1, extra, i % 3 === 1 ? 1 : i % 5 === 4 ? -1 : 0)
  }
  if (b % 4 === 1) x += direction('<wedge type="stop"/>')
  if (b % 8 === 3) x += direction('<octave-shift type="stop" size="8"/>', 1, 'above')
  if (b % 8 === 5) x += direction('<pedal type="stop" line="yes"/>', 2)
  x += '<backup><duration>24</duration></backup>'
  const root = b % 7
  x += note(root, 2, 'half', 12, 2, 2, b % 2 ? '' : '<tie type="start"/><notations><tied type="start"/></notations>') + note(root + 2, 2, 'half', 12, 2, 2, '', 0, true)
  x += note(root, 2, 'half', 12, 2, 2, b % 2 ? '' : '<tie type="stop"/><notations><tied type="stop"/></notations>') + note(root + 4, 2, 'half', 12, 2, 2, '', -1, true)
  if (b === 7) x += '<barline location="right"><repeat direction="backward"/></barline>'
  if (b === bars - 1) x += '<barline location="right"><bar-style>light-heavy</bar-style></barline>'
  return x + '</measure>'
}

function warmScore(bars: number): string {
  let music = ''
  for (let b = 0; b < bars; b++) music += bar(b, bars)
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="3.1"><work><work-title>Warm</work-title></work>' +
    `<identification><creator type="composer">Warm</creator></identification><part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list><part id="P1">${music}</part></score-partwise>`
  )
}

/** The next moment the page has nothing else to do (or a second at most). */
const idle = () => new Promise<void>((resolve) => whenIdle(resolve, IDLE_TIMEOUT_MS))

/** One out-of-sight open of the piece, drawn a line at a time as the display draws; false once a score opens. */
async function openOnce(host: HTMLElement, text: string, busy: () => boolean): Promise<boolean> {
  await idle()
  if (busy()) return false
  const doc = new DOMParser().parseFromString(text, 'application/xml')
  const osmd = new OpenSheetMusicDisplay(host, { ...SCORE_RENDERER_OPTIONS })
  try {
    await osmd.load(doc)
    await idle()
    if (busy()) return false
    const lines = layOut(osmd)
    for (let line = 0; line < lines; line++) {
      await idle()
      if (busy()) return false
      drawLines(osmd, line, line + 1)
    }
    await idle()
    if (busy()) return false
    osmd.cursor.iterator = firstPosition(osmd.Sheet)
    osmd.cursor.show()
    extractBeats(osmd.Sheet, new Set())
    return true
  } finally {
    osmd.clear()
    osmd.EngravingRules.clearMusicSheetObjects()
    host.replaceChildren()
  }
}

let warmed: Promise<void> | null = null

/** The performance mark set when the warm-up ends, with how many of its opens it finished. */
export const WARM_UP_MARK = 'score-renderer-warm-up'

export function warmScoreRenderer(): Promise<void> {
  warmed ??= (async () => {
    const store = useScoreStore()
    const busy = () => store.opening !== null || store.musicXml !== null
    const host = document.createElement('div')
    host.setAttribute('aria-hidden', 'true')
    host.style.cssText = 'position:fixed;left:-4000px;top:0;width:800px;visibility:hidden;pointer-events:none'
    document.body.appendChild(host)
    let opens = 0
    try {
      for (const bars of ROUNDS) {
        if (!(await openOnce(host, warmScore(bars), busy))) break
        opens++
      }
    } catch {
      // Only a head start: a first open does the same work itself.
    } finally {
      host.remove()
      // Tells a profile (and the score-load benchmark) when the renderer was ready, and how far.
      performance.mark(WARM_UP_MARK, { detail: { opens, of: ROUNDS.length } })
    }
  })()
  return warmed
}
