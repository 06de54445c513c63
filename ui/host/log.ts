// The log plug-in, page side. Loaded on first use by the error store's log bridge.
import { invoke } from './index'

/** The plug-in's level numbering. */
export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel]

// "fn@file:line:col" of the frame `depth` calls above the caller of this helper,
// read from a V8 stack; undefined when the stack has another shape.
export function callerLocation(stack: string | undefined, depth: number): string | undefined {
  if (!stack) return undefined
  const frames = stack.split('\n').filter((l) => /^\s*at\s/.test(l))
  const line = frames[depth]?.trim()
  if (!line) return undefined
  const named = /^at\s+(.*?)\s+\((.*):(\d+):(\d+)\)$/.exec(line)
  if (named) return `${named[1]}@${named[2]}:${named[3]}:${named[4]}`
  const bare = /^at\s+(.*):(\d+):(\d+)$/.exec(line)
  if (bare) return `${bare[1]}:${bare[2]}:${bare[3]}`
  return undefined
}

export function log(level: LogLevel, message: string, location?: string): Promise<void> {
  return invoke<void>('plugin:log|log', {
    level,
    message,
    location,
    file: undefined,
    line: undefined,
    keyValues: undefined,
  })
}

/** One error-level record, located at whoever called this. */
export function error(message: string): Promise<void> {
  // frames: [0] error(), [1] its caller
  return log(LogLevel.Error, message, callerLocation(new Error().stack, 1))
}
