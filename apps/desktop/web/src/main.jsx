// The page's entry: builds the state from storage and the built-in settings, wires the services
// and flows to the native side, draws the view and starts the page's life.
import { render } from 'preact';
import { call, listen } from './bridge.js';
import { createFlows } from './flows.js';
import { createInvoker, createServices } from './services.js';
import { createStore, initialState } from './state.js';
import { lookupText, storeLocale } from './texts.js';
import { App } from './view/app.jsx';

// The call function is the module's export: the link opener's module imports it back.
export { call };

// Built-in settings, put in by the build from the same CMake settings as the native side's.
const SETTINGS = __VELMORA_SETTINGS__;

function pageStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    const values = new Map();
    return {
      getItem: (key) => (values.has(key) ? values.get(key) : null),
      setItem: (key, value) => values.set(key, String(value)),
      removeItem: (key) => values.delete(key),
    };
  }
}

const storage = pageStorage();
const store = createStore(initialState(storage, SETTINGS));
const invokeWithFallback = createInvoker(call);
const fetchFromPage = (...args) => globalThis.fetch(...args);
const services = createServices({ store, invokeWithFallback, fetch: fetchFromPage, settings: SETTINGS });
const flows = createFlows({
  store,
  invokeWithFallback,
  listen,
  services,
  fetch: fetchFromPage,
  storage,
  settings: SETTINGS,
});

let opener = null;
function openCommunityLink(url) {
  opener ??= import('./opener.js');
  opener.then((module) => module.openUrl(url)).catch(() => {});
}

const windowCommand = (name) => () => {
  invokeWithFallback(name, {}).catch(() => {});
};

const actions = {
  ...flows,
  setTab: (activeTab) => store.set({ activeTab }),
  setLocale(locale) {
    if (store.get().currentLocale !== locale) store.set({ currentLocale: locale });
    storeLocale(storage, locale);
  },
  setUcpName: (ucpName) => store.set({ ucpName }),
  nameFieldLeft: () => services.refreshPresence('launcher'),
  setGameDir: (gameDir) => store.set({ gameDir }),
  setGameSetting: (key, value) => store.set((state) => ({ gameSettings: { ...state.gameSettings, [key]: value } })),
  closeSettings: () => store.set({ settingsOpen: false }),
  dismissUpdate: () => store.set({ launcherUpdate: null }),
  minimizeWindow: windowCommand('minimize_window'),
  closeWindow: windowCommand('close_window'),
  openCommunityLink,
};

const root = document.getElementById('app');
function draw(state) {
  const t = (key) => lookupText(state.currentLocale, key);
  render(<App state={state} actions={actions} t={t} links={SETTINGS.COMMUNITY_LINKS} />, root);
}
store.subscribe(draw);
draw(store.get());

// The page's life (its commands, the server poll, the presence) begins once the view is first
// shown: nothing it starts stands between the window opening and its first frame. The message
// after the frame callback runs once that frame has been handed over to be drawn.
function whenFirstShown(run) {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    run();
  };
  requestAnimationFrame(() => channel.port2.postMessage(null));
}
whenFirstShown(() => flows.initializePage());
