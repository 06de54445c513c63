import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { reactive } from 'vue'
import GradedReadingConfig from './GradedReadingConfig.vue'

describe('GradedReadingConfig', () => {
  it('lists the grades in order, lights the chosen one and sets the record in place on click', async () => {
    const config = reactive({ displayMode: 'g1' })
    const wrapper = mount(GradedReadingConfig, { props: { config } })
    const buttons = wrapper.findAll('button')
    expect(buttons.map((b) => b.text())).toEqual([
      'Initial', 'Grade 1', 'Grade 2', 'Grade 3', 'Grade 4', 'Grade 5', 'Grade 6', 'Grade 7', 'Grade 8',
    ])
    expect(wrapper.findAll('button.on').map((b) => b.text())).toEqual(['Grade 1'])
    expect(wrapper.text()).toContain('Grade')
    expect(wrapper.find('.note').text()).toBe(
      'A practice guide based on common exam grades — keys, clefs and range widen with each grade.',
    )

    await buttons[4].trigger('click')
    expect(config.displayMode).toBe('g4')
    expect(wrapper.findAll('button.on').map((b) => b.text())).toEqual(['Grade 4'])
  })
})
