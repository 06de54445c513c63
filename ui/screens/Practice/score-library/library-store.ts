// The player's own score files (recently loaded) and the personal bests per score and
// mode. Both live in local storage, are read once when score practice is first loaded,
// and are neither synced nor backed up.
import { ref } from 'vue'
import { clock } from '@/base/clock'
import { gradeColor, gradeFor, type Grade } from './grades'
import { decodeScoreBytes } from './score-bytes'
import { readStoredJson } from '@/data/stored-json'

export const RECENT_SCORES_KEY = 'notewarden:recentScores'
export const PRACTICE_BESTS_KEY = 'notewarden:practiceBests'
export const RECENT_LIMIT = 6
export const RECENT_MAX_BYTES = 2_000_000
/** Total base64 text the recent list may hold, so it can never fill local storage. */
export const RECENT_BUDGET_CHARS = 3_000_000
export const UNTITLED_SCORE = 'Untitled score'

export interface RecentScore {
  name: string
  addedAt: number
  dataB64: string
}

export interface PracticeBest {
  letter: string
  pct: number
  at: number
}

export type PracticeModeKey = 'wait' | 'tempo'

function isRecent(v: unknown): v is RecentScore {
  const r = v as RecentScore
  return !!r && typeof r.name === 'string' && typeof r.addedAt === 'number' && typeof r.dataB64 === 'string'
}

function readRecent(): RecentScore[] {
  const v = readStoredJson(RECENT_SCORES_KEY, null)
  return Array.isArray(v) ? v.filter(isRecent) : []
}

function readBests(): Record<string, PracticeBest> {
  const v = readStoredJson(PRACTICE_BESTS_KEY, null)
  if (!v || typeof v !== 'object' || Array.isArray(v)) return {}
  const out: Record<string, PracticeBest> = {}
  for (const [k, b] of Object.entries(v as Record<string, PracticeBest>)) {
    if (b && typeof b.letter === 'string' && typeof b.pct === 'number') out[k] = b
  }
  return out
}

export const recentScores = ref<RecentScore[]>(readRecent())
export const practiceBests = ref<Record<string, PracticeBest>>(readBests())

/** Reads both lists again (tests, and nothing else). */
export function reloadLibraryForTesting(): void {
  recentScores.value = readRecent()
  practiceBests.value = readBests()
}

export function bytesToBase64(bytes: Uint8Array): string {
  let bin = ''
  for (let i = 0; i < bytes.length; i += 32768) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768) as unknown as number[])
  return btoa(bin)
}

export function base64ToBytes(b64: string): Uint8Array {
  const bin = atob(b64)
  const out = new Uint8Array(bin.length)
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i)
  return out
}

/** Keeps the newest entries whose text fits the budget (the newest always stays). */
function withinBudget(list: RecentScore[]): RecentScore[] {
  let total = 0
  const out: RecentScore[] = []
  for (const e of list) {
    total += e.dataB64.length + e.name.length
    if (out.length > 0 && total > RECENT_BUDGET_CHARS) break
    out.push(e)
  }
  return out
}

function saveRecent(): void {
  let list = recentScores.value
  for (;;) {
    try {
      localStorage.setItem(RECENT_SCORES_KEY, JSON.stringify(list))
      break
    } catch {
      if (list.length === 0) break
      list = list.slice(0, -1)
    }
  }
  if (list !== recentScores.value) recentScores.value = list
}

export function addRecentScore(name: string, bytes: Uint8Array): void {
  if (bytes.length > RECENT_MAX_BYTES) return
  const entry: RecentScore = { name, addedAt: clock.now(), dataB64: bytesToBase64(bytes) }
  recentScores.value = withinBudget([entry, ...recentScores.value.filter((e) => e.name !== name)].slice(0, RECENT_LIMIT))
  saveRecent()
}

export function removeRecentScore(name: string): void {
  recentScores.value = recentScores.value.filter((e) => e.name !== name)
  saveRecent()
}

export function decodeRecentScore(entry: RecentScore): string {
  return decodeScoreBytes(base64ToBytes(entry.dataB64))
}

export function bestKey(scoreName: string, mode: PracticeModeKey): string {
  return `${scoreName}|${mode}`
}

export function recordPracticeBest(scoreName: string, mode: PracticeModeKey, percent: number): boolean {
  const key = bestKey(scoreName, mode)
  const old = practiceBests.value[key]
  if (old && !(percent > old.pct)) return false
  const best: PracticeBest = { letter: gradeFor(percent).letter, pct: Math.round(percent * 10) / 10, at: clock.now() }
  practiceBests.value = { ...practiceBests.value, [key]: best }
  try {
    localStorage.setItem(PRACTICE_BESTS_KEY, JSON.stringify(practiceBests.value))
  } catch {
    /* the best lives in memory for this run */
  }
  return true
}

export function bestGradeFor(scoreName: string): Grade | null {
  const wait = practiceBests.value[bestKey(scoreName, 'wait')]
  const tempo = practiceBests.value[bestKey(scoreName, 'tempo')]
  const best = wait && tempo ? (tempo.pct > wait.pct ? tempo : wait) : (wait ?? tempo)
  return best ? { letter: best.letter, color: gradeColor(best.letter) } : null
}

const DAY_MS = 86_400_000

export function relativeAge(addedAt: number, now = clock.now()): string {
  const days = Math.floor((now - addedAt) / DAY_MS)
  if (days < 1) return 'today'
  if (days === 1) return 'yesterday'
  if (days < 30) return `${days} days ago`
  return new Date(addedAt).toLocaleDateString()
}

export function displayName(fileName: string): string {
  return fileName.replace(/\.(musicxml|mxl|xml)$/i, '')
}
