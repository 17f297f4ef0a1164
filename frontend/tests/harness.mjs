// The page in a real browser: the built page served from 127.0.0.1 with the
// headers the window sends, Debian's chromium driven by playwright-core, and
// the fake backend behind the wire. A test opens the page with `pageTest`,
// which fails it on any console error, page error, CSP violation, alert, or
// request that leaves the local origin.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { fakeBackendScript } from "./fake_backend.mjs";
import { userSettings } from "./fixtures.mjs";

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const chromiumPath = "/usr/bin/chromium";

export const contentSecurityPolicy =
  "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self'; " +
  "connect-src 'none'; media-src 'none'; object-src 'none'; frame-src 'none'; worker-src 'none'; " +
  "base-uri 'none'; form-action 'none'";

const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".ico": "image/x-icon",
};

// Under scripts/test a missing browser is a failure; elsewhere the page
// tests skip with the reason.
const required = process.env.BLANDIFY_PAGE_TESTS === "required";
const missing = existsSync(chromiumPath) ? "" : `${chromiumPath} is missing (apt-get install chromium)`;
if (missing && required) throw new Error(`page tests required but ${missing}`);
export const skip = missing || false;

/** @type {import("playwright-core").Browser | undefined} */
let browser;
/** @type {import("node:http").Server | undefined} */
let server;
let origin = "";
let pageDir = "";
const axeSource = readFileSync(join(frontend, "node_modules/axe-core/axe.min.js"), "utf8");

before(async () => {
  if (skip) return;
  pageDir = mkdtempSync(join(tmpdir(), "blandify-page-"));
  execFileSync(process.execPath, [join(frontend, "build.mjs"), pageDir], { stdio: "inherit" });
  server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname);
    const file = normalize(join(pageDir, path === "/" ? "index.html" : path));
    if (!file.startsWith(pageDir + "/") || !existsSync(file)) {
      response.writeHead(404, { "Content-Security-Policy": contentSecurityPolicy });
      response.end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": contentTypes[/** @type {keyof contentTypes} */ (extname(file))] ?? "application/octet-stream",
      "Content-Security-Policy": contentSecurityPolicy,
      "Cache-Control": "no-store",
    });
    response.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", () => done(undefined)));
  const address = /** @type {import("node:net").AddressInfo} */ (server.address());
  origin = `http://127.0.0.1:${address.port}`;
  browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox"] });
});

after(async () => {
  await browser?.close();
  await new Promise((done) => (server ? server.close(() => done(undefined)) : done(undefined)));
  if (pageDir) rmSync(pageDir, { recursive: true, force: true });
});

/**
 * @typedef {import("./fake_backend.mjs").Answer} Answer
 * @typedef {{
 *   settings?: Partial<import("../src/wire").UserSettings>,
 *   appInfo?: Partial<import("../src/wire").AppInfo>,
 *   files?: import("../src/wire").FileReport[],
 *   previews?: import("../src/wire").PreviewReport[],
 *   results?: import("../src/wire").ProcessReport[],
 *   once?: Record<string, Answer[]>,
 *   standing?: Record<string, Answer>,
 *   localStorage?: Record<string, string>,
 *   colorScheme?: "light" | "dark",
 *   viewport?: {width: number, height: number},
 *   waitForStartup?: boolean,
 * }} PageOptions
 */

/**
 * A test with a fresh page (own browser context, so own local storage).
 * @param {string} name
 * @param {PageOptions} options
 * @param {(app: App, t: import("node:test").TestContext) => Promise<void>} body
 */
export function pageTest(name, options, body) {
  test(name, { skip }, async (t) => {
    const app = await App.open(options);
    try {
      await body(app, t);
      await app.assertClean();
    } finally {
      await app.context.close();
    }
  });
}

/**
 * Polls until the check stops throwing; then rethrows its last failure.
 * @template T
 * @param {() => Promise<T>} check
 * @param {number} [timeout]
 * @returns {Promise<T>}
 */
export async function eventually(check, timeout = 3000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((r) => setTimeout(r, 25));
    }
  }
}

export class App {
  /**
   * @param {import("playwright-core").BrowserContext} context
   * @param {import("playwright-core").Page} page
   */
  constructor(context, page) {
    this.context = context;
    this.page = page;
    /** @type {string[]} */ this.errors = [];
    /** @type {string[]} */ this.requests = [];
  }

