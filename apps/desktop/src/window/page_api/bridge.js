// The page's way to the native side: window.__VELMORA__. Placed by the window at document start in
// the top frame of our own origin only, before the page's scripts. A call is posted as JSON text
// with this run's invocation key (filled in by the window, never stored); the native side settles
// the call's promise and hands events over through window.__VELMORA_INTERNALS__.
(function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__VELMORA__")) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.__VELMORA_CHANNEL__;
  if (!channel) return;
  const key = "__VELMORA_INVOKE_KEY__";
  // Held here so that a page replacing them later cannot change how calls are sent or read.
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      let argsText;
      try {
        argsText = stringify(args === undefined ? {} : args);
      } catch (error) {
        reject(String(error));
        return;
      }
      const id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      post(stringify({ key: key, id: id, cmd: String(cmd), args: argsText === undefined ? "null" : argsText }));
    });
  }

  const internals = Object.freeze({
    // The answer of call `id`: on success `text` is the result's JSON text, else the error text.
    settle: function (id, ok, text) {
      const call = pending.get(id);
      if (call === undefined) return;
      pending.delete(id);
      if (!ok) {
        call.reject(text);
        return;
      }
      let value;
      try {
        value = parse(text);
      } catch (error) {
        call.reject(String(error));
        return;
      }
      call.resolve(value);
    },
    // One event for the listed [eventId, handlerId] pairs, in the order sent.
    deliver: function (name, payloadText, targets) {
      const payload = parse(payloadText);
      for (const [eventId, handlerId] of targets) {
        const handler = listeners.get(handlerId);
        if (handler === undefined) continue;
        try {
          handler({ event: name, id: eventId, payload: payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  });
  Object.defineProperty(window, "__VELMORA_INTERNALS__", { value: internals });

  async function listen(event, handler) {
    const handlerId = nextId++;
    listeners.set(handlerId, handler);
    let eventId;
    try {
      eventId = await invoke("event.listen", { event: event, handler: handlerId });
    } catch (error) {
      listeners.delete(handlerId);
      throw error;
    }
    return async function unlisten() {
      listeners.delete(handlerId);
      await invoke("event.unlisten", { event: event, eventId: eventId });
    };
  }

  function emit(event, payload) {
    return invoke("event.emit", { event: event, payload: stringify(payload === undefined ? null : payload) });
  }

  function emitTo(target, event, payload) {
    return invoke("event.emit_to", {
      target: target,
      event: event,
      payload: stringify(payload === undefined ? null : payload),
    });
  }

  function windowCall(operation) {
    return function (value) {
      return invoke("window." + operation, value === undefined ? { label: "main" } : { label: "main", value: value });
    };
  }
  const windowApi = {};
  for (const [name, operation] of [
    ["startDragging", "start_dragging"],
    ["internalToggleMaximize", "internal_toggle_maximize"],
    ["minimize", "minimize"],
    ["unminimize", "unminimize"],
    ["maximize", "maximize"],
    ["unmaximize", "unmaximize"],
    ["toggleMaximize", "toggle_maximize"],
    ["close", "close"],
    ["destroy", "destroy"],
    ["hide", "hide"],
    ["show", "show"],
    ["center", "center"],
    ["setFocus", "set_focus"],
    ["setTitle", "set_title"],
    ["setSize", "set_size"],
    ["setPosition", "set_position"],
    ["title", "title"],
    ["innerSize", "inner_size"],
    ["outerPosition", "outer_position"],
    ["isMaximized", "is_maximized"],
    ["isMinimized", "is_minimized"],
    ["isVisible", "is_visible"],
  ]) {
    windowApi[name] = windowCall(operation);
  }

  const api = {
    invoke: invoke,
    event: Object.freeze({ listen: listen, emit: emit, emitTo: emitTo }),
    window: Object.freeze(windowApi),
    app: Object.freeze({
      getName: function () { return invoke("app.name"); },
      getVersion: function () { return invoke("app.version"); },
      getIdentifier: function () { return invoke("app.identifier"); },
      getShellVersion: function () { return invoke("app.shell_version"); },
    }),
  };
  Object.defineProperty(window, "__VELMORA__", { value: api, enumerable: true });

  // The top bar carries data-velmora-drag-region: a primary press on that element itself (not on a
  // control inside it) moves the window; a double press asks for the maximize toggle.
  document.addEventListener(
    "mousedown",
    function (event) {
      if (event.button !== 0) return;
      const target = event.target;
      if (!(target instanceof Element) || !target.hasAttribute("data-velmora-drag-region")) return;
      if (event.detail === 2) {
        invoke("window.internal_toggle_maximize").catch(function () {});
      } else {
        invoke("window.start_dragging").catch(function () {});
      }
    },
    true
  );
})();
