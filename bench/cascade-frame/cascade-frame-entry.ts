// What the benchmark reaches in the page as `__nwCascade`: the game's own rules and drawing.
export { createCascade, drawKind, geometry } from '@/screens/Games/cascade'
