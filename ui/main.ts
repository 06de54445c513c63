import '@fontsource/dm-sans/400.css'
import '@fontsource/dm-sans/500.css'
import '@fontsource/dm-sans/600.css'
import '@fontsource/bodoni-moda/600.css'
import '@fontsource/bodoni-moda/600-italic.css'
import '@fontsource/jetbrains-mono/400.css'
import '@fontsource/jetbrains-mono/700.css'
import '@/frame/styles.css'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { interceptExternalLinks } from '@/host/opener'
import { removeObsoleteSettings } from '@/data/settings-store'
import { installErrorHooks, installRouterErrorHook } from '@/frame/error-hooks'
import { createAppRouter } from '@/frame/router'
import { setErrorLogForwarder } from '@/base/error-store'

// Reported errors also go to the host's log file (loaded on the first report).
setErrorLogForwarder(() => import('@/host/log').then((m) => m.error))

// A key of earlier releases goes at every start, whether or not a screen reads the settings.
removeObsoleteSettings()

const pinia = createPinia()
const router = createAppRouter()
installRouterErrorHook(router, pinia)

const app = createApp(App)
app.use(pinia)
app.use(router)
installErrorHooks(app, pinia)

// Links to the outside open in the system browser, not in the app's own view.
interceptExternalLinks()

app.mount('#app')
