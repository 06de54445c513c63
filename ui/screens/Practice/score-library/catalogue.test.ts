import { execFileSync } from 'node:child_process'
import { describe, expect, it } from 'vitest'

describe('score catalogue', () => {
  it('is up to date with the manifest and our encodings', () => {
    // Exits non-zero (and throws here) when the generated file differs from its sources.
    expect(() => execFileSync(process.execPath, ['scripts/score-catalogue.mjs', '--check'], { stdio: 'pipe' })).not.toThrow()
  })
})
