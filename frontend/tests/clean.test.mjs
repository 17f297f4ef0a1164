// The clean flow: review then clean, the Personal prompt, the output folder,
// both overwrite confirmations, the results view and its cards, and restore.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { App, eventually, pageTest } from "./harness.mjs";
import { cleanedResult, failedResult, fileReport } from "./fixtures.mjs";

const a = "/home/user/a.docx";
const b = "/home/user/b.pdf";

/**
 * Drops the files and runs the clean with the default answers, landing in
 * the results view.
 * @param {App} app
 * @param {string[]} paths
 */
async function dropAndClean(app, paths) {
  await app.drop(paths);
  await app.expectText(app.primary(), "Create clean copies");
  await app.primary().click();
  await app.page.getByRole("button", { name: "Clean more files", exact: true }).waitFor();
  await app.idle();
}

/**
 * The result card of a file, by its name.
 * @param {App} app
 * @param {string} name
 */
const card = (app, name) => app.page.getByRole("listitem").filter({ has: app.page.getByText(name, { exact: true }) });

describe("review and clean", () => {
  // The start-up leaves the overrides' flags as they begin; picking a preset
  // sets them, and the engine's privacy preset sets them all anyway.
  pageTest("two unreviewed files: Review metadata, then Create clean copies, then the results", {
    once: { Preview: [{ value: null }] },
  }, async (app) => {
    await app.drop([a, b]);
    await app.expectText(app.primary(), "Review metadata");

    await app.once("Preview", { hold: true });
    await app.primary().click();
    await app.expectText(app.primary(), "Reviewing...");
    assert.equal(await app.primary().isDisabled(), true);
    await app.expectStatus("Preparing before and after preview...");
    await app.release("Preview");
    await app.expectStatus("Preview ready. Review the file identity before cleaning.");
    await app.expectText(app.primary(), "Create clean copies");

    await app.once("Process", { hold: true });
    await app.primary().click();
    await app.expectText(app.primary(), "Cleaning...");
    await app.expectStatus("Creating cleaned copies...");
    const [process] = await app.waitForCalls("Process");
    assert.deepEqual(process.args[0], {
      paths: [a, b],
      preset: "privacy",
      personalName: "",
      settings: {
        title: "", author: "", subject: "", keywords: "", company: "Morvantel", manager: "", creator: "", producer: "",
        application: "", lastModifiedBy: "", created: "", modified: "", clearCustom: false, clearNonEssential: false,
        removeSuspicious: true,
      },
      overwrite: false,
      confirmedOverwrite: false,
      outputDir: "",
    });
    await app.release("Process");
    await app.page.getByRole("heading", { name: "2 files cleaned", exact: true }).waitFor();
    await app.page.getByText("Originals untouched. Cleaned copies are beside them.", { exact: true }).waitFor();
    await app.idle();
    assert.deepEqual((await app.calls("InspectPaths")).at(-1)?.args, [["/home/user/a.blandified.docx", "/home/user/b.blandified.pdf"]]);
  });

  pageTest("after a clean the outputs are queued unticked and the inputs unticked", {
    standing: { SelectFiles: { value: ["/home/user/c.xlsx"] } },
  }, async (app) => {
    await dropAndClean(app, [a, b]);
    await app.button("Clean more files").click();
    await app.tick("c.xlsx").waitFor();
    await app.idle();
    const ticks = {};
    for (const name of ["a.docx", "b.pdf", "a.blandified.docx", "b.blandified.pdf", "c.xlsx"]) {
      ticks[name] = await app.tick(name).isChecked();
    }
    assert.deepEqual(ticks, { "a.docx": false, "b.pdf": false, "a.blandified.docx": false, "b.blandified.pdf": false, "c.xlsx": true });
    await app.expectStatus("1 file inspected.");
  });

  pageTest("a whole failed clean keeps the working view and shows the backend's text", {
    standing: { Process: { error: "file a.docx changed after preview; inspect it again before cleaning" } },
  }, async (app) => {
    await app.drop([a]);
    await app.primary().click();
    await app.expectStatus("file a.docx changed after preview; inspect it again before cleaning");
    await app.expectText(app.primary(), "Create clean copies");
    assert.equal(await app.primary().isEnabled(), true);
    assert.equal(await app.button("Clean more files").count(), 0);
  });
});

