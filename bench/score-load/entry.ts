// Runs in the real web view. Watches the Practice screen open a score from its cover, frame by
// frame: when the opening state is on screen, when the first line is drawn with the cursor on
// its beat and the beats are ready, when the whole score is drawn, and the long tasks of the
// page meanwhile. Also opens a score with the renderer alone, the way it draws by itself.
import JSZip from 'jszip'
import { OpenSheetMusicDisplay } from 'opensheetmusicdisplay'
import { binaryStringToBytes, isZipText } from '@/screens/Practice/score-library/score-bytes'

interface LongTask {
  start: number
  duration: number
}

const longTasks: LongTask[] = []
let observing = false

function observeLongTasks(): void {
  if (observing) return
  observing = true
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longTasks.push({ start: e.startTime, duration: e.duration })
  }).observe({ type: 'longtask', buffered: true })
}

/** The longest main-thread block that began at or after `from` (ms since the page began), and before `to`. */
function longest(from: number, to = Infinity): number {
  return longTasks.filter((t) => t.start >= from && t.start < to).reduce((m, t) => Math.max(m, t.duration), 0)
}

const store = () => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('score')

export interface Opened {
  loadingMs: number
  firstMs: number
  wholeMs: number
  longestMs: number
  longestAfterFirstMs: number
  beats: number
  error: string | null
}

/** Clicks the cover of `id` and follows the open to its end, frame by frame; times from the click. */
export function openFromCover(id: string, timeoutMs = 120_000): Promise<Opened> {
  observeLongTasks()
  return new Promise((resolve) => {
    let t0 = -1
    const seen = { loading: -1, first: -1, whole: -1 }
    const onClick = (e: Event) => {
      t0 = e.timeStamp
      document.removeEventListener('click', onClick, true)
    }
    document.addEventListener('click', onClick, true)
    const check = (now: number) => {
      if (t0 < 0) return false
      if (seen.loading < 0 && document.querySelector('[data-test="score-opening"]')) seen.loading = now
      const display = document.querySelector('.notation-display')
      const cursor = display?.querySelector('img') as HTMLElement | null
      const s = store()
      if (
        seen.first < 0 &&
        display?.getAttribute('data-drawn') === 'yes' &&
        s.beats.length > 0 &&
        cursor &&
        getComputedStyle(cursor).display !== 'none'
      )
        seen.first = now
      if (seen.first >= 0 && seen.whole < 0 && display?.getAttribute('data-complete') === 'yes') seen.whole = now
      return seen.whole >= 0
    }
    const finish = (error: string | null) => {
      // Long tasks are reported after they end: give the last one a moment to arrive.
      setTimeout(() => {
        const at = (t: number) => (t < 0 ? NaN : t - t0)
        resolve({
          loadingMs: at(seen.loading < 0 ? seen.first : seen.loading),
          firstMs: at(seen.first),
          wholeMs: at(seen.whole),
          longestMs: longest(t0),
          longestAfterFirstMs: seen.first < 0 ? NaN : longest(seen.first),
          beats: store().beats.length,
          error,
        })
      }, 300)
    }
    const deadline = performance.now() + timeoutMs
    // Frames are when the screen can change; the timer covers a window that shows none.
    const frame = () => {
      if (check(performance.now())) return finish(null)
      if (performance.now() > deadline) return finish('timed out')
      requestAnimationFrame(frame)
    }
    requestAnimationFrame(frame)
    const poll = setInterval(() => {
      if (seen.whole >= 0 || performance.now() > deadline) clearInterval(poll)
      else check(performance.now())
    }, 16)
    ;(document.querySelector(`.cover[data-id="${id}"]`) as HTMLElement).click()
  })
}

function container(): HTMLElement {
  document.getElementById('bench-score')?.remove()
  const el = document.createElement('div')
  el.id = 'bench-score'
  el.style.cssText = 'position:fixed;left:0;top:0;width:1200px;height:800px;overflow:auto;background:#fff;z-index:9999'
  document.body.appendChild(el)
  return el
}

export interface Bare {
  openMs: number
  longestMs: number
}

/** The renderer alone: unzip, load, render, show the cursor; one block of the page, as it draws. */
export async function bare(binary: string): Promise<Bare> {
  observeLongTasks()
  const t0 = performance.now()
  let xml = binary
  if (isZipText(binary)) {
    const zip = await JSZip.loadAsync(binaryStringToBytes(binary))
    const path = new DOMParser()
      .parseFromString(await zip.file('META-INF/container.xml')!.async('string'), 'application/xml')
      .getElementsByTagName('rootfile')[0]
      .getAttribute('full-path')!
    xml = await zip.file(path)!.async('string')
  }
  const osmd = new OpenSheetMusicDisplay(container(), { autoResize: false, backend: 'svg', drawTitle: true, drawComposer: true })
  await osmd.load(xml)
  osmd.render()
  osmd.cursor.show()
  const openMs = performance.now() - t0
  await new Promise((r) => setTimeout(r, 300))
  document.getElementById('bench-score')?.remove()
  return { openMs, longestMs: longest(t0) }
}
