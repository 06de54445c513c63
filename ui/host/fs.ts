// The host's text-file commands. They reach only files the user chose in a file
// dialog during this run (see ./dialog); any other path is refused.
import { invoke } from './index'

/** Reads a whole file as UTF-8 text. */
export function readTextFile(path: string): Promise<string> {
  return invoke<string>('plugin:fs|read_text_file', { path })
}

/** Replaces a whole file with the text (UTF-8); the old content survives a failed write. */
export function writeTextFile(path: string, contents: string): Promise<void> {
  return invoke<null>('plugin:fs|write_text_file', { path, contents }).then(() => undefined)
}
