// The frame: start-up, the welcome dialog, the theme, the confirm dialog over
// the drawer, the keyboard and the drag overlay.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe } from "node:test";
import { App, eventually, pageTest } from "./harness.mjs";

const lightBackground = "rgb(244, 241, 236)";
const darkBackground = "rgb(11, 16, 24)";

describe("welcome dialog", () => {
  const firstStart = { settings: { showWelcomeOnStartup: true }, colorScheme: /** @type {const} */ ("light") };

  pageTest("a first start opens it with Get started focused, and the theme follows the system", firstStart, async (app) => {
    const welcome = app.dialog("Clean metadata. Human files.");
    await welcome.waitFor();
    await app.expectFocused(app.button("Get started"));
    assert.match(await welcome.innerText(), /^Welcome to Blandify/i);
    const text = await welcome.innerText();
    for (const line of [
      "Blandify cleans document metadata on this device — no uploads, no telemetry. Drop in your .docx, .pptx, .xlsx, or .pdf files, pick a cleanup style, and export safe cleaned copies.",
      "Everything happens on this device.",
      "Originals are never modified by default.",
      "Cleaned copies appear beside the original as filename.blandified.ext.",
      "Metadata can reveal author names, company names, app fingerprints, and PDF producers.",
    ]) assert.ok(text.includes(line), `welcome lacks ${JSON.stringify(line)}`);
    assert.equal(await app.theme(), "light");
  });

  pageTest("Don't show again saves showWelcomeOnStartup false, and the next start shows none", firstStart, async (app) => {
    await app.button("Don't show again").click();
    await app.dialog("Clean metadata. Human files.").waitFor({ state: "detached" });
    const saved = await app.lastSavedSettings();
    assert.equal(saved.showWelcomeOnStartup, false);

    const next = await App.open({ settings: saved });
    try {
      await next.redraw();
      assert.equal(await next.dialog("Clean metadata. Human files.").count(), 0);
      await next.assertClean();
    } finally {
      await next.context.close();
    }
  });

  pageTest("Escape and the backdrop close it without saving; Tab stays inside", firstStart, async (app) => {
    const welcome = app.dialog("Clean metadata. Human files.");
    await app.expectFocused(app.button("Get started"));
    await app.page.keyboard.press("Tab");
    await app.expectFocused(app.button("Don't show again"));
    await app.page.keyboard.press("Tab");
    await app.expectFocused(app.button("Get started"));
    await app.page.keyboard.press("Shift+Tab");
    await app.expectFocused(app.button("Don't show again"));
    await app.page.keyboard.press("Escape");
    await welcome.waitFor({ state: "detached" });
    assert.deepEqual(await app.calls("SaveSettings"), []);

    const again = await App.open(firstStart);
    try {
      await again.dialog("Clean metadata. Human files.").waitFor();
      await again.page.mouse.click(5, 400);
      await again.dialog("Clean metadata. Human files.").waitFor({ state: "detached" });
      assert.deepEqual(await again.calls("SaveSettings"), []);
    } finally {
      await again.context.close();
    }
  });

  // The built-in version is the program's own, put in by the build: the
  // header never shows a stand-in, not even before the backend answers. A
  // failed AppInfo leaves the settings to load all the same.
  pageTest("a failed AppInfo shows the built-in version and the error, and the settings still load", {
    settings: { showWelcomeOnStartup: true, theme: "light" },
    standing: { AppInfo: { error: "bridge exploded" } },
    colorScheme: "dark",
    waitForStartup: false,
  }, async (app) => {
    await app.waitForCalls("LoadSettings");
    await app.idle();
    const built = /project\(blandify VERSION (\d+\.\d+\.\d+)/.exec(
      readFileSync(new URL("../../CMakeLists.txt", import.meta.url), "utf8"))?.[1];
    assert.equal(await app.page.locator("header").getByText(`v${built}`, { exact: true }).count(), 1);
    await app.expectStatus("bridge exploded");
    await app.dialog("Clean metadata. Human files.").waitFor();
    assert.equal(await app.theme(), "light");
  });

  // An unreadable settings file is not a corrupt one: it was left as it is,
  // and defaults saved over it would lose what it holds.
  pageTest("a failed settings load follows the system, opens no welcome, and saves nothing", {
    settings: { showWelcomeOnStartup: true, theme: "light" },
    standing: { LoadSettings: { error: "read settings: open: permission denied" } },
    colorScheme: "dark",
    waitForStartup: false,
  }, async (app) => {
    await app.expectStatus("read settings: open: permission denied");
    assert.equal(await app.dialog("Clean metadata. Human files.").count(), 0);
    assert.equal(await app.theme(), "dark");
    await app.openDrawer();
    await app.page.getByLabel("Theme", { exact: true }).selectOption({ label: "Light" });
    await app.expectStatus("The settings could not be read at start-up, so changes are not saved: " +
      "read settings: open: permission denied");
    assert.deepEqual(await app.calls("SaveSettings"), []);
  });
});

describe("loading", () => {
  // Every test also fails on any request outside the local origin; this one
  // says what the page does fetch, through a whole clean.
  pageTest("the page fetches only its own files, and only from its origin", {}, async (app) => {
    await app.drop(["/home/user/report.docx"]);
    await app.primary().click();
    await app.button("Clean more files").waitFor();
    const origin = new URL(app.page.url()).origin;
    const fetched = new Set(app.requests.map((url) => {
      assert.ok(url.startsWith(`${origin}/`), `request to ${url}`);
      return new URL(url).pathname;
    }));
    const own = ["/index.html", "/theme.js", "/app.js", "/app.css", "/nunito-latin-400-normal.woff2", "/favicon.ico", "/icon.png"];
    assert.deepEqual([...fetched].filter((path) => !own.includes(path)), []);
    for (const path of ["/index.html", "/theme.js", "/app.js", "/app.css"]) assert.ok(fetched.has(path), `${path} was not loaded`);
    assert.ok(await app.page.evaluate(async () => (await document.fonts.load("14px Nunito")).length > 0), "the web font did not load");
  });
});

describe("theme", () => {
  // Settings never arrive in these cases: what shows is the head script's work.
  const beforeSettings = [
    { stored: "light", system: "dark", painted: "light", background: lightBackground },
    { stored: "dark", system: "light", painted: "dark", background: darkBackground },
    { stored: "system", system: "dark", painted: "dark", background: darkBackground },
    { stored: "system", system: "light", painted: "light", background: lightBackground },
    { stored: undefined, system: "light", painted: "light", background: lightBackground },
  ];
  for (const c of beforeSettings) {
    pageTest(`stored ${c.stored} on a ${c.system} system paints ${c.painted} before the settings arrive`, {
      localStorage: c.stored ? { "blandify-theme": c.stored } : {},
      colorScheme: /** @type {"light" | "dark"} */ (c.system),
      once: { LoadSettings: [{ hold: true }] },
      waitForStartup: false,
    }, async (app) => {
      await app.waitForCalls("LoadSettings");
      assert.equal(await app.theme(), c.painted);
      assert.equal(await app.page.evaluate(() => getComputedStyle(document.body).backgroundColor), c.background);
      await app.release("LoadSettings");
    });
  }

  pageTest("the loaded theme wins over the stored one and is stored for the next start", {
    settings: { theme: "light" },
    localStorage: { "blandify-theme": "dark" },
  }, async (app) => {
    assert.equal(await app.theme(), "light");
    assert.equal(await app.page.evaluate(() => localStorage.getItem("blandify-theme")), "light");
  });

  pageTest("with theme system, a change of the system's scheme repaints without a reload", {
    settings: { theme: "system" },
    colorScheme: "dark",
  }, async (app) => {
    assert.equal(await app.theme(), "dark");
    await app.page.emulateMedia({ colorScheme: "light" });
    await eventually(async () => assert.equal(await app.theme(), "light"));
    await app.page.emulateMedia({ colorScheme: "dark" });
    await eventually(async () => assert.equal(await app.theme(), "dark"));
  });

  pageTest("a fixed theme ignores the system's changes", { settings: { theme: "dark" }, colorScheme: "light" }, async (app) => {
    assert.equal(await app.theme(), "dark");
    await app.page.emulateMedia({ colorScheme: "dark" });
    await app.page.emulateMedia({ colorScheme: "light" });
    await app.redraw();
    assert.equal(await app.theme(), "dark");
  });
});

describe("confirm dialog and keyboard", () => {
  pageTest("over the open drawer: focus inside, Tab trapped, Escape cancels only the dialog, then closes the drawer", {
    settings: { advancedOverwrite: true },
  }, async (app) => {
    await app.drop(["/home/user/report.docx"]);
    await app.button("Settings").click();
    const drawer = app.dialog("Settings");
    await drawer.waitFor();
    const toggle = app.page.getByLabel("Use overwrite mode for the next clean");
    await toggle.check();
    await app.idle();
    await toggle.focus();
    // The drawer's backdrop covers the action bar; the click goes straight to
    // the button, as a keyboard user's Enter would.
    await app.button("Clean originals").dispatchEvent("click");

    const confirm = app.dialog("Overwrite originals?");
    await confirm.waitFor();
    assert.match(await confirm.innerText(), /You are about to clean 1 file\. Backups will be created before originals are replaced\./);
    await app.expectFocused(confirm.getByRole("button", { name: "Cancel", exact: true }));
    await app.page.keyboard.press("Tab");
    await app.expectFocused(confirm.getByRole("button", { name: "Continue", exact: true }));
    await app.page.keyboard.press("Tab");
    await app.expectFocused(confirm.getByRole("button", { name: "Cancel", exact: true }));
    await app.page.keyboard.press("Shift+Tab");
    await app.expectFocused(confirm.getByRole("button", { name: "Continue", exact: true }));

    await app.page.keyboard.press("Escape");
    await confirm.waitFor({ state: "detached" });
    assert.ok(await drawer.isVisible(), "the drawer closed with the dialog");
    await app.expectFocused(toggle);
    await app.expectStatus("Cleaning cancelled.");
    assert.deepEqual(await app.calls("Process"), []);

    await app.page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
  });

  pageTest("the settings button opens and closes the drawer and reports it; its close button and backdrop close it", {}, async (app) => {
    const settings = app.button("Settings");
    assert.equal(await settings.getAttribute("aria-expanded"), "false");
    await settings.click();
    await app.dialog("Settings").waitFor();
    assert.equal(await settings.getAttribute("aria-expanded"), "true");
    await app.button("Close settings").click();
    await app.dialog("Settings").waitFor({ state: "detached" });
    await settings.click();
    await app.page.mouse.click(20, 400);
    await app.dialog("Settings").waitFor({ state: "detached" });
  });
});

describe("drag overlay", () => {
  /**
   * Dispatches a drag event at the page; returns whether its default was
   * prevented.
   * @param {App} app
   * @param {string} type
   * @param {boolean} withFile
   */
  const drag = (app, type, withFile) =>
    app.page.evaluate(([t, file]) => {
      const data = new DataTransfer();
      if (file) data.items.add(new File(["x"], "report.docx"));
      else data.setData("text/plain", "a text selection");
      const event = new DragEvent(t, { bubbles: true, cancelable: true, dataTransfer: data });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    }, /** @type {[string, boolean]} */ ([type, withFile]));
  /** @param {App} app */
  const overlay = (app) => app.page.getByText("Drop files to clean", { exact: true });

  pageTest("shows for file drags only, counts nested enters, and hides on the last leave or a drop", {}, async (app) => {
    await drag(app, "dragenter", false);
    assert.equal(await drag(app, "dragover", false), false, "a text drag's dragover was suppressed");
    await app.redraw();
    assert.equal(await overlay(app).count(), 0, "a text drag showed the overlay");

    await drag(app, "dragenter", true);
    await overlay(app).waitFor();
    assert.equal(await drag(app, "dragover", true), true, "a file drag's dragover was not suppressed");
    await drag(app, "dragenter", true);
    await drag(app, "dragleave", true);
    await app.redraw();
    assert.ok(await overlay(app).isVisible(), "the overlay hid while the drag was still over a child");
    await drag(app, "dragleave", true);
    await overlay(app).waitFor({ state: "detached" });

    await drag(app, "dragenter", true);
    await overlay(app).waitFor();
    assert.equal(await drag(app, "drop", false), true, "a drop was not suppressed");
    await overlay(app).waitFor({ state: "detached" });
    // The count was reset by the drop: one enter shows it again, one leave hides it.
    await drag(app, "dragenter", true);
    await overlay(app).waitFor();
    await drag(app, "dragleave", true);
    await overlay(app).waitFor({ state: "detached" });
  });

  pageTest("reads Processing — drop will queue while busy, and lets clicks through", { once: { InspectPaths: [{ hold: true }] } }, async (app) => {
    await app.send("files-dropped", ["/home/user/report.docx"]);
    await app.waitForCalls("InspectPaths");
    await drag(app, "dragenter", true);
    const busyCard = app.page.getByText("Processing — drop will queue", { exact: true });
    await busyCard.waitFor();
    assert.equal(await busyCard.evaluate((el) => {
      for (let e = /** @type {Element | null} */ (el); e; e = e.parentElement) {
        if (getComputedStyle(e).position === "fixed") return getComputedStyle(e).pointerEvents;
      }
      return "no fixed container";
    }), "none");
    await app.release("InspectPaths");
    await app.idle();
  });
});