describe("guards before cleaning", () => {
  pageTest("Personal with a blank name asks; cancelling stops with its status", {
    settings: { defaultPreset: "personal" },
  }, async (app) => {
    await app.drop([a]);
    await app.primary().click();
    const prompt = app.dialog("Personal name required");
    await prompt.waitFor();
    assert.match(await prompt.innerText(), /What name should Blandify use for Personal files\?/);
    assert.equal(await prompt.getByRole("textbox").getAttribute("placeholder"), "Your name");
    assert.equal(await prompt.getByRole("button", { name: "Save and continue" }).isDisabled(), true);
    await prompt.getByRole("button", { name: "Cancel", exact: true }).click();
    await prompt.waitFor({ state: "detached" });
    await app.expectStatus("Add a personal name before using the Personal preset.");
    assert.deepEqual(await app.calls("Process"), []);
  });

  pageTest("Personal: a typed name, confirmed with Enter, is saved as the default name and used", {
    settings: { defaultPreset: "personal" },
  }, async (app) => {
    await app.drop([a]);
    await app.primary().click();
    const prompt = app.dialog("Personal name required");
    await prompt.waitFor();
    const field = prompt.getByRole("textbox");
    await app.expectFocused(field);
    await field.fill("   ");
    await field.press("Enter");
    assert.ok(await prompt.isVisible(), "Enter confirmed a blank name");
    await field.fill("  Ada Lovelace ");
    await field.press("Enter");
    await prompt.waitFor({ state: "detached" });
    const [process] = await app.waitForCalls("Process");
    assert.equal(process.args[0].personalName, "Ada Lovelace");
    assert.equal(process.args[0].preset, "personal");
    assert.equal((await app.lastSavedSettings()).defaultAuthor, "Ada Lovelace");
    assert.equal((await app.calls("Preview")).at(-1)?.args[0].personalName, "Ada Lovelace");
  });

  // Where the copies will go is said in the action bar before the clean.
  const destinations = [
    { behaviour: "same", folder: "", text: "· copies go beside the originals" },
    { behaviour: "custom", folder: "/home/user/Clean Copies/", text: "· copies go to Clean Copies" },
    { behaviour: "custom", folder: "", text: "· choose the copies' folder in Settings" },
    { behaviour: "ask", folder: "", text: "· you will be asked where copies go" },
  ];
  for (const c of destinations) {
    pageTest(`the action bar says where copies go: ${c.text}`, {
      settings: { outputFolderBehavior: c.behaviour, customOutputFolder: c.folder },
    }, async (app) => {
      await app.drop([a]);
      await app.expectText(app.page.locator(".mode-destination"), c.text);
    });
  }

  const folders = [
    { behaviour: "custom", folder: "", answer: undefined, status: "Choose a custom output folder in Settings first.", outputDir: undefined },
    { behaviour: "custom", folder: "/home/user/Clean", answer: undefined, status: undefined, outputDir: "/home/user/Clean" },
    { behaviour: "ask", folder: "", answer: { value: "" }, status: "1 file inspected.", outputDir: undefined },
    { behaviour: "ask", folder: "", answer: { value: "/media/usb" }, status: undefined, outputDir: "/media/usb" },
    { behaviour: "ask", folder: "", answer: { error: "desktop bridge is not ready" }, status: "desktop bridge is not ready", outputDir: undefined },
  ];
  for (const c of folders) {
    const what = c.outputDir ? `cleans into ${c.outputDir}` : `stops with ${JSON.stringify(c.status)}`;
    pageTest(`output folder ${c.behaviour} ${JSON.stringify(c.folder)} ${c.answer ? JSON.stringify(c.answer) : ""}: ${what}`, {
      settings: { outputFolderBehavior: c.behaviour, customOutputFolder: c.folder },
      standing: c.answer ? { SelectOutputFolder: c.answer } : {},
    }, async (app) => {
      await app.drop([a]);
      await app.primary().click();
      if (c.outputDir === undefined) {
        await app.expectStatus(/** @type {string} */ (c.status));
        await app.idle();
        assert.deepEqual(await app.calls("Process"), []);
      } else {
        const [process] = await app.waitForCalls("Process");
        assert.equal(process.args[0].outputDir, c.outputDir);
      }
      assert.equal((await app.calls("SelectOutputFolder")).length, c.behaviour === "ask" ? 1 : 0);
    });
  }
});

