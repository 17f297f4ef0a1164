// Enough of a page to prove the wire: the backend's AppInfo in the heading,
// and every event the backend sends, listed as it arrives.
"use strict";
window.blandifyEvents = [];

function record(name, payload) {
  window.blandifyEvents.push({ name, payload });
  const item = document.createElement("li");
  item.textContent = name + ": " + JSON.stringify(payload);
  document.getElementById("events").appendChild(item);
}

blandify.on("files-dropped", (paths) => record("files-dropped", paths));
blandify.on("files-dropped-rejected", (items) => record("files-dropped-rejected", items));
blandify.call("AppInfo").then(
  (info) => { document.getElementById("app-info").textContent = info.name + " " + info.version; },
  (error) => { document.getElementById("app-info").textContent = "Error: " + error.message; });