  /** @param {PageOptions} options */
  static async open(options) {
    if (!browser) throw new Error("browser not started");
    const context = await browser.newContext({
      viewport: options.viewport ?? { width: 1240, height: 820 },
      colorScheme: options.colorScheme ?? "dark",
    });
    const page = await context.newPage();
    page.setDefaultTimeout(4000);
    const app = new App(context, page);
    page.on("console", (m) => m.type() === "error" && app.errors.push(`console: ${m.text()}`));
    page.on("pageerror", (e) => app.errors.push(`page error: ${e.message}`));
    page.on("dialog", (d) => {
      app.errors.push(`${d.type()} dialog: ${d.message()}`);
      d.dismiss().catch(() => {});
    });
    page.on("request", (r) => app.requests.push(r.url()));
    await page.addInitScript(
      fakeBackendScript({
        settings: userSettings(options.settings),
        appInfo: {
          name: "Blandify",
          tagline: "Clean metadata. Human files.",
          description: "Local-only desktop document-property studio",
          version: "4.2.0",
          ...options.appInfo,
        },
        files: options.files ?? [],
        previews: options.previews ?? [],
        results: options.results ?? [],
        once: options.once ?? {},
        standing: options.standing ?? {},
        localStorage: options.localStorage ?? {},
      }),
    );
    await page.goto(`${origin}/index.html`);
    if (options.waitForStartup ?? true) await app.startupDone();
    return app;
  }

  /** Waits until LoadSettings was answered and the page drew what it got. */
  async startupDone() {
    await this.page.waitForFunction(() =>
      window.__fakeBackend.calls.some((c) => c.operation === "LoadSettings" && c.answered),
    );
    await this.redraw();
  }

  async redraw() {
    await this.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  }

  /**
   * The calls the page made, oldest first; of one operation if named.
   * @param {string} [operation]
   * @returns {Promise<{seq: number, operation: string, args: any[], answered: boolean}[]>}
   */
  async calls(operation) {
    const all = await this.page.evaluate(() => window.__fakeBackend.calls);
    return operation ? all.filter((c) => c.operation === operation) : all;
  }

  /**
   * Waits until the page made at least `count` calls of the operation.
   * @param {string} operation
   * @param {number} [count]
   */
  async waitForCalls(operation, count = 1) {
    await this.page.waitForFunction(
      ([op, n]) => window.__fakeBackend.calls.filter((c) => c.operation === op).length >= n,
      /** @type {[string, number]} */ ([operation, count]),
    );
    return this.calls(operation);
  }

  /**
   * Answers the next call of the operation this way (queued after earlier ones).
   * @param {string} operation
   * @param {Answer} answer
   */
  async once(operation, answer) {
    await this.page.evaluate(([op, a]) => {
      const fake = window.__fakeBackend;
      (fake.once[op] ??= []).push(a);
    }, /** @type {[string, Answer]} */ ([operation, answer]));
  }

  /**
   * Answers every later call of the operation this way.
   * @param {string} operation
   * @param {Answer | undefined} answer  undefined restores the default
   */
  async standing(operation, answer) {
    await this.page.evaluate(([op, a]) => {
      const fake = window.__fakeBackend;
      if (a === null) delete fake.standing[op];
      else fake.standing[op] = a;
    }, /** @type {[string, Answer | null]} */ ([operation, answer ?? null]));
  }

  /**
   * Lets a held call go, by its place among the held calls of the operation
   * (0 is the oldest still held); without an answer it gets the default.
   * @param {string} operation
   * @param {number} [index]
   * @param {Answer} [answer]
   */
  async release(operation, index = 0, answer) {
    await this.page.evaluate(([op, i, a]) => window.__fakeBackend.release(op, i, a ?? undefined),
      /** @type {[string, number, Answer | null]} */ ([operation, index, answer ?? null]));
  }

  /** @param {import("../src/wire").FileReport[]} reports */
  async addFiles(reports) {
    await this.page.evaluate((r) => window.__fakeBackend.addFiles(r), reports);
  }

  /** @param {import("../src/wire").ProcessReport[]} results */
  async addResults(results) {
    await this.page.evaluate((r) => window.__fakeBackend.addResults(r), results);
  }

  /** @returns {Promise<import("../src/wire").UserSettings>} */
  async lastSavedSettings() {
    const saves = await this.calls("SaveSettings");
    assert.ok(saves.length > 0, "no SaveSettings call");
    return saves[saves.length - 1].args[0];
  }

  /**
   * Delivers an event as the window does.
   * @param {"files-dropped" | "files-dropped-rejected"} name
   * @param {unknown} argument
   */
  async send(name, argument) {
    await this.page.evaluate(([n, text]) => window.__blandifyDeliver(n, text),
      /** @type {[string, string]} */ ([name, JSON.stringify(argument)]));
  }

  /**
   * Drops paths on the window and waits for their inspection to be answered.
   * @param {string[]} paths
   */
  async drop(paths) {
    const before = (await this.calls("InspectPaths")).length;
    await this.send("files-dropped", paths);
    await this.page.waitForFunction((n) => {
      const calls = window.__fakeBackend.calls.filter((c) => c.operation === "InspectPaths");
      return calls.length > n && calls.every((c) => c.answered);
    }, before);
    await this.idle();
  }

