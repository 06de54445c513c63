import { afterEach, describe, expect, it, vi } from 'vitest'
import { closestSample, createPianoSampler, noteNameToMidi, releaseShape } from './piano-sampler'
import { PIANO_RELEASE_S, PIANO_SAMPLES } from './soundbanks'

// Only what the sampler touches: buffer sources and gains that record what is asked of them.
class Param {
  calls: unknown[][] = []
  value = 1
  constructor(private readonly name: string) {}
  setValueAtTime(...a: unknown[]) { this.calls.push([this.name + '.set', ...a]) }
  setTargetAtTime(...a: unknown[]) { this.calls.push([this.name + '.target', ...a]) }
  linearRampToValueAtTime(...a: unknown[]) { this.calls.push([this.name + '.linear', ...a]) }
  cancelScheduledValues(...a: unknown[]) { this.calls.push([this.name + '.cancel', ...a]) }
}
class Node {
  outputs: unknown[] = []
  connect(d: unknown) { this.outputs.push(d); return d }
  disconnect() { this.outputs = [] }
}
class Source extends Node {
  buffer: { duration: number; note: number } | null = null
  playbackRate = new Param('rate')
  started: number | null = null
  stopped: number | null = null
  onended: (() => void) | null = null
  start(t: number) { this.started = t }
  stop(t = 0) { this.stopped = t }
}
class Gain extends Node {
  gain = new Param('gain')
}
function fakeContext() {
  const sources: Source[] = []
  const gains: Gain[] = []
  const ctx = {
    createBufferSource: () => { const s = new Source(); sources.push(s); return s },
    createGain: () => { const g = new Gain(); gains.push(g); return g },
    decodeAudioData: async (data: { note: number }) => ({ duration: 10, note: data.note }),
  }
  return { ctx, sources, gains }
}

afterEach(() => vi.unstubAllGlobals())

async function loadedSampler(files = PIANO_SAMPLES as Record<string, string>) {
  vi.stubGlobal('fetch', async (url: string) => {
    const name = Object.entries(files).find(([, f]) => url.endsWith(f))![0]
    return { ok: true, arrayBuffer: async () => ({ note: noteNameToMidi(name) }) }
  })
  const f = fakeContext()
  const dest = new Node()
  const onload = vi.fn()
  const onerror = vi.fn()
  const sampler = createPianoSampler({
    ctx: f.ctx as unknown as BaseAudioContext,
    dest: dest as unknown as AudioNode,
    urls: files,
    baseUrl: '/audio/salamander/',
    release: PIANO_RELEASE_S,
    onload,
    onerror,
  })
  await vi.waitFor(() => expect(onload).toHaveBeenCalledTimes(1))
  expect(onerror).not.toHaveBeenCalled()
  return { ...f, sampler, dest }
}

describe('piano sampler', () => {
  it.each([
    [21, 21, 0], // A0 itself
    [22, 21, 1],
    [23, 24, -1], // nearer to C1 above
    [60, 60, 0],
    [19, 21, -2], // below the lowest recording: A0 pitched down
    [110, 108, 2], // above the highest: C8 pitched up
  ])('note %i plays the recording of %i re-pitched by %i semitones', (note, sample, semitones) => {
    const all = new Set(Object.keys(PIANO_SAMPLES).map((n) => noteNameToMidi(n)!))
    expect(closestSample(note, all)).toEqual({ sample, semitones })
  })

  it('takes the recording above at equal distance', () => {
    expect(closestSample(60, new Set([58, 62]))).toEqual({ sample: 62, semitones: -2 })
    expect(closestSample(60, new Set())).toBeNull()
  })

  it('starts each note at once at its gain and rate, stacks repeats, and one release fades them all to 0', async () => {
    const { sampler, sources, gains } = await loadedSampler()
    sampler.attack(61, 5, 1)
    sampler.attack(61, 5.5, 0.5)
    const voices = sources.map((s, i) => ({ s, g: gains[i + 1] })) // gains[0] is the shared output
    expect(voices.map(({ s }) => [s.started, s.buffer!.note])).toEqual([[5, 60], [5.5, 60]])
    expect(voices[0].s.playbackRate.value).toBeCloseTo(Math.pow(2, 1 / 12), 9)
    expect(voices.map(({ g }) => g.gain.calls)).toEqual([[['gain.set', 1, 5]], [['gain.set', 0.5, 5.5]]])

    sampler.release(61, 6)
    const { timeConstant, holdAt } = releaseShape(PIANO_RELEASE_S)
    expect(voices[1].g.gain.calls.slice(1)).toEqual([
      ['gain.cancel', 6],
      ['gain.set', 0.5, 6],
      ['gain.target', 0, 6, timeConstant],
      ['gain.set', 0.5 * Math.exp(-holdAt / timeConstant), 6 + holdAt],
      ['gain.linear', 0, 6 + PIANO_RELEASE_S],
    ])
    expect(voices.map(({ s }) => s.stopped)).toEqual([6 + 3 * PIANO_RELEASE_S, 6 + 3 * PIANO_RELEASE_S])
    // Nothing left to release.
    sampler.release(61, 7)
    expect(voices[0].g.gain.calls).toHaveLength(6)
  })

  it('dispose cuts every voice off the output at once', async () => {
    const { sampler, sources, gains, dest } = await loadedSampler()
    expect(gains[0].outputs).toEqual([dest])
    sampler.attack(60, 1, 1)
    sampler.dispose()
    expect(gains[0].outputs).toEqual([])
    expect(sources[0].stopped).toBe(0)
    sampler.attack(60, 2, 1)
    expect(sources).toHaveLength(1)
  })

  it('reports a recording that will not load, once', async () => {
    vi.stubGlobal('fetch', async () => ({ ok: false }))
    const onerror = vi.fn()
    const onload = vi.fn()
    const f = fakeContext()
    createPianoSampler({
      ctx: f.ctx as unknown as BaseAudioContext,
      dest: new Node() as unknown as AudioNode,
      urls: PIANO_SAMPLES as Record<string, string>,
      baseUrl: '/audio/salamander/',
      release: PIANO_RELEASE_S,
      onload,
      onerror,
    })
    await vi.waitFor(() => expect(onerror).toHaveBeenCalledTimes(1))
    await new Promise((r) => setTimeout(r, 10))
    expect(onerror).toHaveBeenCalledTimes(1)
    expect(onload).not.toHaveBeenCalled()
  })
})
