// Minisign keys and signatures for the update tests (Ed25519; pre-hashed "ED" with
// BLAKE2b-512, or the legacy "Ed" over the message itself).
import crypto, { type KeyObject } from 'node:crypto'

export interface SigningKey {
  keyId: Buffer // 8 bytes
  privateKey: KeyObject
  publicKey: KeyObject
}

function rawPublic(key: KeyObject): Buffer {
  const der = key.export({ format: 'der', type: 'spki' })
  return der.subarray(der.length - 32)
}

export function generateKey(): SigningKey {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ed25519')
  return { keyId: crypto.randomBytes(8), privateKey, publicKey }
}

export function loadKey(json: { keyId: string; privateKeyPem: string }): SigningKey {
  const privateKey = crypto.createPrivateKey(json.privateKeyPem)
  return { keyId: Buffer.from(json.keyId, 'hex'), privateKey, publicKey: crypto.createPublicKey(privateKey) }
}

function keyIdText(id: Buffer): string {
  return Buffer.from(id).reverse().toString('hex').toUpperCase()
}

/** The public-key file's text. */
export function publicKeyFile(key: SigningKey): string {
  const body = Buffer.concat([Buffer.from('Ed'), key.keyId, rawPublic(key.publicKey)])
  return `untrusted comment: minisign public key ${keyIdText(key.keyId)}\n${body.toString('base64')}\n`
}

export interface SignOptions {
  prehashed?: boolean
  trustedComment?: string
  /** Signs the trusted comment as this text while writing `trustedComment` (a forged comment). */
  signedComment?: string
  keyIdOverride?: Buffer
}

/** The signature file's text over `message`. */
export function sign(key: SigningKey, message: Buffer, opts: SignOptions = {}): string {
  const prehashed = opts.prehashed ?? true
  const data = prehashed ? crypto.createHash('blake2b512').update(message).digest() : message
  const sig = crypto.sign(null, data, key.privateKey)
  const comment = opts.trustedComment ?? `timestamp:${Math.floor(Date.now() / 1000)}\tfile:notewarden`
  const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(opts.signedComment ?? comment)]), key.privateKey)
  const head = Buffer.concat([Buffer.from(prehashed ? 'ED' : 'Ed'), opts.keyIdOverride ?? key.keyId, sig])
  return (
    `untrusted comment: signature from minisign secret key\n${head.toString('base64')}\n` +
    `trusted comment: ${comment}\n${global.toString('base64')}\n`
  )
}
