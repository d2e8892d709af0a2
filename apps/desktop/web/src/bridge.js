// The page's link to the native side: the window's page API (`window.__VELMORA__`), placed in the
// page by the shell before any script of the page runs.

function pageApi() {
  const api = globalThis.__VELMORA__;
  return api && typeof api.invoke === 'function' ? api : null;
}

// Calls a command or shell operation by name. Resolves with its JSON result; rejects with its
// error text.
export function call(name, args = {}) {
  const api = pageApi();
  if (!api) return Promise.reject('The launcher bridge is not available');
  try {
    return Promise.resolve(api.invoke(name, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Registers `handler` for the named native event; resolves with the function that removes it.
export function listen(name, handler) {
  const api = pageApi();
  if (!api || !api.event || typeof api.event.listen !== 'function') {
    return Promise.reject('The launcher bridge is not available');
  }
  try {
    return Promise.resolve(api.event.listen(name, handler));
  } catch (error) {
    return Promise.reject(error);
  }
}
