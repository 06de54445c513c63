import { afterEach, describe, expect, it } from 'vitest'
import { resetClock, seededRandom, setClockForTesting } from '@/base/clock'
import { DAY_MS, gradeNote, newCard, pickDueNote, reviewCard, type CardMap, type CardState } from './sm2'

const T0 = Date.UTC(2026, 0, 10, 12)

afterEach(() => resetClock())

function review(card: CardState, ...grades: number[]): CardState {
  return grades.reduce((c, q) => reviewCard(c, q), card)
}

describe('reviewCard', () => {
  it.each([
    // grades applied to a new card -> interval, repetitions, ease
    { grades: [5], interval: 1, repetitions: 1, ease: 2.6 },
    { grades: [5, 5], interval: 6, repetitions: 2, ease: 2.7 },
    { grades: [5, 5, 5], interval: 16, repetitions: 3, ease: 2.8 }, // round(6 × 2.7)
    { grades: [1], interval: 1, repetitions: 0, ease: 1.96 },
    { grades: [1, 3], interval: 1, repetitions: 1, ease: 1.82 },
    { grades: [3], interval: 1, repetitions: 1, ease: 2.36 },
    { grades: [5, 5, 1], interval: 1, repetitions: 0, ease: 2.16 },
    { grades: [5, 5, 1, 3, 3], interval: 6, repetitions: 2, ease: 1.88 },
    { grades: [0], interval: 1, repetitions: 0, ease: 1.7 },
    { grades: [1, 1, 1, 1], interval: 1, repetitions: 0, ease: 1.3 }, // floor
    { grades: [1, 1, 1, 1, 5], interval: 1, repetitions: 1, ease: 1.4 },
  ])('$grades -> interval $interval, reps $repetitions, ease $ease', ({ grades, interval, repetitions, ease }) => {
    setClockForTesting({ now: () => T0 })
    const card = review(newCard(64), ...grades)
    expect(card.interval).toBe(interval)
    expect(card.repetitions).toBe(repetitions)
    expect(card.easeFactor).toBeCloseTo(ease, 10)
    expect(card.easeFactor).toBeGreaterThanOrEqual(1.3)
    expect(card.nextReview).toBe(T0 + interval * DAY_MS)
    expect(card.totalAttempts).toBe(grades.length)
    expect(card.totalCorrect).toBe(grades.filter((q) => q >= 3).length)
    expect(card.id).toBe(64)
  })

  it('uses the ease from before the review for the interval and leaves the old card alone', () => {
    setClockForTesting({ now: () => T0 })
    const card: CardState = { ...newCard(60), repetitions: 4, interval: 10, easeFactor: 1.35 }
    const next = reviewCard(card, 3)
    expect(next.interval).toBe(14) // round(10 × 1.35), not × the lowered ease
    expect(next.easeFactor).toBe(1.3)
    expect(card.interval).toBe(10)
  })

  it('gradeNote gives a new note a fresh card first and stores the review in the map', () => {
    setClockForTesting({ now: () => T0 })
    const cards: CardMap = {}
    gradeNote(cards, 67, 1)
    gradeNote(cards, 67, 3)
    expect(cards[67]).toMatchObject({ id: 67, repetitions: 1, interval: 1, totalAttempts: 2, totalCorrect: 1 })
    expect(cards[67].easeFactor).toBeCloseTo(1.82, 10)
  })
})

describe('pickDueNote', () => {
  function card(note: number, nextReview: number): CardState {
    return { ...newCard(note), nextReview }
  }

  it.each([
    // weights: 60 not yet due (1), 62 three days overdue (4), 64 unseen (10); total 15
    { r: 0, pick: 60 },
    { r: 0.99 / 15, pick: 60 },
    { r: 1.01 / 15, pick: 62 },
    { r: 4.99 / 15, pick: 62 },
    { r: 5.01 / 15, pick: 64 },
    { r: 0.999999, pick: 64 },
  ])('r = $r picks $pick', ({ r, pick }) => {
    setClockForTesting({ now: () => T0, random: () => r })
    const cards: CardMap = { 60: card(60, T0 + DAY_MS), 62: card(62, T0 - 3 * DAY_MS) }
    expect(pickDueNote([60, 62, 64], cards)).toBe(pick)
  })

  it('weights each copy of a repeated candidate', () => {
    // [60, 60, 62], all unseen: 60 holds two thirds of the weight
    setClockForTesting({ now: () => T0, random: () => 0.6 })
    expect(pickDueNote([60, 60, 62], {})).toBe(60)
    setClockForTesting({ now: () => T0, random: () => 0.7 })
    expect(pickDueNote([60, 60, 62], {})).toBe(62)
  })

  it('falls back to the last candidate when rounding leaves nothing chosen', () => {
    setClockForTesting({ now: () => T0, random: () => 1 })
    expect(pickDueNote([60, 62, 64], {})).toBe(64)
  })

  it('chooses about uniformly among unseen notes', () => {
    setClockForTesting({ now: () => T0, random: seededRandom(7) })
    const counts = new Map<number, number>()
    for (let i = 0; i < 3000; i++) {
      const n = pickDueNote([60, 62, 64], {})
      counts.set(n, (counts.get(n) ?? 0) + 1)
    }
    for (const n of [60, 62, 64]) expect(counts.get(n)).toBeGreaterThan(900)
  })
})
