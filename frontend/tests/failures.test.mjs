// Failures nobody sees read as success: every backend call that fails shows
// its text in the view where it happened, as an error, until it is dismissed
// or the next action replaces it; and the empty view says what became of a
// drop, a browse or the sample.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { App, pageTest } from "./harness.mjs";
import { cleanedResult, fileReport } from "./fixtures.mjs";

const a = "/home/user/a.docx";

/** @param {App} app */
const notice = (app) => app.page.getByRole("alert");

/**
 * Waits for the error notice to read text, then dismisses it.
 * @param {App} app
 * @param {string} text
 */
async function expectErrorThenDismiss(app, text) {
  await app.expectText(notice(app).locator(".notice-text"), text);
  await notice(app).getByRole("button", { name: "Dismiss this message" }).click();
  await notice(app).waitFor({ state: "detached" });
}

/**
 * Drops a and cleans it in overwrite mode's result shape, landing in the
 * results view with Open, Show in folder and Restore original on its card.
 * @param {App} app
 */
async function toResults(app) {
  await app.drop([a]);
  await app.primary().click();
  await app.page.getByRole("button", { name: "Clean more files", exact: true }).waitFor();
  await app.idle();
}

describe("a failed backend call shows its text in its view", () => {
  const cases = [
    {
      what: "Browse files, in the empty view",
      standing: { SelectFiles: { error: "desktop bridge is not ready" } },
      act: async (/** @type {App} */ app) => app.button("Browse files").click(),
      text: "desktop bridge is not ready",
    },
    {
      what: "the sample, in the empty view",
      standing: { TrySampleFile: { error: "create the sample: open: permission denied" } },
      act: async (/** @type {App} */ app) => app.button("or try a sample").click(),
      text: "create the sample: open: permission denied",
    },
    {
      what: "the review, in the working view",
      standing: { Preview: { error: "inspect a.docx again before processing" } },
      act: async (/** @type {App} */ app) => app.drop([a]),
      text: "inspect a.docx again before processing",
    },
    {
      what: "the clean of a file deleted after its review, in the working view, with what to do",
      standing: { Process: { error: "verify file state for /home/user/a.docx: no such file or directory" } },
      act: async (/** @type {App} */ app) => {
        await app.drop([a]);
        await app.primary().click();
      },
      text: "verify file state for /home/user/a.docx: no such file or directory. It was moved, renamed or " +
        "deleted after it was reviewed: put it back, or untick it and clean the others.",
    },
    {
      what: "Open, in the results view",
      standing: { OpenPath: { error: "cannot open a.docx: it is no longer there (moved or deleted)" } },
      act: async (/** @type {App} */ app) => {
        await toResults(app);
        await app.button("Open").click();
      },
      text: "cannot open a.docx: it is no longer there (moved or deleted)",
    },
    {
      what: "Show in folder, in the results view",
      standing: { ShowInFolder: { error: "no file manager or folder opener answered" } },
      act: async (/** @type {App} */ app) => {
        await toResults(app);
        await app.button("Show in folder").click();
      },
      text: "no file manager or folder opener answered",
    },
    {
      what: "Restore original, in the results view",
      standing: { RestoreBackup: { error: "backup is not available for restore in this session" } },
      act: async (/** @type {App} */ app) => {
        await toResults(app);
        await app.button("Restore original").click();
        await app.dialog("Restore original?").getByRole("button", { name: "Restore", exact: true }).click();
      },
      text: "backup is not available for restore in this session",
    },
  ];
  for (const c of cases) {
    pageTest(c.what, {
      standing: c.standing,
      results: [cleanedResult(fileReport(a), { outputPath: a, backupPath: `${a}.bak` })],
    }, async (app) => {
      await c.act(app);
      await expectErrorThenDismiss(app, c.text);
    });
  }

  pageTest("the next action replaces an error", {
    once: { SelectFiles: [{ error: "desktop bridge is not ready" }, { value: [a] }] },
  }, async (app) => {
    await app.button("Browse files").click();
    await app.expectText(notice(app).locator(".notice-text"), "desktop bridge is not ready");
    await app.button("Browse files").click();
    await app.expectStatus("1 file inspected.");
    assert.equal(await notice(app).count(), 0);
  });

  pageTest("a settings file reset at start-up stays in sight while launch files are inspected", {
    standing: {
      LoadSettings: { error: "settings file is corrupt and defaults were loaded: json: syntax error at byte 1" },
      TakeLaunchFiles: { value: { accepted: [a], rejected: [] } },
    },
    waitForStartup: false,
  }, async (app) => {
    await app.expectStatus("1 file inspected.");
    await expectErrorThenDismiss(app, "settings file is corrupt and defaults were loaded: json: syntax error at byte 1");
  });
});

describe("the empty view says what became of a way in", () => {
  pageTest("a cancelled Browse", { standing: { SelectFiles: { value: [] } } }, async (app) => {
    await app.button("Browse files").click();
    await app.page.getByText("No files selected.", { exact: true }).waitFor();
    assert.equal(await notice(app).count(), 0);
  });

  pageTest("a drop too large for one go says what it took and how many it left out, and why", {}, async (app) => {
    await app.send("files-dropped", [a]);
    await app.send("files-dropped-rejected", [
      { path: "/home/user/notes.txt", reason: "unsupported file type" },
      { path: "+ 44 more files", reason: "at most 10000 files are taken from one drop; drop the rest separately" },
    ]);
    await app.expectStatus("1 file inspected. 44 more files left out: at most 10000 files are taken from one drop; " +
      "drop the rest separately. Ignored 1 unsupported file. Choose .pptx, .docx, .xlsx, or .pdf files.");
  });

  pageTest("a drop of nothing but folders and unsupported files", {}, async (app) => {
    await app.send("files-dropped-rejected", [
      { path: "/home/user/Reports", reason: "folders are not supported" },
      { path: "/home/user/notes.txt", reason: "unsupported file type" },
    ]);
    await app.page.getByText("Ignored 1 unsupported file, 1 folder. Choose .pptx, .docx, .xlsx, or .pdf files.",
      { exact: true }).waitFor();
  });
});
