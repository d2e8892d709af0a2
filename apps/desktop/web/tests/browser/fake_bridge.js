// Stands in for the window's page API in a plain browser: records every call the page makes,
// answers from a table the test sets, holds calls the test wants to answer later, and pushes
// events to the page's listeners. Installed as an init script before the page's own scripts.
(() => {
  const calls = [];
  const answers = new Map(); // name -> list of { result } | { error } | { hold: true }, used in turn
  const held = new Map(); // name -> list of { resolve, reject }
  const listeners = new Map(); // event -> Map(id -> handler)
  let nextId = 1;

  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  const fake = {
    calls,
    // Answers for a command: each entry serves one call, the last one every later call.
    answer(name, ...entries) {
      answers.set(name, entries);
    },
    release(name, outcome) {
      const queue = held.get(name) ?? [];
      const waiting = queue.shift();
      if (!waiting) throw new Error(`no held call of ${name}`);
      if ('error' in outcome) waiting.reject(outcome.error);
      else waiting.resolve(copy(outcome.result ?? null));
    },
    heldCount: (name) => (held.get(name) ?? []).length,
    emit(event, payload) {
      for (const handler of (listeners.get(event) ?? new Map()).values()) handler({ event, payload: copy(payload) });
    },
    listenerCount: (event) => (listeners.get(event) ?? new Map()).size,
    namesCalled: () => calls.map((call) => call.name),
  };

  window.__fakeBridge = fake;
  window.__VELMORA__ = {
    invoke(name, args = {}) {
      calls.push({ name, args: copy(args) });
      const entries = answers.get(name);
      let entry = { result: null };
      if (entries && entries.length > 0) entry = entries.length > 1 ? entries.shift() : entries[0];
      if (entry.hold) {
        return new Promise((resolve, reject) => {
          if (!held.has(name)) held.set(name, []);
          held.get(name).push({ resolve, reject });
        });
      }
      if ('error' in entry) return Promise.reject(entry.error);
      return Promise.resolve(copy(entry.result ?? null));
    },
    event: {
      listen(event, handler) {
        const id = nextId++;
        if (!listeners.has(event)) listeners.set(event, new Map());
        listeners.get(event).set(id, handler);
        calls.push({ name: 'event.listen', args: { event } });
        return Promise.resolve(() => {
          listeners.get(event)?.delete(id);
          calls.push({ name: 'event.unlisten', args: { event } });
          return Promise.resolve();
        });
      },
    },
  };
})();
