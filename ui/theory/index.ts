// Music theory: note names, harmony tables, practice patterns, fingerings and staff spelling.
export * from './note-names'
export * from './root-travel'
export * from './fingering-tables'
export * from './staff-spelling'
