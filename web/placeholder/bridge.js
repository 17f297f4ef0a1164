// The wire to the backend. call(operation, ...args) resolves to the
// operation's JSON result or rejects with an Error whose message is the
// backend's error text; on(event, listener) receives the backend's events.
"use strict";
(() => {
  const listeners = new Map();
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.blandify;

  function call(operation, ...args) {
    if (!handler) return Promise.reject(new Error("desktop bridge is not available"));
    return handler.postMessage({ operation, args }).then(
      (text) => JSON.parse(text),
      (error) => { throw new Error(error && error.message !== undefined ? error.message : String(error)); });
  }

  function on(event, listener) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(listener);
    return () => listeners.get(event).delete(listener);
  }

  // The window calls this with the event's name and its argument as JSON text.
  function deliver(event, text) {
    const argument = JSON.parse(text);
    for (const listener of listeners.get(event) || []) listener(argument);
  }

  Object.defineProperty(window, "blandify", { value: Object.freeze({ call, on }) });
  Object.defineProperty(window, "__blandifyDeliver", { value: deliver });
})();
