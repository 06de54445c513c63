import { createPinia, setActivePinia } from 'pinia'
import { mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { useMidiStore } from '@/midi/midi-store'
import { useComboStore } from '@/training/combo-store'
import { useGameScreen, type GameEngine } from './use-game-screen'

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
})

function mountScreen(engine: GameEngine) {
  const wrapper = mount(
    defineComponent({
      setup() {
        useGameScreen('blitz', () => engine)
        return () => h('div')
      },
    }),
  )
  return wrapper
}

describe('useGameScreen', () => {
  it.each([
    ['a game that listens to releases', true],
    ['a game that does not', false],
  ])('routes the notes to %s while mounted, then detaches and tears down', (_, withNoteOff) => {
    const engine = {
      noteOn: vi.fn(),
      dispose: vi.fn(),
      ...(withNoteOff ? { noteOff: vi.fn() } : {}),
    }
    const wrapper = mountScreen(engine)
    const midi = useMidiStore()
    const stop = vi.spyOn(useComboStore(), 'stop')

    midi.noteOn(60, 70)
    midi.noteOff(60)
    expect(engine.noteOn).toHaveBeenCalledWith(60, 70)
    if (engine.noteOff) expect(engine.noteOff).toHaveBeenCalledWith(60)

    wrapper.unmount()
    expect(engine.dispose).toHaveBeenCalledTimes(1)
    expect(stop).toHaveBeenCalled()
    midi.noteOn(62, 70)
    midi.noteOff(62)
    expect(engine.noteOn).toHaveBeenCalledTimes(1)
    if (engine.noteOff) expect(engine.noteOff).toHaveBeenCalledTimes(1)
  })
})
