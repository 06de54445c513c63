/// <reference types="vite/client" />
declare const __APP_VERSION__: string
declare const __APP_CONFIG__: {
  productName: string
  version: string
  identifier: string
  makerDomain: string
  accountServiceOrigin: string
  accountServiceStagingOrigin: string
  updateEndpoint: string
  supportEmail: string
}
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
