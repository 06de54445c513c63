import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useErrorStore } from '@/base/error-store'
import {
  BellBank,
  ElectricPianoBank,
  GrandPianoBank,
  OrganBank,
  PIANO_SAMPLES,
  SOUNDBANKS,
  SynthPianoBank,
  resetPianoFailureForTesting,
  type Soundbank,
} from './soundbanks'
import { FakeAudioContext, FakeGain, FakeOscillator, asAudio } from './fake-audio.testing'
import type { PianoSamplerOptions } from './piano-sampler'

const samplers = vi.hoisted(() => [] as Array<{ options: PianoSamplerOptions; attack: any; release: any; dispose: any }>)
vi.mock('./piano-sampler', () => ({
  bindToneContext: vi.fn(),
  createPianoSampler: vi.fn((options: PianoSamplerOptions) => {
    const s = { options, attack: vi.fn(), release: vi.fn(), dispose: vi.fn() }
    samplers.push(s)
    return s
  }),
}))

let ctx: FakeAudioContext
let dest: FakeGain

beforeEach(() => {
  ctx = new FakeAudioContext()
  ctx.currentTime = 10
  dest = ctx.createGain()
})

type SynthBank = Soundbank & { active: Map<number, { env: FakeGain }> }

function envOf(bank: { active: Map<number, { env: GainNode }> } | SynthBank, note: number): FakeGain {
  return bank.active.get(note)!.env as unknown as FakeGain
}

function play(bank: Soundbank, note: number, velocity = 127) {
  bank.noteOn(note, velocity, asAudio(ctx), dest as unknown as AudioNode)
}

describe('synthesised banks', () => {
  it.each([
    ['synth', 60, 4],
    ['synth', 84, 2.8],
    ['synth', 116, 1.2],
    ['synth', 127, 1.2],
    ['synth', 21, 5.95],
    ['electric-piano', 48, 2.8],
    ['electric-piano', 127, 0.825],
    ['bell', 36, 3.5],
    ['bell', 60, 2.54],
    ['bell', 114, 0.4],
  ] as const)('%s at note %i dies away at %f s and stops just after', (id, note, decay) => {
    const bank = SOUNDBANKS[id]() as SynthBank
    play(bank, note)
    const env = envOf(bank, note)
    expect(env.gain.valueAt(10 + decay)).toBeCloseTo(0.0001, 6)
    expect(env.gain.valueAt(10 + decay - 0.05)).toBeGreaterThan(0.0001)
    const started = ctx.oscillators().filter((o) => o.startTime === 10)
    expect(started.length).toBeGreaterThan(0)
    for (const o of started) expect(o.stopTime).toBeCloseTo(10 + decay + 0.05, 9)
  })

  it.each([
    ['synth', 0.025, 0.85],
    ['electric-piano', 0.003, 0.65],
    ['organ', 0.006, 0.6],
    ['bell', 0.001, 0.5],
  ] as const)('%s peaks at the velocity-scaled level', (id, attack, peak) => {
    const bank = SOUNDBANKS[id]() as SynthBank
    play(bank, 60, 127)
    play(bank, 62, 64)
    expect(envOf(bank, 60).gain.valueAt(10 + attack)).toBeCloseTo(peak, 6)
    expect(envOf(bank, 62).gain.valueAt(10 + attack)).toBeCloseTo((peak * 64) / 127, 6)
    expect(envOf(bank, 60).gain.valueAt(10)).toBe(0)
  })

  it('pitches every synthesised note at 440·2^((n−69)/12)', () => {
    play(new OrganBank(), 69)
    const fundamentals = ctx.oscillators().map((o) => o.frequency.value)
    expect(fundamentals).toContain(440)
    expect(fundamentals).toContain(220)
    expect(fundamentals).toContain(1320)
  })

  it('a repeated synth-piano note keeps one voice and fades the first out within 0.19 s', () => {
    const bank = new SynthPianoBank()
    play(bank, 60)
    const first = bank.active.get(60)!
    ctx.currentTime = 11
    play(bank, 60)
    expect(bank.active.size).toBe(1)
    expect(bank.active.get(60)).not.toBe(first)
    const env = first.env as unknown as FakeGain
    expect(env.gain.valueAt(11.18)).toBeCloseTo(0.0001, 6)
    expect((first.osc1 as unknown as FakeOscillator).stopTime).toBeCloseTo(11.19, 9)
    expect((first.osc2 as unknown as FakeOscillator).stopTime).toBeCloseTo(11.19, 9)
  })

  it('the electric piano modulates its carrier and itself, brighter when struck harder', () => {
    const bank = new ElectricPianoBank()
    play(bank, 69, 127)
    play(bank, 57, 1)
    const hard = bank.active.get(69)!
    const soft = bank.active.get(57)!
    const modGain = hard.modGain as unknown as FakeGain
    expect(modGain.outputs).toContain((hard.carrier as unknown as FakeOscillator).frequency)
    expect(modGain.outputs).toContain((hard.modOsc as unknown as FakeOscillator).frequency)
    expect(modGain.gain.valueAt(10) / 440).toBeCloseTo(4.5, 9)
    expect((soft.modGain as unknown as FakeGain).gain.valueAt(10) / 220).toBeCloseTo(2 + 2.5 / 127, 9)
    ctx.currentTime = 10.5
    bank.noteOff(69, asAudio(ctx))
    expect((hard.carrier as unknown as FakeOscillator).stopTime).toBeCloseTo(10.63, 9)
  })

  it('an organ note holds for a minute and falls silent within 0.03 s of its note-off', () => {
    const bank = new OrganBank()
    play(bank, 60)
    const env = envOf(bank, 60)
    const voice = bank.active.get(60)!
    expect(env.gain.valueAt(40)).toBeCloseTo(0.6, 9)
    ctx.currentTime = 70
    expect(env.gain.value).toBeCloseTo(0.6, 9)
    bank.noteOff(60, asAudio(ctx))
    expect(env.gain.valueAt(70.015)).toBeCloseTo(0.0001, 6)
    for (const o of voice.oscs as unknown as FakeOscillator[]) expect(o.stopTime).toBeCloseTo(70.03, 9)
    // the key click bypasses the envelope and ends by itself
    const click = ctx.oscillators().find((o) => o.type === 'square')!
    expect(click.stopTime).toBeCloseTo(10.025, 9)
  })

  it('switching away ends held organ notes; a synth-piano note rings on and ignores later note-offs', () => {
    const organ = new OrganBank()
    play(organ, 60)
    const env = envOf(organ, 60)
    ctx.currentTime = 12
    organ.dispose()
    expect(organ.active.size).toBe(0)
    expect(env.gain.valueAt(12.015)).toBeCloseTo(0.0001, 6)

    const synth = new SynthPianoBank()
    play(synth, 60)
    const voice = synth.active.get(60)!
    synth.dispose()
    synth.noteOff(60, asAudio(ctx))
    expect((voice.osc1 as unknown as FakeOscillator).stopTime).toBeCloseTo(12 + 4 + 0.05, 9)
  })

  it('ignores a note-off for a note it never started', () => {
    for (const make of [() => new SynthPianoBank(), () => new ElectricPianoBank(), () => new OrganBank(), () => new BellBank()]) {
      const bank = make()
      expect(() => bank.noteOff(61, asAudio(ctx))).not.toThrow()
      expect(ctx.oscillators().length).toBe(0)
    }
  })
})