describe("overwrite mode", () => {
  /**
   * Arms the overwrite toggle from the drawer with the files dropped.
   * @param {App} app
   * @param {string[]} paths
   */
  async function armOverwrite(app, paths) {
    await app.drop(paths);
    await app.openDrawer();
    await app.page.getByLabel("Use overwrite mode for the next clean").check();
    await app.closeDrawer();
    await app.idle();
    await app.page.getByText("Overwrite mode · backup created first", { exact: true }).waitFor();
    await app.expectText(app.primary(), "Clean originals");
    const preview = (await app.calls("Preview")).at(-1)?.args[0];
    assert.equal(preview.overwrite, true);
    assert.equal(preview.confirmedOverwrite, true);
  }

  const declines = [
    { decline: "Overwrite originals?", status: "Cleaning cancelled." },
    { decline: "Confirm overwrite mode", status: "Overwrite cancelled." },
  ];
  for (const c of declines) {
    pageTest(`declining ${c.decline} stops with ${c.status}`, { settings: { advancedOverwrite: true } }, async (app) => {
      await armOverwrite(app, [a, b]);
      await app.primary().click();
      const first = app.dialog("Overwrite originals?");
      await first.waitFor();
      assert.match(await first.innerText(), /You are about to clean 2 files\. Backups will be created before originals are replaced\./);
      if (c.decline !== "Overwrite originals?") {
        await first.getByRole("button", { name: "Continue", exact: true }).click();
        await app.dialog("Confirm overwrite mode").waitFor();
      }
      await app.dialog(c.decline).getByRole("button", { name: "Cancel", exact: true }).click();
      await app.expectStatus(c.status);
      assert.deepEqual(await app.calls("Process"), []);
    });
  }

  pageTest("both confirmations given: the request carries overwrite and confirmedOverwrite", {
    settings: { advancedOverwrite: true },
    results: [cleanedResult(fileReport(a), { outputPath: a, backupPath: `${a}.bak`, message: "Original cleaned and backup created" })],
  }, async (app) => {
    await armOverwrite(app, [a]);
    await app.primary().click();
    await app.dialog("Overwrite originals?").getByRole("button", { name: "Continue", exact: true }).click();
    const second = app.dialog("Confirm overwrite mode");
    await second.waitFor();
    assert.match(await second.innerText(),
      /Overwrite mode is advanced\. Blandify will create and verify a \.bak backup before replacing each original\. Continue\?/);
    await app.once("Process", { hold: true });
    await second.getByRole("button", { name: "Yes, overwrite", exact: true }).click();
    await app.expectStatus("Creating backups and cleaning originals...");
    const [process] = await app.waitForCalls("Process");
    assert.equal(process.args[0].overwrite, true);
    assert.equal(process.args[0].confirmedOverwrite, true);
    await app.release("Process");
    await app.page.getByRole("heading", { name: "1 file cleaned", exact: true }).waitFor();
    await app.page.getByText("Originals replaced with backups beside them.", { exact: true }).waitFor();
  });

  // Whatever "Save cleaned copies" says, an overwrite asks for no folder
  // and sends none: the backend refuses an output folder with overwrite.
  for (const behaviour of ["same", "custom", "ask"]) {
    pageTest(`overwrite with output setting ${behaviour}: no folder asked or sent`, {
      settings: { advancedOverwrite: true, outputFolderBehavior: behaviour, customOutputFolder: "/home/user/Clean" },
      standing: { SelectOutputFolder: { value: "/media/usb" } },
      results: [cleanedResult(fileReport(a), { outputPath: a, backupPath: `${a}.bak` })],
    }, async (app) => {
      await armOverwrite(app, [a]);
      await app.openDrawer();
      await app.page.getByText(/"Save cleaned copies" does not apply to it\./).waitFor();
      await app.closeDrawer();
      await app.primary().click();
      await app.dialog("Overwrite originals?").getByRole("button", { name: "Continue", exact: true }).click();
      await app.dialog("Confirm overwrite mode").getByRole("button", { name: "Yes, overwrite", exact: true }).click();
      const [process] = await app.waitForCalls("Process");
      assert.equal(process.args[0].outputDir, "");
      assert.equal(process.args[0].overwrite, true);
      assert.deepEqual(await app.calls("SelectOutputFolder"), []);
    });
  }
});

