// Audio latency in the real program. Prints the audio context's baseLatency and
// outputLatency, then, over 500 notes per soundbank, the delay from the moment the midi
// store calls its note-on listeners to the scheduled start of the sound (the page clock at
// the engine's start call, plus how far ahead of the context's present it was scheduled),
// with p50, p99 and maximum, and the largest look-ahead seen. Notes enter through the midi
// store's noteOn, the one road every note source takes.
// Target: p99 under 3 ms, and no look-ahead (scheduled at or before the context's present).
//
//   npx vitest run --config bench/audio-latency/vitest.config.ts
// NOTEWARDEN_BIN names the program (default build/test/src/app/notewarden).
import { expect, it } from 'vitest'
import { launchApp } from '../../tests/e2e/harness'
import { reloadWithProbe } from '../../tests/e2e/audio-kit'

const NOTES = 500

const percentile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]
const fmt = (ms: number) => `${ms.toFixed(3)} ms`

it('audio latency: note-on listener to scheduled sound start', async () => {
  const run = await launchApp()
  try {
    await reloadWithProbe(run.page)
    // Let start-up finish: the grand piano loads and decodes its 30 recordings.
    await run.page.waitForFunction(() => (window as any).__audioProbe.decoded >= 30, { timeout: 30_000 })
    await new Promise((r) => setTimeout(r, 1000))

    const latency = await run.page.evaluate(() => {
      const ctx: AudioContext = (window as any).__audioProbe.contexts[0]
      return { base: ctx.baseLatency, output: (ctx as any).outputLatency, sampleRate: ctx.sampleRate, state: ctx.state }
    })
    console.log(
      `audio context: state ${latency.state}, ${latency.sampleRate} Hz, baseLatency ${
        latency.base === undefined ? 'not reported' : fmt(latency.base * 1000)
      }, outputLatency ${latency.output === undefined ? 'not reported' : fmt(latency.output * 1000)}`,
    )

    for (const bank of ['grand-piano', 'synth', 'organ']) {
      const r = await run.page.evaluate(
        async (bank, count) => {
          const app = (document.querySelector('#app') as any).__vue_app__
          const stores = app.config.globalProperties.$pinia._s
          stores.get('audio').soundbankId = bank
          await new Promise((res) => setTimeout(res, 300))
          const midi = stores.get('midi')
          const p = (window as any).__audioProbe
          const delays: number[] = []
          const ahead: number[] = []
          const list = bank === 'grand-piano' ? p.started : p.oscStarted
          for (let i = 0; i < count + 20; i++) {
            const note = 48 + (i % 36)
            const from = list.length
            const t0 = performance.now()
            midi.noteOn(note, 90)
            const rec = list[from]
            midi.noteOff(note)
            if (rec && i >= 20) {
              const lead = (rec.at - rec.now) * 1000
              delays.push(rec.perf + Math.max(0, lead) - t0)
              ahead.push(lead)
            }
            await new Promise((res) => setTimeout(res, 8))
          }
          return { delays, ahead }
        },
        bank,
        NOTES,
      )
      expect(r.delays.length).toBe(NOTES)
      const sorted = [...r.delays].sort((a, b) => a - b)
      console.log(
        `${bank.padEnd(12)} ${NOTES} notes: p50 ${fmt(percentile(sorted, 50))}, p99 ${fmt(percentile(sorted, 99))}, max ${fmt(
          sorted[sorted.length - 1],
        )}; largest look-ahead ${fmt(Math.max(...r.ahead))}`,
      )
    }
  } finally {
    await run.stop()
  }
})
