// Music theory: note names, harmony tables, practice patterns and fingerings.
export * from './note-names'
export * from './root-travel'
export * from './fingering-tables'