describe("results", () => {
  const skipped = (/** @type {string} */ path) => failedResult(fileReport(path), {
    status: "Skipped", message: "PDF skipped: nothing to clean", error: undefined, nextAction: undefined,
  });
  const headings = [
    { results: [cleanedResult(fileReport(a))], heading: "1 file cleaned", mark: "✓" },
    { results: [cleanedResult(fileReport(a)), failedResult(fileReport(b))], heading: "1 cleaned · 1 need attention", mark: "!" },
    { results: [cleanedResult(fileReport(a)), skipped(b)], heading: "1 cleaned · 1 skipped", mark: "✓" },
    { results: [failedResult(fileReport(a)), skipped(b)], heading: "0 cleaned · 1 need attention", mark: "!" },
  ];
  for (const c of headings) {
    pageTest(`heading ${c.heading}`, { results: c.results }, async (app) => {
      await dropAndClean(app, [a, b].slice(0, Math.max(c.results.length, 1)));
      await app.page.getByRole("heading", { name: c.heading, exact: true }).waitFor();
      const hero = app.page.getByRole("heading", { name: c.heading, exact: true }).locator("xpath=../..");
      assert.ok((await hero.innerText()).trim().startsWith(c.mark), `hero mark is not ${c.mark}: ${await hero.innerText()}`);
    });
  }

  pageTest("cards: marks, messages, details and notes", {
    results: [
      cleanedResult(fileReport(a), { warnings: ["Comments remain in the body.", "Tracked changes remain."] }),
      failedResult(fileReport(b)),
      cleanedResult(fileReport("/home/user/c.xlsx"), { warnings: ["Hidden sheets remain."] }),
    ],
  }, async (app) => {
    await dropAndClean(app, [a, b, "/home/user/c.xlsx"]);
    const warned = card(app, "a.docx");
    assert.match(await warned.innerText(), /^✓/);
    assert.match(await warned.innerText(), /Cleaned copy created/);
    assert.equal(await warned.getByTitle("/home/user/a.blandified.docx", { exact: true }).count(), 1);
    // What remains shows without a click: the first note in full, a count of the rest.
    await app.page.getByText("Something remains in 2 cleaned files: what is still there is on their cards below.",
      { exact: true }).waitFor();
    assert.ok(await warned.getByText("Still in the file: Comments remain in the body.", { exact: true }).isVisible());
    await warned.getByText("1 more note", { exact: true }).click();
    await warned.getByText("Tracked changes remain.", { exact: true }).waitFor();
    assert.ok(await card(app, "c.xlsx").getByText("Still in the file: Hidden sheets remain.", { exact: true }).isVisible());
    assert.equal(await card(app, "c.xlsx").getByText(/more note/).count(), 0);

    const failed = card(app, "b.pdf");
    assert.match(await failed.innerText(), /^!/);
    assert.match(await failed.innerText(), /Needs attention/);
    await failed.getByText("Details", { exact: true }).click();
    await failed.getByText("open Office package: zip: not a valid zip file", { exact: true }).waitFor();
    await failed.getByText("Try opening it in Office and saving a fresh copy.", { exact: true }).waitFor();
  });

  pageTest("a failed card without a message shows its error", {
    results: [failedResult(fileReport(a), { message: "" })],
  }, async (app) => {
    await dropAndClean(app, [a]);
    assert.match(await card(app, "a.docx").innerText(), /open Office package: zip: not a valid zip file/);
  });

  // Open and Show in folder only where a cleaned file exists; Restore original
  // also for an overwrite whose re-inspection failed.
  const actions = [
    { name: "copy.docx", result: cleanedResult(fileReport("/d/copy.docx")), buttons: ["Open", "Show in folder"] },
    {
      name: "failed-copy.docx",
      result: failedResult(fileReport("/d/failed-copy.docx"), { outputPath: "/d/failed-copy.blandified.docx" }),
      buttons: [],
    },
    {
      name: "overwritten.docx",
      result: cleanedResult(fileReport("/d/overwritten.docx"), { outputPath: "/d/overwritten.docx", backupPath: "/d/overwritten.docx.bak" }),
      buttons: ["Open", "Show in folder", "Restore original"],
    },
    {
      name: "reinspect-failed.docx",
      result: failedResult(fileReport("/d/reinspect-failed.docx"), {
        outputPath: "/d/reinspect-failed.docx", backupPath: "/d/reinspect-failed.docx.bak",
        error: "re-inspect cleaned file: zip: not a valid zip file",
      }),
      buttons: ["Restore original"],
    },
    { name: "skipped.pdf", result: skipped("/d/skipped.pdf"), buttons: [] },
  ];
  pageTest("each card offers only the actions its result allows", { results: actions.map((c) => c.result) }, async (app) => {
    await dropAndClean(app, actions.map((c) => c.result.file.path));
    for (const c of actions) {
      const buttons = await card(app, c.name).getByRole("button").allInnerTexts();
      assert.deepEqual(buttons.map((t) => t.trim()), c.buttons, c.name);
    }
    await card(app, "copy.docx").getByRole("button", { name: "Open", exact: true }).click();
    await card(app, "copy.docx").getByRole("button", { name: "Show in folder", exact: true }).click();
    await app.button("Open output folder").click();
    await app.idle();
    assert.deepEqual((await app.calls("OpenPath")).map((c) => c.args), [["/d/copy.blandified.docx"]]);
    assert.deepEqual((await app.calls("ShowInFolder")).map((c) => c.args), [["/d/copy.blandified.docx"], ["/d/copy.blandified.docx"]]);
  });

  pageTest("Open output folder only when the first cleaned result has an output", {
    results: [failedResult(fileReport(a))],
  }, async (app) => {
    await dropAndClean(app, [a]);
    assert.equal(await app.button("Open output folder").count(), 0);
  });
});

