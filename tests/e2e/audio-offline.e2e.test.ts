// The engine's sound itself, rendered offline in the real web view: our modules, Chromium's
// audio graph. Also that every piano recording in the program's assets loads and decodes.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, type AppRun } from './harness'
import { installAudioBundle } from './audio-kit'

let run: AppRun

beforeAll(async () => {
  run = await launchApp()
  await installAudioBundle(run.page)
})

afterAll(async () => {
  await run?.stop()
})

const END = 0.85 + 0.15 * Math.tanh(1)

function softClip(x: number): number {
  const c = Math.max(-1, Math.min(1, x))
  return Math.abs(c) <= 0.85 ? c : Math.sign(c) * (0.85 + 0.15 * Math.tanh((Math.abs(c) - 0.85) / 0.15))
}

describe('offline renders through the engine', () => {
  it('soft-clips the master bus along the curve', async () => {
    const r = await run.page.evaluate(async () => {
      const { AudioEngine } = (window as any).__nwAudio
      const sr = 48000
      const levels = [2.0, -2.0, 0.5, 0.9, -0.9, 0.85, 1.0]
      const seg = 512
      const rampLen = 8192
      const n = levels.length * seg + rampLen
      const ctx = new OfflineAudioContext(1, n, sr)
      const engine = new AudioEngine(() => ctx)
      engine.setVolume(1)
      const { dest } = engine.getContext()
      const input = ctx.createBuffer(1, n, sr)
      const x = input.getChannelData(0)
      levels.forEach((v, i) => x.fill(v, i * seg, (i + 1) * seg))
      for (let i = 0; i < rampLen; i++) x[levels.length * seg + i] = -2 + (4 * i) / (rampLen - 1)
      const src = ctx.createBufferSource()
      src.buffer = input
      src.connect(dest)
      src.start(0)
      const y = (await ctx.startRendering()).getChannelData(0)
      return {
        steady: levels.map((_, i) => y[i * seg + seg / 2]),
        ramp: Array.from({ length: 257 }, (_, k) => {
          const i = levels.length * seg + k * 32
          return [x[i], y[i]]
        }),
        max: y.reduce((m, v) => Math.max(m, Math.abs(v)), 0),
      }
    })
    expect(r.steady[0]).toBeCloseTo(END, 5)
    expect(r.steady[1]).toBeCloseTo(-END, 5)
    expect(r.steady[2]).toBeCloseTo(0.5, 5)
    expect(r.steady[3]).toBeCloseTo(0.8982, 4)
    expect(r.steady[4]).toBeCloseTo(-0.8982, 4)
    expect(r.steady[5]).toBeCloseTo(0.85, 4)
    expect(r.steady[6]).toBeCloseTo(END, 5)
    for (const [x, y] of r.ramp) expect(Math.abs(y - softClip(x))).toBeLessThan(1e-3)
    expect(r.max).toBeLessThanOrEqual(END + 1e-6)
  })

  it('holds an organ note at full level for a minute and silences it within 0.03 s of its note-off', async () => {
    const r = await run.page.evaluate(async () => {
      const { AudioEngine } = (window as any).__nwAudio
      const sr = 16000
      const ctx = new OfflineAudioContext(1, sr * 61, sr)
      const engine = new AudioEngine(() => ctx)
      engine.setVolume(1)
      engine.setSoundbank('organ')
      engine.noteOn(60, 64)
      void ctx.suspend(60).then(() => {
        engine.noteOff(60)
        void ctx.resume()
      })
      const y = (await ctx.startRendering()).getChannelData(0)
      const rms = (from: number, to: number) => {
        let s = 0
        for (let i = Math.round(from * sr); i < Math.round(to * sr); i++) s += y[i] * y[i]
        return Math.sqrt(s / ((to - from) * sr))
      }
      const peak = (from: number, to: number) => {
        let m = 0
        for (let i = Math.round(from * sr); i < Math.round(to * sr); i++) m = Math.max(m, Math.abs(y[i]))
        return m
      }
      const windows: number[] = []
      for (let t = 1; t < 60; t += 1) windows.push(rms(t, t + 1))
      return { windows, tail: peak(60.015, 60.03), after: peak(60.031, 61) }
    })
    const [first] = r.windows
    expect(first).toBeGreaterThan(0.1)
    for (const w of r.windows) expect(Math.abs(w - first) / first).toBeLessThan(0.02)
    expect(r.tail).toBeLessThan(0.002)
    expect(r.after).toBe(0)
  })

  // The metronome schedules from page timers a little ahead of the audio clock, so the
  // offline render is held every 50 ms of audio time long enough for a scheduler tick.
  async function renderClicks(bpm: number, volume: number, seconds: number) {
    return run.page.evaluate(
      async (bpm, volume, seconds) => {
        const { AudioEngine, Metronome } = (window as any).__nwAudio
        const sr = 48000
        const ctx = new OfflineAudioContext(1, Math.round(sr * seconds), sr)
        const engine = new AudioEngine(() => ctx)
        engine.setVolume(volume)
        const metronome = new Metronome(() => ({ ...engine.acquire(), outputLatencyMs: 0 }))
        for (let t = 0.05; t < seconds; t += 0.05) {
          const at = (Math.round((t * sr) / 128) * 128) / sr
          void ctx.suspend(at).then(() => setTimeout(() => void ctx.resume(), 40))
        }
        metronome.start({ bpm, countInBeats: 2, runLengthMs: (seconds - 1.5) * 1000 })
        if (volume === 0) engine.setSoundbank('synth')
        if (volume === 0) engine.noteOn(69, 127)
        const y = (await ctx.startRendering()).getChannelData(0)
        metronome.stop()
        const onsets: number[] = []
        let last = -1
        let max = 0
        for (let i = 0; i < y.length; i++) {
          const a = Math.abs(y[i])
          max = Math.max(max, a)
          if (a > 0.01 && (last < 0 || i - last > sr * 0.1)) onsets.push(i / sr)
          if (a > 0.01) last = i
        }
        return { onsets, max }
      },
      bpm,
      volume,
      seconds,
    )
  }

  it.each([60, 120])('puts the clicks on the beat within 1 ms at %i bpm', async (bpm) => {
    const seconds = 4
    const { onsets } = await renderClicks(bpm, 1, seconds)
    const beat = 60 / bpm
    const runStart = 0.2 + 2 * beat
    const end = runStart + (seconds - 1.5) + beat / 2
    const expected: number[] = []
    for (let t = 0.2; t < end && t < seconds - 0.05; t += beat) expected.push(t)
    expect(onsets.length).toBe(expected.length)
    onsets.forEach((t, i) => expect(Math.abs(t - expected[i])).toBeLessThan(0.001))
  })

  it('is silent at volume 0: clicks and notes alike', async () => {
    const { onsets, max } = await renderClicks(120, 0, 2)
    expect(onsets).toEqual([])
    expect(max).toBe(0)
  })
})

