// What other screens use of the Train screen: the mode catalogue, mode names and the start card.
export { TRAINING_MODES, modeName, type ModeCatalogueEntry } from '@/training/catalogue'
export { default as SessionCard } from './SessionCard.vue'