describe("restore", () => {
  const overwritten = cleanedResult(fileReport(a), { outputPath: a, backupPath: `${a}.bak`, message: "Original cleaned and backup created" });

  pageTest("Restore original asks, restores from that result's backup, and keeps the other results", {
    settings: { advancedOverwrite: true },
    results: [overwritten, cleanedResult(fileReport(b), { outputPath: b, backupPath: `${b}.bak-2` })],
  }, async (app) => {
    await dropAndClean(app, [a, b]);
    const restore = card(app, "a.docx").getByRole("button", { name: "Restore original", exact: true });
    await restore.click();
    const confirm = app.dialog("Restore original?");
    await confirm.waitFor();
    assert.match(await confirm.innerText(), /Restore the original file from the backup created before overwrite\?/);
    await confirm.getByRole("button", { name: "Cancel", exact: true }).click();
    await confirm.waitFor({ state: "detached" });
    await app.expectFocused(restore);
    assert.deepEqual(await app.calls("RestoreBackup"), []);

    const inspections = (await app.calls("InspectPaths")).length;
    await restore.click();
    await confirm.getByRole("button", { name: "Restore", exact: true }).click();
    await app.expectText(card(app, "a.docx").locator(".result-message"), "Original restored from its backup.");
    assert.deepEqual(await card(app, "a.docx").getByRole("button", { name: "Restore original" }).count(), 0);
    assert.deepEqual((await app.calls("InspectPaths")).slice(inspections).map((c) => c.args), [[[a]]]);

    // The other file of the run can be restored next, from its own backup.
    await card(app, "b.pdf").getByRole("button", { name: "Restore original", exact: true }).click();
    await confirm.getByRole("button", { name: "Restore", exact: true }).click();
    await app.expectText(card(app, "b.pdf").locator(".result-message"), "Original restored from its backup.");
    assert.deepEqual((await app.calls("RestoreBackup")).map((c) => c.args), [[a, `${a}.bak`], [b, `${b}.bak-2`]]);
    await app.page.getByRole("heading", { name: "2 files cleaned", exact: true }).waitFor();
  });
});

