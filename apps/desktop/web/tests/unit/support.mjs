// Test doubles of the page's surroundings: a local storage, the native side's answers recorded
// call by call, and a manual clock for the page's timers.
import { createStore, initialState } from '../../src/state.js';
import { createFlows } from '../../src/flows.js';
import { createServices } from '../../src/services.js';

export const SETTINGS = {
  CONTENT_API_BASE_URL: 'https://content.test',
  GAME_SERVER_ADDRESS: 'play.test',
  GAME_SERVER_PORT: 7777,
  DEFAULT_GAME_DIR: 'C:\\Games\\GTA Velmora',
  COMMUNITY_LINKS: {},
};

export function memoryStorage(entries = {}) {
  const values = new Map(Object.entries(entries));
  return {
    values,
    getItem: (key) => (values.has(key) ? values.get(key) : null),
    setItem: (key, value) => void values.set(key, String(value)),
    removeItem: (key) => void values.delete(key),
  };
}

export function throwingStorage() {
  const fail = () => {
    throw new Error('storage refused');
  };
  return { getItem: fail, setItem: fail, removeItem: fail };
}

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

// The native side: `answers[name]` is a value, a function of the arguments, an { error } record,
// or the text 'hold' (the call waits until the test settles it with release()).
export function fakeNative(answers = {}) {
  const calls = [];
  const held = [];
  const listeners = new Map();
  const invoke = (name, args) => {
    calls.push({ name, args: structuredClone(args) });
    let answer = answers[name];
    if (typeof answer === 'function') answer = answer(args);
    if (answer === 'hold') {
      const waiting = deferred();
      held.push({ name, ...waiting });
      return waiting.promise;
    }
    if (answer && typeof answer === 'object' && 'error' in answer) return Promise.reject(answer.error);
    return Promise.resolve(answer === undefined ? null : structuredClone(answer));
  };
  const listen = async (event, handler) => {
    listeners.set(event, handler);
    return () => listeners.delete(event);
  };
  return {
    calls,
    answers,
    invoke,
    listen,
    names: () => calls.map((call) => call.name),
    callsOf: (name) => calls.filter((call) => call.name === name),
    emit: (event, payload) => listeners.get(event)?.({ event, payload }),
    hasListener: (event) => listeners.has(event),
    release(name, outcome) {
      const index = held.findIndex((entry) => entry.name === name);
      if (index < 0) throw new Error(`no held call of ${name}`);
      const [entry] = held.splice(index, 1);
      if (outcome && 'error' in outcome) entry.reject(outcome.error);
      else entry.resolve(outcome?.result ?? null);
    },
  };
}

export function manualTimers() {
  const pending = [];
  return {
    pending,
    setTimeout: (fn, ms) => pending.push({ fn, ms, repeat: false }),
    setInterval: (fn, ms) => pending.push({ fn, ms, repeat: true }),
    runTimeouts() {
      for (const timer of pending.filter((entry) => !entry.repeat)) timer.fn();
      pending.splice(0, pending.length, ...pending.filter((entry) => entry.repeat));
    },
  };
}

export function silentLog() {
  const lines = [];
  return { lines, log: (...a) => lines.push(['log', ...a]), error: (...a) => lines.push(['error', ...a]) };
}

export const settle = () => new Promise((resolve) => setImmediate(resolve));

// The page's document as far as the flows look at it: its visibility and that event.
export function fakeDocument() {
  const listeners = [];
  return {
    visibilityState: 'visible',
    addEventListener(type, listener) {
      if (type === 'visibilitychange') listeners.push(listener);
    },
    show(state) {
      this.visibilityState = state;
      for (const listener of listeners) listener();
    },
  };
}

// A page without a view: its state, flows and services over the doubles above.
export function makePage({ answers = {}, storage = memoryStorage(), fetch, state = {}, doc } = {}) {
  const native = fakeNative(answers);
  const store = createStore({ ...initialState(storage, SETTINGS), ...state });
  const timers = manualTimers();
  const log = silentLog();
  const fetchDouble = fetch ?? (async () => ({ ok: false, status: 404, text: async () => '', json: async () => null }));
  const services = createServices({
    store,
    invokeWithFallback: native.invoke,
    fetch: fetchDouble,
    settings: SETTINGS,
    now: () => 1_700_000_000_500,
  });
  const flows = createFlows({
    store,
    invokeWithFallback: native.invoke,
    listen: (...args) => native.listen(...args),
    services,
    fetch: fetchDouble,
    storage,
    settings: SETTINGS,
    timers,
    log,
    doc,
  });
  return { native, store, timers, log, services, flows, storage };
}
