// What the account-request end-to-end test reaches in the page as `__nwAccount`: the page's
// own request function, with its time-outs, over the real HTTP plug-in.
export { apiRequest, CONNECT_TIMEOUT_MS, REQUEST_TIMEOUT_MS } from '@/sync/account'
export { httpFetch } from '@/host/http'
