// The fake backend behind the wire: an init script that runs before the
// page's own script and puts window.webkit.messageHandlers.blandify in place,
// as the window does. It records every call and answers from what the test
// set: one-shot answers first, then a standing answer, else a default built
// from the fixtures (so a dropped path inspects as a ready file, a preview
// follows the request, a clean succeeds beside the original). An answer can be
// a value, a failure with a text, or held until the test releases it.
import { builders } from "./fixtures.mjs";

/**
 * @typedef {{value: unknown} | {error: string} | {hold: true}} Answer
 * @typedef {{
 *   settings: import("../src/wire").UserSettings,
 *   appInfo: import("../src/wire").AppInfo,
 *   files: import("../src/wire").FileReport[],
 *   previews: import("../src/wire").PreviewReport[],
 *   results: import("../src/wire").ProcessReport[],
 *   once: Record<string, Answer[]>,
 *   standing: Record<string, Answer>,
 *   localStorage: Record<string, string>,
 * }} FakeConfig
 */

/**
 * Runs in the page. Kept free of outside names except the builders, whose
 * source is put in front of it.
 * @param {FakeConfig} config
 */
function installFakeBackend(config) {
  const fake = {
    /** @type {{seq: number, operation: string, args: unknown[], answered: boolean}[]} */
    calls: [],
    once: config.once,
    standing: config.standing,
    /** @type {{call: any, resolve: (text: string) => void, reject: (e: Error) => void}[]} */
    held: [],
    settings: config.settings,
    appInfo: config.appInfo,
    /** @type {Record<string, any>} */ files: {},
    /** @type {Record<string, any>} */ previews: {},
    /** @type {Record<string, any>} */ results: {},
    /** @type {string[]} */ violations: [],
  };
  const keep = (/** @type {Record<string, any>} */ map, /** @type {any[]} */ items, /** @type {(x: any) => string} */ key) => {
    for (const item of items) map[key(item)] = item;
  };
  fake.addFiles = (/** @type {any[]} */ items) => keep(fake.files, items, (f) => f.path);
  fake.addPreviews = (/** @type {any[]} */ items) => keep(fake.previews, items, (p) => p.file.path);
  fake.addResults = (/** @type {any[]} */ items) => keep(fake.results, items, (r) => r.file.path);
  fake.addFiles(config.files);
  fake.addPreviews(config.previews);
  fake.addResults(config.results);

  const file = (/** @type {string} */ path) => fake.files[path] || fileReport(path);
  /** @type {Record<string, (...args: any[]) => unknown>} */
  const defaults = {
    AppInfo: () => fake.appInfo,
    LoadSettings: () => fake.settings,
    SaveSettings: (settings) => {
      fake.settings = settings;
      return null;
    },
    InspectPaths: (paths) => paths.map(file),
    Preview: (request) => request.paths.map((/** @type {string} */ p) => fake.previews[p] || previewReport(file(p), request.settings)),
    Process: (request) => request.paths.map((/** @type {string} */ p) => fake.results[p] || cleanedResult(file(p))),
    TrySampleFile: () => [file("/home/user/Documents/blandify-demo.pptx")],
    TakeLaunchFiles: () => ({ accepted: [], rejected: [] }),
    SelectFiles: () => [],
    SelectOutputFolder: () => "",
    OpenPath: () => null,
    ShowInFolder: () => null,
    RestoreBackup: () => null,
    CancelProcess: () => null,
  };

  // Answers never arrive in the same task as the call, as in the window.
  const settle = (/** @type {any} */ call, /** @type {any} */ answer, /** @type {(t: string) => void} */ resolve, /** @type {(e: Error) => void} */ reject) => {
    setTimeout(() => {
      call.answered = true;
      if (answer && "error" in answer) return reject(new Error(answer.error));
      const value = answer && "value" in answer ? answer.value : defaults[call.operation](...call.args);
      resolve(JSON.stringify(value === undefined ? null : value));
    }, 0);
  };

  fake.release = (/** @type {string} */ operation, /** @type {number} */ index, /** @type {any} */ answer) => {
    const mine = fake.held.filter((h) => h.call.operation === operation);
    const entry = mine[index];
    if (!entry) throw new Error(`no held ${operation} call number ${index} (${mine.length} held)`);
    fake.held.splice(fake.held.indexOf(entry), 1);
    settle(entry.call, answer, entry.resolve, entry.reject);
  };

  const handler = {
    postMessage(/** @type {any} */ message) {
      const { operation, args } = message;
      const call = { seq: fake.calls.length, operation, args: JSON.parse(JSON.stringify(args ?? [])), answered: false };
      fake.calls.push(call);
      if (!(operation in defaults)) return Promise.reject(new Error(`unknown operation ${operation}`));
      const queued = fake.once[operation];
      const answer = queued && queued.length ? queued.shift() : fake.standing[operation];
      return new Promise((resolve, reject) => {
        if (answer && "hold" in answer) fake.held.push({ call, resolve, reject });
        else settle(call, answer, resolve, reject);
      });
    },
  };
  Object.defineProperty(window, "webkit", { value: { messageHandlers: { blandify: handler } } });
  Object.defineProperty(window, "__fakeBackend", { value: fake });

  document.addEventListener("securitypolicyviolation", (e) => {
    fake.violations.push(`${e.violatedDirective} blocked ${e.blockedURI}`);
  });
  // Only the first load of a test gets the stored values; a reload keeps
  // what the page itself stored.
  if (!sessionStorage.getItem("fake-seeded")) {
    sessionStorage.setItem("fake-seeded", "1");
    for (const [key, value] of Object.entries(config.localStorage)) localStorage.setItem(key, value);
  }
}

/**
 * The init script's source: the builders, then the fake with its config.
 * @param {FakeConfig} config
 * @returns {string}
 */
export function fakeBackendScript(config) {
  return `${builders.map(String).join("\n")}\n(${installFakeBackend})(${JSON.stringify(config)});`;
}