describe("one clean at a time", () => {
  pageTest("a drop during a clean waits for its end, then is inspected; the button stays off meanwhile", {}, async (app) => {
    await app.drop([a]);
    await app.once("Process", { hold: true });
    await app.primary().click();
    await app.waitForCalls("Process");
    const inspections = (await app.calls("InspectPaths")).length;
    await app.send("files-dropped", [b]);
    await app.expectStatus("1 dropped file waits for the clean to finish.");
    assert.equal((await app.calls("InspectPaths")).length, inspections);
    assert.equal(await app.primary().isDisabled(), true);
    await app.release("Process");
    await eventually(async () => assert.deepEqual(
      (await app.calls("InspectPaths")).slice(inspections).map((c) => c.args[0]).filter((p) => p.includes(b)), [[b]]));
    await app.expectStatus("1 file inspected.");
  });

  pageTest("the files confirmed for an overwrite are the files processed, whatever a drop meanwhile brings", {
    settings: { advancedOverwrite: true },
  }, async (app) => {
    await app.drop([a]);
    await app.openDrawer();
    await app.page.getByLabel("Use overwrite mode for the next clean").check();
    await app.closeDrawer();
    await app.idle();
    await app.primary().click();
    const first = app.dialog("Overwrite originals?");
    await first.waitFor();
    await app.send("files-dropped", [b]);
    await first.getByRole("button", { name: "Continue", exact: true }).click();
    await app.dialog("Confirm overwrite mode").getByRole("button", { name: "Yes, overwrite", exact: true }).click();
    const [process] = await app.waitForCalls("Process");
    assert.deepEqual(process.args[0].paths, [a]);
  });

  pageTest("a newly ticked file is reviewed before the button offers the clean", {}, async (app) => {
    await app.drop([a, b]);
    await app.tick("b.pdf").uncheck();
    await app.idle();
    await app.expectText(app.primary(), "Create clean copies");
    await app.once("Preview", { hold: true });
    await app.tick("b.pdf").check();
    await app.expectText(app.primary(), "Review metadata");
    await app.release("Preview");
    await app.expectText(app.primary(), "Create clean copies");
  });
});

describe("progress and cancel", () => {
  pageTest("the clean shows each file done, and Cancel asks the backend to leave the rest", {
    results: [cleanedResult(fileReport(a)), failedResult(fileReport(b), {
      status: "Skipped", message: "Not cleaned: the clean was cancelled before this file", error: undefined,
      nextAction: "Clean it again when you are ready; nothing was written for it.",
    })],
  }, async (app) => {
    await app.drop([a, b]);
    await app.once("Process", { hold: true });
    await app.primary().click();
    await app.waitForCalls("Process");
    await app.send("clean-progress", { done: 1, total: 2 });
    await app.expectStatus("Cleaning 1 of 2…");
    await app.button("Cancel").click();
    await app.expectStatus("Cancelling: the files in progress finish first…");
    assert.equal((await app.calls("CancelProcess")).length, 1);
    assert.equal(await app.button("Cancel").isDisabled(), true);
    // A late count does not hide that a cancel is under way.
    await app.send("clean-progress", { done: 2, total: 2 });
    await app.expectStatus("Cancelling: the files in progress finish first…");
    await app.release("Process");
    await app.page.getByRole("heading", { name: "1 cleaned · 1 skipped", exact: true }).waitFor();
    await card(app, "b.pdf").getByText("Not cleaned: the clean was cancelled before this file", { exact: true }).waitFor();
    assert.equal(await app.button("Cancel").count(), 0);
  });

  pageTest("no Cancel and no count outside a clean", {}, async (app) => {
    await app.drop([a]);
    assert.equal(await app.button("Cancel").count(), 0);
    await app.send("clean-progress", { done: 1, total: 1 });
    await app.expectStatus("1 file inspected.");
  });
});
