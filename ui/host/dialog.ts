// The host's file dialogs. A chosen path becomes readable and writable through ./fs
// for the rest of the run.
import { invoke } from './index'

export interface DialogFilter {
  name: string
  /** Extensions without the dot, e.g. ["json"]. */
  extensions: string[]
}

export interface FileDialogOptions {
  title?: string
  /** A file name or a full path to start from. */
  defaultPath?: string
  filters?: DialogFilter[]
}

/** Lets the user choose one existing file; null when the dialog is cancelled. */
export function open(options: FileDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|open', { ...options })
}

/** Lets the user choose where to save; null when the dialog is cancelled. */
export function save(options: FileDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { ...options })
}
