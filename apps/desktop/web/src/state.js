// The view's state: one store that the flows and services write and the view draws. A change
// notifies every subscriber; the view redraws from the whole state.

import { readStoredLocale, storeLocale } from './texts.js';
import { readStoredValues } from './storage.js';

export const LAUNCH_STATES = [
  'CHECKING',
  'NOT_INSTALLED',
  'UPDATE_AVAILABLE',
  'READY_TO_PLAY',
  'PROHIBITED_SCRIPTS',
  'DOWNLOADING',
  'VERIFYING',
];

export const CLOSED_DIALOG = Object.freeze({ open: false, title: '', message: '', type: 'info', bullets: [] });

export const DEFAULT_SERVER_STATUS = Object.freeze({
  players: 0,
  maxPlayers: 0,
  ping: 0,
  isOnline: false,
  gamemode: '',
});

export function createStore(initial) {
  let state = initial;
  const subscribers = new Set();
  return {
    get: () => state,
    set(patch) {
      const changes = typeof patch === 'function' ? patch(state) : patch;
      state = { ...state, ...changes };
      for (const subscriber of subscribers) subscriber(state);
    },
    subscribe(subscriber) {
      subscribers.add(subscriber);
      return () => subscribers.delete(subscriber);
    },
  };
}

// The state the page starts with, from local storage and the built-in settings. The locale read
// here is written straight back, so storage holds "en" or "id" from the first start on.
export function initialState(storage, settings) {
  const stored = readStoredValues(storage, settings.DEFAULT_GAME_DIR);
  const locale = readStoredLocale(storage);
  storeLocale(storage, locale);
  return {
    currentLocale: locale,
    activeTab: 'samp-dl',
    launchState: 'CHECKING',
    progress: 0,
    ucpName: stored.ucpName,
    gameDir: stored.gameDir,
    gameSettings: stored.gameSettings,
    prohibitedFiles: [],
    launcherUpdate: null,
    isUpdatingLauncher: false,
    settingsOpen: false,
    isRepairing: false,
    repairStatus: '',
    saveStatus: '',
    preflightView: null,
    isInstallingRuntimes: false,
    runtimeMessage: '',
    serverStatus: { ...DEFAULT_SERVER_STATUS },
    dialog: CLOSED_DIALOG,
    // The flow on the game folder that runs now (flows.js), or null.
    busyFlow: null,
  };
}
