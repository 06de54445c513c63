import { describe, expect, it } from 'vitest'
import { diagnosticsText, hostFolders, lastSyncedText, logFolderText, systemName, updateNote } from './settings-model'
import { scoreCredits, editionByline } from './credits'
import type { ScoreEntry } from '@/screens/Practice/score-library/catalogue'

const ID = 'example.studios.notewarden'

describe('machine details', () => {
  it('names the system from the user agent, Mac first', () => {
    const cases: [string, string][] = [
      ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'macOS'],
      ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Windows'],
      ['Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2', 'Linux'],
      ['', 'unknown'],
    ]
    for (const [ua, name] of cases) expect(systemName(ua)).toBe(name)
  })

  it('gives the log folder per system, and the real one from the database file on Linux', () => {
    expect(logFolderText('macOS', ID)).toBe(`~/Library/Logs/${ID}/`)
    expect(logFolderText('Windows', ID)).toBe(`%LOCALAPPDATA%\\${ID}\\logs\\`)
    expect(logFolderText('Linux', ID)).toBe(`~/.local/share/${ID}/logs/`)
    expect(hostFolders('Linux', ID, `/home/ana/.config/${ID}/notewarden.db`)).toEqual({
      logFolder: `/home/ana/.local/share/${ID}/logs/`,
      dbFolder: `/home/ana/.config/${ID}/`,
    })
    // a moved config home says nothing about the data home: the usual log folder
    expect(hostFolders('Linux', ID, `/srv/cfg/${ID}/notewarden.db`)).toEqual({
      logFolder: `~/.local/share/${ID}/logs/`,
      dbFolder: `/srv/cfg/${ID}/`,
    })
    expect(hostFolders('Windows', ID, `C:\\Users\\ana\\AppData\\Roaming\\${ID}\\notewarden.db`)).toEqual({
      logFolder: `%LOCALAPPDATA%\\${ID}\\logs\\`,
      dbFolder: `C:\\Users\\ana\\AppData\\Roaming\\${ID}\\`,
    })
    expect(hostFolders('Linux', ID, null)).toEqual({ logFolder: `~/.local/share/${ID}/logs/`, dbFolder: null })
  })

  it('writes the diagnostics text, errors in the store order', () => {
    const base = { version: '0.7.3', system: 'Linux' as const, logFolder: '/h/logs/', dbFolder: '/h/db/' }
    expect(diagnosticsText({ ...base, connected: null, syncOn: false, errors: [] })).toBe(
      'Notewarden v0.7.3 on Linux\nMIDI device: none connected\nSync: off\nLog folder: /h/logs/\nDatabase folder: /h/db/\n\nRecent errors:\n  none this session',
    )
    const errors = [
      { id: 'b', message: 'port lost', context: 'midi', timestamp: Date.UTC(2026, 0, 2, 3, 4, 5, 6) },
      { id: 'a', message: 'boom', timestamp: Date.UTC(2026, 0, 1) },
    ]
    expect(diagnosticsText({ ...base, connected: 'Stage Piano', syncOn: true, errors }).split('\n').slice(1, 3)).toEqual([
      'MIDI device: Stage Piano',
      'Sync: on',
    ])
    expect(diagnosticsText({ ...base, connected: null, syncOn: true, errors }).split('\n').slice(-2)).toEqual([
      '  2026-01-02T03:04:05.006Z [midi] port lost',
      '  2026-01-01T00:00:00.000Z [app] boom',
    ])
  })
})

describe('status lines', () => {
  it('tells how long ago the last sync was', () => {
    const now = 10_000_000
    const fmt = (t: number) => `at ${t}`
    expect(lastSyncedText(null, now, fmt)).toBe('Not synced yet')
    expect(lastSyncedText(now - 30_000, now, fmt)).toBe('Last synced just now')
    expect(lastSyncedText(now - 59 * 60_000, now, fmt)).toBe('Last synced 59 min ago')
    expect(lastSyncedText(now - 60 * 60_000, now, fmt)).toBe(`Last synced at ${now - 3_600_000}`)
  })

  it('has one update note per updater status, none when idle', () => {
    expect(updateNote('idle', null, '0.7.3')).toBe('')
    expect(updateNote('uptodate', null, '0.7.3')).toBe("You're up to date — v0.7.3 is the latest version.")
    expect(updateNote('available', '0.8.0', '0.7.3')).toBe('Version 0.8.0 is available — see the banner to install.')
    expect(updateNote('error', null, '0.7.3')).toBe("Couldn't check for updates — check your connection and try again.")
  })
})

describe('credits', () => {
  const row = (id: string, license: ScoreEntry['license'], editionSource?: string): ScoreEntry => ({
    id, title: id, composer: 'C', tier: 'beginner', file: `${id}.mxl`, license, note: '', editionSource,
  })

  it('groups the catalogue by licence in catalogue order; an absent licence gives an empty section', () => {
    const c = scoreCredits([row('a', 'cc0-edition', 'Mutopia Project'), row('b', 'own-encoding'), row('c', 'cc0-edition', 'Mutopia Project')])
    expect(c.own.map((e) => e.id)).toEqual(['b'])
    expect(c.editions.map((e) => e.id)).toEqual(['a', 'c'])
    expect(c.openscore).toEqual([])
    expect(c.total).toBe(3)
    expect(editionByline(c.editions[0])).toBe('C · Mutopia Project')
  })
})