describe('grand piano', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    samplers.length = 0
    resetPianoFailureForTesting()
    setActivePinia(createPinia())
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.restoreAllMocks()
  })

  async function loading(bank: GrandPianoBank) {
    bank.prewarm(asAudio(ctx), dest as unknown as AudioNode)
    await vi.dynamicImportSettled()
    return samplers[samplers.length - 1]
  }

  it('maps 30 recordings, one every three semitones from A0 to C8, sharps written as "s"', () => {
    const entries = Object.entries(PIANO_SAMPLES)
    expect(entries.length).toBe(30)
    expect(entries.slice(0, 6)).toEqual([
      ['A0', 'A0.mp3'],
      ['C1', 'C1.mp3'],
      ['D#1', 'Ds1.mp3'],
      ['F#1', 'Fs1.mp3'],
      ['A1', 'A1.mp3'],
      ['C2', 'C2.mp3'],
    ])
    expect(entries.slice(-2)).toEqual([
      ['A7', 'A7.mp3'],
      ['C8', 'C8.mp3'],
    ])
  })

  it('loads from the embedded folder with a 1.4 s release; silent while loading, then sounds and stacks', async () => {
    const bank = new GrandPianoBank()
    const s = await loading(bank)
    expect(s.options.baseUrl).toBe('/audio/salamander/')
    expect(s.options.release).toBe(1.4)
    expect(bank.loading).toBe(true)
    play(bank, 60, 127)
    bank.noteOff(60, asAudio(ctx))
    expect(s.attack).not.toHaveBeenCalled()
    expect(s.release).not.toHaveBeenCalled()

    s.options.onload()
    expect(bank.loaded).toBe(true)
    play(bank, 60, 127)
    play(bank, 60, 64)
    expect(s.attack.mock.calls).toEqual([
      [60, 10, 1],
      [60, 10, 64 / 127],
    ])
    bank.noteOff(60, asAudio(ctx))
    expect(s.release).toHaveBeenCalledTimes(1)
    expect(samplers.length).toBe(1)

    bank.dispose()
    expect(s.dispose).toHaveBeenCalled()
    expect(bank.loaded || bank.loading).toBe(false)
  })

  it('a first note-on starts the loading; that note itself is dropped', async () => {
    const bank = new GrandPianoBank()
    play(bank, 60)
    await vi.dynamicImportSettled()
    expect(samplers.length).toBe(1)
    expect(samplers[0].attack).not.toHaveBeenCalled()
  })

  it('reports a failed recording once with context "audio" and keeps retrying until it loads', async () => {
    const bank = new GrandPianoBank()
    const first = await loading(bank)
    first.options.onerror(new Error('could not load url: C4.mp3'))
    first.options.onerror(new Error('could not load url: A4.mp3'))
    expect(first.dispose).toHaveBeenCalled()
    const errors = useErrorStore().errors
    expect(errors.length).toBe(1)
    expect(errors[0].context).toBe('audio')
    expect(errors[0].message).toContain('C4.mp3')

    // Keys pressed meanwhile do not refetch ahead of the retry.
    play(bank, 60)
    await vi.dynamicImportSettled()
    expect(samplers.length).toBe(1)

    await vi.advanceTimersByTimeAsync(2000)
    expect(samplers.length).toBe(2)
    samplers[1].options.onerror(new Error('decode failed'))
    await vi.advanceTimersByTimeAsync(4000)
    expect(samplers.length).toBe(3)
    expect(useErrorStore().errors.length).toBe(1)

    samplers[2].options.onload()
    play(bank, 67, 127)
    expect(samplers[2].attack).toHaveBeenCalledWith(67, 10, 1)
  })

  it('dispose withdraws a pending retry', async () => {
    const bank = new GrandPianoBank()
    const s = await loading(bank)
    s.options.onerror(new Error('gone'))
    bank.dispose()
    await vi.advanceTimersByTimeAsync(60000)
    expect(samplers.length).toBe(1)
  })
})
