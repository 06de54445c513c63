// The game-scores store, reached through its public surface when it is part of the build
// (found at build time, so this module also builds without it).
const modules = import.meta.glob<{ useGameScoresStore?: () => { runs: unknown; applySynced(runs: never): void } }>(
  '../screens/Progress/game-scores-store.ts',
  { eager: true },
)

export interface GameScoresSource {
  runs(): Record<string, unknown>
  applySynced(runs: Record<string, unknown>): void
}

export function gameScoresSource(): GameScoresSource | null {
  const use = Object.values(modules)[0]?.useGameScoresStore
  if (!use) return null
  const store = use()
  return {
    runs: () => (store.runs && typeof store.runs === 'object' ? (store.runs as Record<string, unknown>) : {}),
    applySynced: (runs) => store.applySynced(runs as never),
  }
}
