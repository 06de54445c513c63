// Score files as bytes and as the text the score display reads. A compressed file (a zip,
// "PK") travels as a binary string, one character per byte; anything else as decoded text.
import type { ScoreEntry } from './catalogue'

const SLICE = 32768

export function bytesToBinaryString(bytes: Uint8Array): string {
  let out = ''
  for (let i = 0; i < bytes.length; i += SLICE) {
    out += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[])
  }
  return out
}

export function binaryStringToBytes(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length)
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i) & 0xff
  return bytes
}

export function isZipText(text: string): boolean {
  return text.charCodeAt(0) === 0x50 && text.charCodeAt(1) === 0x4b
}

export function decodeScoreBytes(bytes: Uint8Array): string {
  if (bytes.length >= 2 && bytes[0] === 0x50 && bytes[1] === 0x4b) return bytesToBinaryString(bytes)
  // Some notation programs write UTF-16 with a byte-order mark; read as UTF-8 it would be noise.
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes)
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes)
  return new TextDecoder('utf-8').decode(bytes)
}

/** Reads a path of the program's own files; fetch is refused for our scheme, XMLHttpRequest is not. */
function getBytes(url: string): Promise<{ status: number; bytes: Uint8Array }> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest()
    xhr.open('GET', url)
    xhr.responseType = 'arraybuffer'
    xhr.onload = () => resolve({ status: xhr.status, bytes: new Uint8Array((xhr.response as ArrayBuffer) ?? new ArrayBuffer(0)) })
    xhr.onerror = () => reject(new Error(`Failed to load bundled score ${url}: network error`))
    xhr.send()
  })
}

export async function loadBundledScore(entry: Pick<ScoreEntry, 'file'>): Promise<string> {
  const { status, bytes } = await getBytes(`/scores/${entry.file}`)
  if (status < 200 || status >= 300) throw new Error(`Failed to load bundled score ${entry.file}: ${status}`)
  return decodeScoreBytes(bytes)
}
