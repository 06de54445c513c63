// The running version and the key of the last version whose notes were offered.
export const APP_VERSION: string = __APP_VERSION__
export const LAST_SEEN_VERSION_KEY = 'notewarden:lastSeenVersion'
