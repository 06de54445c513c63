// The harmony compass: its wheel display and the songbook of journeys.
export { default as HarmonyCompassDisplay } from './HarmonyCompassDisplay.vue'
export { default as CompassSongbook } from './CompassSongbook.vue'
export * from './compass-geometry'
export { songbook, type Songbook, type SongbookCard } from './songbook'
