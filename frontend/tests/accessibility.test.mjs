// axe-core on every view of the page, in both themes: no serious or critical
// violation.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { App, pageTest } from "./harness.mjs";
import { cleanedResult, failedResult, fileReport, unreadableReport } from "./fixtures.mjs";

const files = ["/home/user/a.docx", "/home/user/b.pdf", "/home/user/broken.xlsx"];
// A name and a setting with hidden characters, so that their markers and
// warnings are read too.
const hidden = "/home/user/invoice\u202Efdp\u200B.docx";

/** @type {Record<string, (app: App) => Promise<void>>} */
const views = {
  empty: async () => {},
  working: async (app) => {
    await app.drop([...files, hidden]);
    await app.row("invoice⟨U+202E⟩fdp⟨U+200B⟩.docx").click();
    await app.page.getByText("After cleaning", { exact: true }).waitFor();
  },
  results: async (app) => {
    await app.drop([...files.slice(0, 2), hidden]);
    await app.primary().click();
    await app.button("Clean more files").waitFor();
  },
  "drawer open": async (app) => {
    await app.drop(files);
    await app.openDrawer();
  },
  "dialog open": async (app) => {
    await app.drop(files);
    await app.page.getByRole("radio", { name: "Personal" }).click();
    await app.page.getByLabel("Your name").fill("");
    await app.idle();
    await app.primary().click();
    await app.dialog("Personal name required").waitFor();
  },
  "error notice": async (app) => {
    await app.standing("SelectFiles", { error: "desktop bridge is not ready" });
    await app.button("Browse files").click();
    await app.page.getByRole("alert").waitFor();
  },
  "welcome open": async (app) => {
    await app.dialog("Clean metadata. Human files.").waitFor();
  },
};

describe("accessibility", () => {
  for (const theme of ["light", "dark"]) {
    for (const [view, reach] of Object.entries(views)) {
      pageTest(`${view}, ${theme}`, {
        settings: { theme, showWelcomeOnStartup: view === "welcome open", defaultCompany: "Morvan\uFEFFtel" },
        files: [unreadableReport("/home/user/broken.xlsx")],
        results: [cleanedResult(fileReport(files[0]), { warnings: ["Comments remain in the body."] }), failedResult(fileReport(files[1]))],
      }, async (app) => {
        await reach(app);
        await app.idle();
        assert.equal(await app.theme(), theme);
        assert.deepEqual(await app.accessibilityViolations(), []);
      });
    }
  }
});
