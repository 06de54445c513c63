// Stand-ins for the harmony-compass display and the configuration panels that are not
// in the notation module yet. Each edits only the display mode, in place, so a run can
// still be set up; they go once the real panels are there.
import { defineComponent, h, type PropType } from 'vue'
import type { HarmonyCompassExercise } from '@/training/contract'

export function pendingConfig(name: string, displayModes: ReadonlyArray<readonly [string, string]>) {
  return defineComponent({
    name,
    props: { config: { type: Object as PropType<{ displayMode?: string }>, required: true } },
    setup(props) {
      return () =>
        h('div', { class: 'pending-config' }, [
          h('span', { class: 'pending-label' }, 'Display'),
          h(
            'div',
            { class: 'pending-row' },
            displayModes.map(([value, label]) =>
              h(
                'button',
                {
                  type: 'button',
                  class: ['pending-btn', { on: props.config.displayMode === value }],
                  onClick: () => {
                    props.config.displayMode = value
                  },
                },
                label,
              ),
            ),
          ),
        ])
    },
  })
}

export const PendingHarmonyCompassDisplay = defineComponent({
  name: 'HarmonyCompassDisplay',
  props: { exercise: { type: Object as PropType<HarmonyCompassExercise>, required: true } },
  setup(props) {
    return () =>
      h('div', { class: 'pending-compass' }, [
        h('div', { class: 'pending-key' }, `${props.exercise.keyName} · ${props.exercise.fromRoman}`),
        h('div', { class: 'pending-instruction' }, props.exercise.label),
      ])
  },
})
