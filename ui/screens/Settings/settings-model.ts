// The Settings screen's texts and the values it works out, as pure functions so the
// screen only draws them.

import type { ErrorEntry } from '@/base/error-store'
import type { UpdaterStatus } from '@/updates/updater'

export type SectionId = 'midi' | 'sound' | 'practice' | 'account' | 'data' | 'diagnostics' | 'about'

export interface SettingsSection {
  id: SectionId
  label: string
  /** Glyph name of the icon set. */
  icon: string
  sub: string
}

export const SETTINGS_SECTIONS: readonly SettingsSection[] = Object.freeze([
  { id: 'midi', label: 'MIDI Device', icon: 'piano', sub: 'Connect and select your keyboard.' },
  { id: 'sound', label: 'Soundbank', icon: 'music', sub: 'Choose how notes sound.' },
  { id: 'practice', label: 'Practice', icon: 'file-music', sub: 'Score play-through preferences.' },
  { id: 'account', label: 'Account & Sync', icon: 'cloud', sub: 'Sign in and sync your progress between devices.' },
  { id: 'data', label: 'Data', icon: 'database', sub: 'Manage your saved progress.' },
  { id: 'diagnostics', label: 'Diagnostics', icon: 'life-buoy', sub: 'Get help, see recent errors.' },
  { id: 'about', label: 'About', icon: 'info', sub: "Version and what's new." },
])

export type SystemName = 'macOS' | 'Windows' | 'Linux' | 'unknown'

export function systemName(userAgent: string): SystemName {
  const ua = userAgent || ''
  if (ua.includes('Mac')) return 'macOS'
  if (ua.includes('Windows')) return 'Windows'
  if (ua.includes('Linux')) return 'Linux'
  return 'unknown'
}

/** Where the host writes its log on each system, as the player would type it. */
export function logFolderText(system: SystemName, identifier: string): string {
  if (system === 'macOS') return `~/Library/Logs/${identifier}/`
  if (system === 'Windows') return `%LOCALAPPDATA%\\${identifier}\\logs\\`
  return `~/.local/share/${identifier}/logs/`
}

/**
 * The folders the running host really uses, worked out from the database file's path
 * (which the database itself reports). On Linux the log lives under the data home that
 * sits beside the config home, so a database in "<home>/.config/<id>/" puts the log in
 * "<home>/.local/share/<id>/logs/". Elsewhere, or for a layout we cannot read, the usual
 * folder of the system is given.
 */
export function hostFolders(
  system: SystemName,
  identifier: string,
  dbFile: string | null,
): { logFolder: string; dbFolder: string | null } {
  const fallback = logFolderText(system, identifier)
  if (!dbFile) return { logFolder: fallback, dbFolder: null }
  const cut = Math.max(dbFile.lastIndexOf('/'), dbFile.lastIndexOf('\\'))
  const dbFolder = cut >= 0 ? dbFile.slice(0, cut + 1) : dbFile
  if (system !== 'Linux' && system !== 'unknown') return { logFolder: fallback, dbFolder }
  const suffix = `/.config/${identifier}/`
  if (dbFolder.endsWith(suffix)) {
    const home = dbFolder.slice(0, dbFolder.length - suffix.length)
    return { logFolder: `${home}/.local/share/${identifier}/logs/`, dbFolder }
  }
  return { logFolder: fallback, dbFolder }
}

export interface DiagnosticsInput {
  version: string
  system: SystemName
  connected: string | null
  syncOn: boolean
  errors: readonly ErrorEntry[]
  logFolder: string
  dbFolder: string | null
}

/** The text support asks for: machine details, where the files are, then the recent errors. */
export function diagnosticsText(d: DiagnosticsInput): string {
  const lines = [
    `Notewarden v${d.version} on ${d.system}`,
    `MIDI device: ${d.connected ?? 'none connected'}`,
    `Sync: ${d.syncOn ? 'on' : 'off'}`,
    `Log folder: ${d.logFolder}`,
    `Database folder: ${d.dbFolder ?? 'unknown'}`,
    '',
    'Recent errors:',
  ]
  if (d.errors.length === 0) lines.push('  none this session')
  for (const e of d.errors) lines.push(`  ${isoOrRaw(e.timestamp)} [${e.context || 'app'}] ${e.message}`)
  return lines.join('\n')
}

function isoOrRaw(t: number): string {
  const d = new Date(t)
  return Number.isFinite(d.getTime()) ? d.toISOString() : String(t)
}

/** Worked out when `lastSyncedAt` changes; it does not tick with the clock. */
export function lastSyncedText(lastSyncedAt: number | null, now: number, formatDate: (t: number) => string): string {
  if (lastSyncedAt === null || lastSyncedAt === undefined) return 'Not synced yet'
  const m = Math.floor((now - lastSyncedAt) / 60_000)
  if (m < 1) return 'Last synced just now'
  if (m < 60) return `Last synced ${m} min ago`
  return `Last synced ${formatDate(lastSyncedAt)}`
}

export function updateNote(status: UpdaterStatus, version: string | null, appVersion: string): string {
  switch (status) {
    case 'checking':
      return 'Checking for updates…'
    case 'uptodate':
      return `You're up to date — v${appVersion} is the latest version.`
    case 'available':
      return `Version ${version ?? ''} is available — see the banner to install.`
    case 'downloading':
      return 'Downloading the update…'
    case 'ready':
      return 'Update downloaded — restarting…'
    case 'error':
      return "Couldn't check for updates — check your connection and try again."
    default:
      return ''
  }
}

export const LAST_ACCOUNT_EMAIL_KEY = 'notewarden:lastAccountEmail'

/** The e-mail of the last sign-in, kept after sign-out as a hint. */
export function lastAccountEmail(storage: Pick<Storage, 'getItem'> = localStorage): string | null {
  try {
    const v = storage.getItem(LAST_ACCOUNT_EMAIL_KEY)
    return v && v.includes('@') ? v : null
  } catch {
    return null
  }
}
