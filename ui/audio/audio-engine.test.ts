import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { clearDirtyMarksForTesting, dirtyMarksForTesting } from '@/data/change-stamps'
import { useMidiStore } from '@/midi/midi-store'
import {
  AudioEngine,
  GrandPianoBank,
  OrganBank,
  SOUNDBANKS,
  SOUNDBANK_INFO,
  SynthPianoBank,
  acquireAudio,
  makeSoftClipCurve,
  setAudioEngineForTesting,
  useAudio,
  useAudioStore,
  useNotePlayer,
} from './audio-engine'
import { FakeAudioContext, FakeShaper, asAudio, type FakeGain } from './fake-audio.testing'

vi.mock('./piano-sampler', () => ({
  bindToneContext: vi.fn(),
  createPianoSampler: vi.fn(() => ({ attack: vi.fn(), release: vi.fn(), dispose: vi.fn() })),
}))

/** What a wave shaper does with its curve: linear interpolation over −1..1, clamped. */
function shape(curve: Float32Array, x: number): number {
  const n = curve.length
  const pos = ((Math.min(1, Math.max(-1, x)) + 1) / 2) * (n - 1)
  const i = Math.min(n - 2, Math.floor(pos))
  return curve[i] + (curve[i + 1] - curve[i]) * (pos - i)
}

describe('makeSoftClipCurve', () => {
  const curve = makeSoftClipCurve()
  it('spans −1..1 in 4096 points, bending only beyond the knee', () => {
    expect(curve).toBeInstanceOf(Float32Array)
    expect(curve.length).toBe(4096)
    expect(curve[0]).toBeCloseTo(-0.9642391, 6)
    expect(curve[4095]).toBeCloseTo(0.9642391, 6)
    expect(curve[2047]).toBeCloseTo(-1 / 4095, 9)
    expect(curve[2048]).toBeCloseTo(1 / 4095, 9)
    const beyond = Array.from(curve.keys()).filter((i) => Math.abs((2 * i) / 4095 - 1) > 0.85)
    expect(beyond.length).toBe(616)
  })
  it.each([
    [2.0, 0.9642391],
    [-2.0, -0.9642391],
    [0.5, 0.5],
    [-0.5, -0.5],
    [0.9, 0.8982],
    [0.85, 0.85],
  ])('input %f comes out at about %f', (x, y) => {
    expect(shape(curve, x)).toBeCloseTo(y, 3)
  })
  it('is monotonic and never exceeds the end value', () => {
    for (let i = 1; i < curve.length; i++) expect(curve[i]).toBeGreaterThan(curve[i - 1])
    expect(Math.max(...curve)).toBeLessThanOrEqual(0.9642392)
  })
})

describe('audio store', () => {
  beforeEach(() => {
    localStorage.clear()
    clearDirtyMarksForTesting()
    setActivePinia(createPinia())
  })

  it.each([
    [null, 0.8],
    ['', 0.8],
    ['abc', 0.8],
    ['2', 1],
    ['-0.2', 0],
    ['0.35', 0.35],
    ['0.5 loud', 0.5],
    ['Infinity', 0.8],
  ])('stored volume %j loads as %f', (text, volume) => {
    if (text !== null) localStorage.setItem('notewarden:volume', text)
    expect(useAudioStore().volume).toBe(volume)
  })

  it.each([
    [null, 'grand-piano'],
    ['', 'grand-piano'],
    ['harp', 'grand-piano'],
    ['organ', 'organ'],
    ['electric-piano', 'electric-piano'],
  ])('stored soundbank %j loads as %s', (text, id) => {
    if (text !== null) localStorage.setItem('notewarden:soundbank', text)
    expect(useAudioStore().soundbankId).toBe(id)
  })

  it('writes nothing back on load', async () => {
    localStorage.setItem('notewarden:volume', 'abc')
    useAudioStore()
    await nextTick()
    expect(localStorage.getItem('notewarden:volume')).toBe('abc')
    expect(localStorage.getItem('notewarden:soundbank')).toBeNull()
    expect(dirtyMarksForTesting()).toEqual([])
  })

  it('keeps each change and marks "audio" once per synchronous run', async () => {
    const store = useAudioStore()
    store.volume = 0.5
    store.soundbankId = 'bell'
    await nextTick()
    expect(localStorage.getItem('notewarden:volume')).toBe('0.5')
    expect(localStorage.getItem('notewarden:soundbank')).toBe('bell')
    expect(dirtyMarksForTesting()).toEqual(['audio'])
    store.volume = 0.8
    await nextTick()
    expect(localStorage.getItem('notewarden:volume')).toBe('0.8')
    expect(dirtyMarksForTesting()).toEqual(['audio', 'audio'])
  })

  it('turns an unknown id (as sync may bring) into the grand piano', async () => {
    const store = useAudioStore()
    store.soundbankId = 'organ'
    await nextTick()
    store.soundbankId = 'harp'
    expect(store.soundbankId).toBe('grand-piano')
    await nextTick()
    expect(localStorage.getItem('notewarden:soundbank')).toBe('grand-piano')
  })
})

