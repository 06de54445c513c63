import { createRouter, createWebHistory, type Router, type RouteRecordRaw, type RouterHistory } from 'vue-router'
import Dashboard from '@/screens/Dashboard/Dashboard.vue'
import { ROUTES } from '@/base/constants'

// Home comes with the shell; every other screen is its own chunk, loaded on first visit.
// No catch-all: an unknown path leaves the content area empty under the frame.
export const routes: RouteRecordRaw[] = [
  { path: ROUTES.HOME, name: 'HOME', component: Dashboard },
  { path: ROUTES.PRACTICE, name: 'PRACTICE', component: () => import('@/screens/Practice/Practice.vue') },
  { path: ROUTES.TRAIN, name: 'TRAIN', component: () => import('@/screens/Train/Train.vue') },
  { path: ROUTES.GAMES, name: 'GAMES', component: () => import('@/screens/Games/Games.vue') },
  { path: ROUTES.LESSONS, name: 'LESSONS', component: () => import('@/screens/Lessons/Lessons.vue') },
  { path: ROUTES.PROGRESS, name: 'PROGRESS', component: () => import('@/screens/Progress/Progress.vue') },
  { path: ROUTES.ANALYTICS, name: 'ANALYTICS', component: () => import('@/screens/Analytics/Analytics.vue') },
  { path: ROUTES.SETTINGS, name: 'SETTINGS', component: () => import('@/screens/Settings/Settings.vue') },
]

export function createAppRouter(history: RouterHistory = createWebHistory()): Router {
  return createRouter({ history, routes })
}

/** The navigation bar's links, in order. */
export const NAV_LINKS = [
  { label: 'Home', to: ROUTES.HOME },
  { label: 'Train', to: ROUTES.TRAIN },
  { label: 'Games', to: ROUTES.GAMES },
  { label: 'Practice', to: ROUTES.PRACTICE },
  { label: 'Learn', to: ROUTES.LESSONS },
  { label: 'Progress', to: ROUTES.PROGRESS },
  { label: 'Analytics', to: ROUTES.ANALYTICS },
  { label: 'Settings', to: ROUTES.SETTINGS },
] as const
