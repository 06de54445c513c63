// Loading and saving a mode's cards around a training run. A view that closes saves in
// the background; the next run of that mode waits for it, so it reads what was saved
// and its own start is never undone by the earlier run's stop.
import { getDb } from '@/data/db'
import { cardRepository, type CardMap } from '@/data/repositories'
import { reportStorageFailure } from '@/data/storage-warning'

const pendingCloses = new Map<string, Promise<void>>()

/** Resolves when the mode's last close (save and stop) has finished. */
export function closeSettled(modeId: string): Promise<void> {
  return pendingCloses.get(modeId) ?? Promise.resolve()
}

/** Runs a view's close after any close of the mode still pending; one chain per mode. */
export function trackClose(modeId: string, close: () => Promise<void> | void): Promise<void> {
  const done = closeSettled(modeId)
    .then(close)
    .catch(() => {
      /* a failed save is reported by the repository; the close still counts as done */
    })
    .finally(() => {
      if (pendingCloses.get(modeId) === done) pendingCloses.delete(modeId)
    })
  pendingCloses.set(modeId, done)
  return done
}

export interface LoadedCards {
  cards: CardMap
  /** False when the database could not be reached: the run must not save over the stored cards. */
  ok: boolean
}

export async function loadCards(modeId: string): Promise<LoadedCards> {
  // The repository answers a failure with empty cards. Counting the mode's rows first
  // tells an empty history from one that could not be read.
  let stored: number
  try {
    const db = await getDb()
    const rows = await db.select<{ n: number }>('SELECT COUNT(*) AS n FROM card_states WHERE mode = ?', [modeId])
    stored = Number(rows[0]?.n ?? 0)
  } catch {
    reportStorageFailure('cards')
    return { cards: {}, ok: false }
  }
  const cards = await cardRepository.load(modeId)
  return { cards, ok: stored === 0 || Object.keys(cards).length > 0 }
}

export function saveCards(modeId: string, cards: CardMap): Promise<void> {
  return cardRepository.save(modeId, cards)
}
