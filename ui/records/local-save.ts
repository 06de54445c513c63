// Local-storage reads and writes for the stores kept beside this screen. A refused
// write (quota, storage switched off) must not break a finished run or a toast: the
// change stays in memory, the first failure of each store is reported once, and the
// next successful write carries everything.
import { useErrorStore } from '@/base/error-store'

export { readStoredJson } from '@/data/stored-json'

const reported = new Set<string>()

/** Writes `value` as JSON under `key`; false (reported once per context) when refused. */
export function writeStoredJson(key: string, value: unknown, context: string): boolean {
  try {
    localStorage.setItem(key, JSON.stringify(value))
    return true
  } catch (e) {
    if (!reported.has(context)) {
      reported.add(context)
      try {
        useErrorStore().report(e, context)
      } catch {
        reported.delete(context)
      }
    }
    return false
  }
}

export function resetSaveReportsForTesting(): void {
  reported.clear()
}
