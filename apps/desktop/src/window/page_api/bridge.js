// The page's way to the native side: window.__VELMORA__. Placed by the window at document start in
// the top frame of our own origin only, before the page's scripts. A call is posted as JSON text
// with this run's invocation key (filled in by the window, never stored); the native side settles
// the call's promise and hands events over through window.__VELMORA_INTERNALS__.
//
// Page scripts run in the same world and may replace any built-in or add hooks to any prototype
// after this script ran. So the key never reaches an object: the posted text is joined from strings
// here, and JSON.stringify only ever sees the page's own argument values or plain strings (which it
// quotes without looking anything up). Everything used later is taken now, the tables are objects
// without a prototype, and the API object is frozen once the link opener has added its part.
(function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__VELMORA__")) return;
  // The web view's way to post a text to the window, as its backend gives it; none: no page API.
  const post = __VELMORA_POST__;
  if (!post) return;
  const key = "__VELMORA_INVOKE_KEY__";
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseOf = Promise;
  const text = String;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const logError = console.error.bind(console);
  const pending = Object.create(null); // call id -> { resolve, reject }
  const listeners = Object.create(null); // handler id -> function
  let nextId = 1;

  // A JSON string literal of a plain string.
  function quote(value) {
    return stringify(text(value));
  }

  // JSON text of a value of the page's own; undefined (and what JSON cannot hold) is null.
  function jsonOf(value) {
    const written = stringify(value);
    return written === undefined ? "null" : written;
  }

  // Posts one call; `argsText` is the argument object's JSON text.
  function send(cmd, argsText) {
    return new PromiseOf(function (resolve, reject) {
      const id = nextId++;
      pending[id] = { __proto__: null, resolve: resolve, reject: reject };
      post('{"key":"' + key + '","id":' + id + ',"cmd":' + quote(cmd) + ',"args":' + quote(argsText) + "}");
    });
  }

  function invoke(cmd, args) {
    let cmdText;
    let argsText;
    try {
      cmdText = text(cmd);
      argsText = jsonOf(args === undefined ? {} : args);
    } catch (error) {
      return PromiseOf.reject(text(error));
    }
    return send(cmdText, argsText);
  }

  const internals = freeze({
    // The answer of call `id`: on success `text` is the result's JSON text, else the error text.
    settle: function (id, ok, answer) {
      const call = pending[id];
      if (call === undefined) return;
      delete pending[id];
      if (!ok) {
        call.reject(answer);
        return;
      }
      let value;
      try {
        value = parse(answer);
      } catch (error) {
        call.reject(text(error));
        return;
      }
      call.resolve(value);
    },
    // One event for the listed [eventId, handlerId] pairs, in the order sent.
    deliver: function (name, payloadText, targets) {
      const payload = parse(payloadText);
      for (let i = 0; i < targets.length; i++) {
        const pair = targets[i];
        const handler = listeners[pair[1]];
        if (handler === undefined) continue;
        try {
          handler({ event: name, id: pair[0], payload: payload });
        } catch (error) {
          logError(error);
        }
      }
    },
  });
  defineProperty(window, "__VELMORA_INTERNALS__", { value: internals });

  async function listen(event, handler) {
    const name = text(event);
    const handlerId = nextId++;
    listeners[handlerId] = handler;
    let eventId;
    try {
      eventId = await send("event.listen", '{"event":' + quote(name) + ',"handler":' + handlerId + "}");
    } catch (error) {
      delete listeners[handlerId];
      throw error;
    }
    return async function unlisten() {
      delete listeners[handlerId];
      await send("event.unlisten", '{"event":' + quote(name) + ',"eventId":' + jsonOf(eventId) + "}");
    };
  }

  // Sends an event of the page's own; `target` is left out for every listener.
  function sendEvent(cmd, target, event, payload) {
    let argsText;
    try {
      const targetText = target === undefined ? "" : '"target":' + quote(target) + ",";
      const payloadText = jsonOf(payload === undefined ? null : payload);
      argsText = "{" + targetText + '"event":' + quote(event) + ',"payload":' + quote(payloadText) + "}";
    } catch (error) {
      return PromiseOf.reject(text(error));
    }
    return send(cmd, argsText);
  }

  function emit(event, payload) {
    return sendEvent("event.emit", undefined, event, payload);
  }

  function emitTo(target, event, payload) {
    return sendEvent("event.emit_to", target, event, payload);
  }

  function windowCall(operation) {
    const cmd = "window." + operation;
    return function (value) {
      if (value === undefined) return send(cmd, '{"label":"main"}');
      let valueText;
      try {
        valueText = jsonOf(value);
      } catch (error) {
        return PromiseOf.reject(text(error));
      }
      return send(cmd, '{"label":"main","value":' + valueText + "}");
    };
  }
  const windowApi = {
    startDragging: windowCall("start_dragging"),
    internalToggleMaximize: windowCall("internal_toggle_maximize"),
    minimize: windowCall("minimize"),
    unminimize: windowCall("unminimize"),
    maximize: windowCall("maximize"),
    unmaximize: windowCall("unmaximize"),
    toggleMaximize: windowCall("toggle_maximize"),
    close: windowCall("close"),
    destroy: windowCall("destroy"),
    hide: windowCall("hide"),
    show: windowCall("show"),
    center: windowCall("center"),
    setFocus: windowCall("set_focus"),
    setTitle: windowCall("set_title"),
    setSize: windowCall("set_size"),
    setPosition: windowCall("set_position"),
    title: windowCall("title"),
    innerSize: windowCall("inner_size"),
    outerPosition: windowCall("outer_position"),
    isMaximized: windowCall("is_maximized"),
    isMinimized: windowCall("is_minimized"),
    isVisible: windowCall("is_visible"),
  };

  // Frozen by the window's last page API script, after the link opener has added "opener".
  const api = {
    invoke: invoke,
    event: freeze({ listen: listen, emit: emit, emitTo: emitTo }),
    window: freeze(windowApi),
    app: freeze({
      getName: function () { return send("app.name", "{}"); },
      getVersion: function () { return send("app.version", "{}"); },
      getIdentifier: function () { return send("app.identifier", "{}"); },
      getShellVersion: function () { return send("app.shell_version", "{}"); },
    }),
  };
  defineProperty(window, "__VELMORA__", { value: api, enumerable: true });

  // The top bar carries data-velmora-drag-region: a primary press on that element itself (not on a
  // control inside it) moves the window; a double press asks for the maximize toggle.
  const isElement = function (value) { return value instanceof Element; };
  const hasAttribute = Function.prototype.call.bind(Element.prototype.hasAttribute);
  document.addEventListener(
    "mousedown",
    function (event) {
      if (event.button !== 0) return;
      const target = event.target;
      if (!isElement(target) || !hasAttribute(target, "data-velmora-drag-region")) return;
      const noAnswer = function () {};
      if (event.detail === 2) {
        send("window.internal_toggle_maximize", "{}").then(undefined, noAnswer);
      } else {
        send("window.start_dragging", "{}").then(undefined, noAnswer);
      }
    },
    true
  );
})();
