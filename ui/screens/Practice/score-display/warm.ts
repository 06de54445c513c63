// Readies the score renderer before the first score opens: its code, its music font and the
// paths a first drawing takes are loaded by drawing a two-staff bar out of sight. A player's
// first open then costs what every later one does.
import { OpenSheetMusicDisplay } from 'opensheetmusicdisplay'
import { extractBeats, firstPosition } from './extract'
import { checkScoreText, checkedDocument } from './prepare'

const NOTE = (step: string, octave: number, staff: number) =>
  `<note><pitch><step>${step}</step><octave>${octave}</octave></pitch><duration>1</duration><type>quarter</type><staff>${staff}</staff></note>`

const WARM_SCORE =
  '<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="3.1"><work><work-title>Warm</work-title></work>' +
  '<part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list><part id="P1"><measure number="1">' +
  '<attributes><divisions>1</divisions><key><fifths>-1</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>' +
  '<staves>2</staves><clef number="1"><sign>G</sign><line>2</line></clef><clef number="2"><sign>F</sign><line>4</line></clef></attributes>' +
  `${NOTE('C', 5, 1)}${NOTE('D', 5, 1)}${NOTE('E', 5, 1)}${NOTE('F', 5, 1)}<backup><duration>4</duration></backup>` +
  `${NOTE('C', 3, 2)}${NOTE('G', 2, 2)}${NOTE('A', 2, 2)}${NOTE('B', 2, 2)}</measure></part></score-partwise>`

let warmed: Promise<void> | null = null

export function warmScoreRenderer(): Promise<void> {
  warmed ??= (async () => {
    const host = document.createElement('div')
    host.setAttribute('aria-hidden', 'true')
    host.style.cssText = 'position:fixed;left:-4000px;top:0;width:800px;visibility:hidden;pointer-events:none'
    document.body.appendChild(host)
    try {
      await checkScoreText(WARM_SCORE)
      const osmd = new OpenSheetMusicDisplay(host, { autoResize: false, backend: 'svg', drawTitle: true, coloringEnabled: true })
      await osmd.load(checkedDocument(WARM_SCORE) ?? WARM_SCORE)
      osmd.render()
      osmd.cursor.iterator = firstPosition(osmd.Sheet)
      osmd.cursor.show()
      extractBeats(osmd.Sheet, new Set())
      osmd.clear()
    } catch {
      // Only a head start: a first open does the same work itself.
    } finally {
      host.remove()
    }
  })()
  return warmed
}
