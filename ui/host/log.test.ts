import { afterEach, describe, expect, it } from 'vitest'
import { setHostForTesting } from './index'
import { callerLocation, error } from './log'

const STACK = [
  'Error',
  '    at error (notewarden://localhost/assets/log-ZH.js:1:210)',
  '    at forwardToLog (notewarden://localhost/assets/index-C3.js:3:15969)',
  '    at notewarden://localhost/assets/index-C3.js:3:16500',
].join('\n')

afterEach(() => setHostForTesting(null))

describe('callerLocation', () => {
  it.each([
    [STACK, 1, 'forwardToLog@notewarden://localhost/assets/index-C3.js:3:15969'],
    [STACK, 2, 'notewarden://localhost/assets/index-C3.js:3:16500'],
    [STACK, 5, undefined],
    ['fn@file.js:1:2\n@file.js:3:4', 1, undefined],
    [undefined, 1, undefined],
  ])('frame %#', (stack, depth, expected) => {
    expect(callerLocation(stack, depth)).toBe(expected)
  })
})

describe('error', () => {
  it('sends one error-level record with the caller as its location', async () => {
    const sent: unknown[] = []
    setHostForTesting({
      invoke: (async (command: string, args?: Record<string, unknown>) => void sent.push({ command, ...args })) as never,
      listen: (async () => () => {}) as never,
    })
    await (function reportSomething() {
      return error('[midi] gone')
    })()
    expect(sent).toEqual([
      expect.objectContaining({ command: 'plugin:log|log', level: 5, message: '[midi] gone', location: expect.stringMatching(/^reportSomething@.*:\d+:\d+$/) }),
    ])
  })
})