describe('the grand piano, rendered offline', () => {
  // One pass: a note at full velocity, the same note struck again at 0.5 s (the voices
  // stack), one note-off at 1.0 s; and a second pass at velocity 64 alone.
  it('stacks repeated notes, ends them all with one note-off within its 1.4 s release, and scales by velocity', async () => {
    const r = await run.page.evaluate(async () => {
      const { GrandPianoBank } = (window as any).__nwAudio
      const sr = 44100
      const render = async (script: (bank: any, ctx: OfflineAudioContext) => void) => {
        const ctx = new OfflineAudioContext(1, sr * 3, sr)
        const bank = new GrandPianoBank()
        bank.prewarm(ctx, ctx.destination)
        const deadline = performance.now() + 20_000
        while (!bank.loaded && performance.now() < deadline) await new Promise((res) => setTimeout(res, 50))
        if (!bank.loaded) throw new Error('the piano did not load')
        script(bank, ctx)
        const y = (await ctx.startRendering()).getChannelData(0)
        bank.dispose()
        const rms = (from: number, to: number) => {
          let s = 0
          for (let i = Math.round(from * sr); i < Math.round(to * sr); i++) s += y[i] * y[i]
          return Math.sqrt(s / ((to - from) * sr))
        }
        const peak = (from: number, to: number) => {
          let m = 0
          for (let i = Math.round(from * sr); i < Math.round(to * sr); i++) m = Math.max(m, Math.abs(y[i]))
          return m
        }
        return { one: rms(0.3, 0.45), two: rms(0.55, 0.7), fading: rms(1.8, 1.95), afterRelease: peak(2.41, 3), attack: peak(0, 0.05) }
      }
      const full = await render((bank, ctx) => {
        bank.noteOn(60, 127, ctx, ctx.destination)
        void ctx.suspend(0.5).then(() => {
          bank.noteOn(60, 127, ctx, ctx.destination)
          void ctx.resume()
        })
        void ctx.suspend(1.0).then(() => {
          bank.noteOff(60, ctx)
          void ctx.resume()
        })
      })
      const soft = await render((bank, ctx) => bank.noteOn(60, 64, ctx, ctx.destination))
      return { full, soft }
    })
    expect(r.full.attack).toBeGreaterThan(0.05) // loud within its first 50 ms: no attack ramp
    expect(r.full.two).toBeGreaterThan(r.full.one * 1.2) // two voices sound together
    expect(r.full.fading).toBeGreaterThan(0)
    expect(r.full.fading).toBeLessThan(r.full.two)
    expect(r.full.afterRelease).toBe(0) // one note-off ended both voices
    expect(r.soft.one / r.full.one).toBeCloseTo(64 / 127, 2)
  })
})

describe('the grand piano recordings', () => {
  it('all 30 load from the embedded assets and decode in this web view', async () => {
    const r = await run.page.evaluate(async () => {
      const { PIANO_SAMPLES, SAMPLE_BASE_URL } = (window as any).__nwAudio
      const ctx = new OfflineAudioContext(1, 1, 44100)
      const files = Object.values(PIANO_SAMPLES) as string[]
      const decoded = await Promise.all(
        files.map(async (file) => {
          try {
            const res = await fetch(SAMPLE_BASE_URL + file)
            const type = res.headers.get('content-type')
            const buf = await ctx.decodeAudioData(await res.arrayBuffer())
            return { file, ok: res.ok, type, seconds: buf.duration }
          } catch (e) {
            return { file, ok: false, type: null, seconds: 0, error: String(e) }
          }
        }),
      )
      const licence = await fetch(SAMPLE_BASE_URL + 'LICENSE.txt').then((res) => res.text())
      return { decoded, licence }
    })
    expect(r.decoded).toHaveLength(30)
    for (const d of r.decoded) {
      expect(d, JSON.stringify(d)).toMatchObject({ ok: true, type: 'audio/mpeg' })
      expect(d.seconds, d.file).toBeGreaterThan(1)
    }
    expect(r.licence).toContain('Creative Commons Attribution 3.0')
  })
})