  /** Waits until every answered call has been drawn and no call is open but held ones. */
  async idle() {
    await this.page.waitForFunction(() => {
      const fake = window.__fakeBackend;
      const held = new Set(fake.held.map((h) => h.call));
      return fake.calls.every((c) => c.answered || held.has(c));
    });
    await this.redraw();
    await this.redraw();
  }

  /** @param {string} name */
  button(name) {
    return this.page.getByRole("button", { name, exact: true });
  }

  /** The queue row's button of a file, by its name. @param {string} name */
  row(name) {
    return this.page.getByRole("button", { name: `Inspect ${name}`, exact: true });
  }

  /** The queue row's checkbox of a file, by its name. @param {string} name */
  tick(name) {
    return this.page.getByRole("checkbox", { name: `Select ${name}`, exact: true });
  }

  /** The primary button of the action bar. */
  primary() {
    // The action bar's last button; a Cancel stands before it during a clean.
    return this.page.locator("footer").getByRole("button").last();
  }

  async openDrawer() {
    await this.button("Settings").click();
    await this.dialog("Settings").waitFor();
  }

  async closeDrawer() {
    await this.button("Close settings").click();
    await this.dialog("Settings").waitFor({ state: "detached" });
  }

  /** @param {string} name */
  dialog(name) {
    return this.page.getByRole("dialog", { name, exact: true }).or(this.page.getByRole("alertdialog", { name, exact: true }));
  }

  /** The polite live regions of the status lines, and the error notice. */
  statusLine() {
    return this.page.locator('[role="status"], [aria-live="polite"], [role="alert"] .notice-text');
  }

  /**
   * Waits until the status line reads exactly this text.
   * @param {string} text
   */
  async expectStatus(text) {
    await eventually(async () => {
      const texts = (await this.statusLine().allInnerTexts()).map((s) => s.replace(/^[\s·]+/, "").trim());
      assert.ok(texts.includes(text), `status line ${JSON.stringify(texts)} does not read ${JSON.stringify(text)}`);
    });
  }

  /**
   * Waits until the locator's visible text is exactly this.
   * @param {import("playwright-core").Locator} locator
   * @param {string} text
   */
  async expectText(locator, text) {
    await eventually(async () => assert.equal((await locator.innerText()).trim(), text));
  }

  /**
   * Whether the element has the focus (polled: focus may move after a frame).
   * @param {import("playwright-core").Locator} locator
   */
  async expectFocused(locator) {
    await eventually(async () => assert.ok(await locator.evaluate((el) => el === document.activeElement),
      `${locator} is not focused; focus is on ${await this.focusedText()}`));
  }

  async focusedText() {
    return this.page.evaluate(() => {
      const el = document.activeElement;
      return el ? `<${el.tagName.toLowerCase()}> ${el.getAttribute("aria-label") ?? el.textContent?.trim()}` : "nothing";
    });
  }

  /** @returns {Promise<string | null>} */
  theme() {
    return this.page.evaluate(() => document.documentElement.getAttribute("data-theme"));
  }

  /**
   * Runs axe-core on the page as it is; returns the serious and critical
   * violations, one line each. The source goes in through the driver, so the
   * page's CSP stays as the window has it. While a modal is open, what lies
   * dimmed under its backdrop is not read for contrast: it is meant to recede.
   */
  async accessibilityViolations() {
    await this.page.evaluate(axeSource);
    return this.page.evaluate(async () => {
      /** @param {any} result */
      const serious = (result) => result.violations
        .filter((/** @type {any} */ v) => v.impact === "serious" || v.impact === "critical")
        .map((/** @type {any} */ v) => `${v.impact} ${v.id}: ${v.help} — ` + v.nodes.map((/** @type {any} */ n) => {
          const data = n.any?.[0]?.data;
          const contrast = data?.contrastRatio ? ` (${data.fgColor} on ${data.bgColor}: ${data.contrastRatio})` : "";
          return `${n.target.join(" ")}${contrast}`;
        }).join(", "));
      // @ts-ignore axe is the global the injected source defines
      const axe = window.axe;
      const modals = Array.from(document.querySelectorAll('[aria-modal="true"], [role="dialog"]'));
      if (modals.length === 0) return serious(await axe.run(document));
      const rest = await axe.run(document, { rules: { "color-contrast": { enabled: false } } });
      const contrast = await axe.run({ include: modals }, { runOnly: ["color-contrast"] });
      return [...serious(rest), ...serious(contrast)];
    });
  }

  /** Fails on console errors, page errors, CSP violations, alerts and outside requests. */
  async assertClean() {
    const violations = await this.page.evaluate(() => window.__fakeBackend.violations).catch(() => []);
    assert.deepEqual([...this.errors, ...violations.map((v) => `CSP: ${v}`)], [], "the page reported errors");
    const outside = this.requests.filter((url) => !url.startsWith(`${origin}/`));
    assert.deepEqual(outside, [], "requests left the local origin");
  }
}