describe('AudioEngine', () => {
  let ctx: FakeAudioContext
  let made: number
  let engine: AudioEngine

  beforeEach(() => {
    setActivePinia(createPinia())
    made = 0
    engine = new AudioEngine(() => {
      made++
      ctx = new FakeAudioContext()
      return asAudio(ctx)
    })
  })

  afterEach(() => setAudioEngineForTesting(null))

  it('makes no context until first needed, then one graph: master → soft clip → output', () => {
    expect(engine.ctx).toBeNull()
    expect(engine.soundbank).toBeInstanceOf(GrandPianoBank)
    expect(engine.volume).toBe(0.8)
    const { dest } = engine.getContext()
    engine.getContext()
    expect(made).toBe(1)
    const master = dest as unknown as FakeGain
    const shaper = master.outputs[0] as FakeShaper
    expect(master.gain.value).toBe(0.8)
    expect(shaper).toBeInstanceOf(FakeShaper)
    expect(shaper.oversample).toBe('none')
    expect(shaper.curve?.length).toBe(4096)
    expect(shaper.outputs).toEqual([ctx.destination])
  })

  it('asks a context that is not running to resume, every time, without failing when refused', async () => {
    engine.unlock()
    ctx.state = 'suspended'
    ctx.refuseResume = true
    engine.unlock()
    engine.noteOn(60, 100)
    await Promise.resolve()
    expect(ctx.resumeCalls).toBe(3)
    ctx.refuseResume = false
    ctx.state = 'running'
    engine.unlock()
    expect(ctx.resumeCalls).toBe(3)
  })

  it('clamps the volume, remembers it before the context, and sets the gain at once after', () => {
    engine.setVolume(1.5)
    expect(engine.volume).toBe(1)
    engine.setVolume(-0.2)
    expect(engine.volume).toBe(0)
    engine.setVolume(0.35)
    const master = engine.getContext().dest as unknown as FakeGain
    expect(master.gain.value).toBe(0.35)
    engine.setVolume(0)
    expect(master.gain.value).toBe(0)
    engine.setVolume(Number.NaN)
    expect(master.gain.value).toBe(0)
  })

  it.each([
    ['no context yet', undefined, undefined, false, 0],
    ['output latency reported', 0.02, 0.01, true, 20],
    ['only base latency', undefined, 0.01, true, 10],
    ['output latency of 0', 0, 0.01, true, 0],
    ['neither', undefined, undefined, true, 0],
  ])('outputLatencyMs: %s', (_name, out, base, withContext, expected) => {
    if (withContext) {
      engine.getContext()
      ctx.outputLatency = out
      ctx.baseLatency = base
    }
    expect(engine.outputLatencyMs()).toBeCloseTo(expected, 9)
  })

  it('routes notes to the current bank; a note-off before any context does nothing', () => {
    engine.noteOff(60)
    expect(engine.ctx).toBeNull()
    engine.setSoundbank('organ')
    engine.noteOn(60, 127)
    expect(made).toBe(1)
    const bank = engine.soundbank as OrganBank
    expect(bank.active.has(60)).toBe(true)
    engine.noteOff(60)
    expect(bank.active.size).toBe(0)
  })

  it('setSoundbank disposes the old bank and always makes a fresh one; unknown ids give the grand piano', () => {
    engine.setSoundbank('synth')
    const first = engine.soundbank
    engine.noteOn(60, 100)
    engine.setSoundbank('synth')
    expect(engine.soundbank).not.toBe(first)
    expect((first as SynthPianoBank).active.size).toBe(0)
    engine.setSoundbank('harp')
    expect(engine.soundbank.id).toBe('grand-piano')
  })

  it('a fresh grand piano starts loading at once when a context exists, and not before', () => {
    engine.setSoundbank('grand-piano')
    expect((engine.soundbank as GrandPianoBank).loading).toBe(false)
    engine.prewarm()
    const first = engine.soundbank as GrandPianoBank
    expect(first.loading).toBe(true)
    engine.setSoundbank('grand-piano')
    expect(first.loading).toBe(false)
    expect((engine.soundbank as GrandPianoBank).loading).toBe(true)
  })

  it('a note-off that reaches the new bank after a switch is ignored', () => {
    engine.setSoundbank('organ')
    engine.noteOn(60, 100)
    engine.setSoundbank('synth')
    expect(() => engine.noteOff(60)).not.toThrow()
    expect((engine.soundbank as SynthPianoBank).active.size).toBe(0)
  })

  it('dispose closes the context; the next use builds everything anew', () => {
    engine.setSoundbank('organ')
    const bank = engine.soundbank
    const before = engine.getContext()
    const old = ctx
    engine.dispose()
    expect(old.state).toBe('closed')
    expect(engine.ctx).toBeNull()
    const after = engine.getContext()
    expect(made).toBe(2)
    expect(after.dest).not.toBe(before.dest)
    // the disposed bank is not played again: a fresh one of its kind takes its place
    expect(engine.soundbank).not.toBe(bank)
    engine.noteOn(60, 100)
    expect((engine.soundbank as OrganBank).active.has(60)).toBe(true)
  })

  it('acquireAudio and useNotePlayer hand out the shared output and play on the bank of the moment', () => {
    setAudioEngineForTesting(engine)
    const player = useNotePlayer()
    expect(engine.ctx).not.toBeNull()
    engine.getContext()
    ctx.outputLatency = 0.015
    const out = acquireAudio()
    expect(out.dest).toBe(engine.master)
    expect(out.outputLatencyMs).toBeCloseTo(15, 9)
    engine.setSoundbank('bell')
    player.noteOn(72, 90)
    expect((engine.soundbank as SynthPianoBank).active.has(72)).toBe(true)
  })

  it('useAudio sounds the notes the midi store reports while mounted, and stops after unmount', () => {
    setAudioEngineForTesting(engine)
    engine.setSoundbank('organ')
    let api: ReturnType<typeof useAudio> | undefined
    const wrapper = mount(
      defineComponent({
        setup() {
          api = useAudio()
          return () => h('div')
        },
      }),
    )
    const midi = useMidiStore()
    midi.noteOn(64, 80)
    const bank = engine.soundbank as OrganBank
    expect(bank.active.has(64)).toBe(true)
    midi.noteOff(64)
    expect(bank.active.has(64)).toBe(false)
    api!.setVolume(0.25)
    expect(engine.volume).toBe(0.25)
    wrapper.unmount()
    midi.noteOn(65, 80)
    expect(bank.active.size).toBe(0)
  })

  it('lists five banks in one order, each info entry naming its bank', () => {
    expect(Object.keys(SOUNDBANKS)).toEqual(['grand-piano', 'synth', 'electric-piano', 'organ', 'bell'])
    expect(Object.keys(SOUNDBANK_INFO)).toEqual(Object.keys(SOUNDBANKS))
    for (const [id, make] of Object.entries(SOUNDBANKS)) {
      const bank = make()
      expect(bank.id).toBe(id)
      expect(bank.name).toBe(SOUNDBANK_INFO[id as keyof typeof SOUNDBANK_INFO].name)
    }
  })
})
