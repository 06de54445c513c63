// SM-2 spaced repetition for note cards, and the weighted choice of the next due note.
import { clock } from '@/base/clock'
import type { CardMap, CardState } from '@/data/repositories'

export type { CardMap, CardState }

export const DAY_MS = 86_400_000
export const MIN_EASE = 1.3
export const START_EASE = 2.5
/** Weight of a note never seen before, against 1 + days overdue for a seen one. */
export const UNSEEN_WEIGHT = 10

export function newCard(note: number): CardState {
  return {
    id: note,
    interval: 1,
    repetitions: 0,
    easeFactor: START_EASE,
    nextReview: clock.now(),
    totalAttempts: 0,
    totalCorrect: 0,
  }
}

/** A new card after a review graded q (0–5); the given card is left alone. */
export function reviewCard(card: CardState, q: number): CardState {
  let interval: number
  let repetitions: number
  if (q < 3) {
    repetitions = 0
    interval = 1
  } else {
    if (card.repetitions === 0) interval = 1
    else if (card.repetitions === 1) interval = 6
    else interval = Math.round(card.interval * card.easeFactor)
    repetitions = card.repetitions + 1
  }
  const miss = 5 - q
  const easeFactor = Math.max(MIN_EASE, card.easeFactor + 0.1 - miss * (0.08 + miss * 0.02))
  return {
    id: card.id,
    interval,
    repetitions,
    easeFactor,
    nextReview: clock.now() + interval * DAY_MS,
    totalAttempts: card.totalAttempts + 1,
    totalCorrect: card.totalCorrect + (q >= 3 ? 1 : 0),
  }
}

/** Reviews the note's card (a fresh one when it has none) and puts the result in the map. */
export function gradeNote(cards: CardMap, note: number, q: number): CardState {
  const reviewed = reviewCard(cards[note] ?? newCard(note), q)
  cards[note] = reviewed
  return reviewed
}

function dueWeight(note: number, cards: Readonly<CardMap>, now: number): number {
  const card = cards[note]
  if (!card) return UNSEEN_WEIGHT
  return 1 + Math.max(0, now - card.nextReview) / DAY_MS
}

/**
 * Weighted random choice: unseen notes weigh 10, seen ones 1 + days overdue.
 * A note listed several times is weighted once per copy.
 */
export function pickDueNote(candidates: readonly number[], cards: Readonly<CardMap>): number {
  const now = clock.now()
  const weights = candidates.map((n) => dueWeight(n, cards, now))
  let r = clock.random() * weights.reduce((a, b) => a + b, 0)
  for (let i = 0; i < candidates.length; i++) {
    r -= weights[i]
    if (r <= 0) return candidates[i]
  }
  return candidates[candidates.length - 1]
}
