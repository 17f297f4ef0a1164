// The settings drawer: every committed change saved, the overrides never,
// and the overwrite toggle switched off with the advanced mode.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { eventually, pageTest } from "./harness.mjs";

const a = "/home/user/a.docx";

describe("settings drawer", () => {
  pageTest("Theme Dark applies at once and is stored in the settings and in local storage", {
    colorScheme: "light",
  }, async (app) => {
    assert.equal(await app.theme(), "light");
    await app.openDrawer();
    await app.page.getByLabel("Theme", { exact: true }).selectOption({ label: "Dark" });
    await eventually(async () => assert.equal(await app.theme(), "dark"));
    assert.equal((await app.lastSavedSettings()).theme, "dark");
    assert.equal(await app.page.evaluate(() => localStorage.getItem("blandify-theme")), "dark");
    await app.page.emulateMedia({ colorScheme: "dark" });
    await app.page.emulateMedia({ colorScheme: "light" });
    await app.redraw();
    assert.equal(await app.theme(), "dark", "a fixed theme still followed the system");
  });

  pageTest("unticking the advanced overwrite mode switches the toggle off and hides it", {
    settings: { advancedOverwrite: true },
  }, async (app) => {
    await app.drop([a]);
    await app.openDrawer();
    const toggle = app.page.getByLabel("Use overwrite mode for the next clean");
    await toggle.check();
    await app.idle();
    await app.page.getByLabel("Enable advanced overwrite mode (replace originals with verified backup)").uncheck();
    await toggle.waitFor({ state: "detached" });
    await app.idle();
    const saved = await app.lastSavedSettings();
    assert.equal(saved.advancedOverwrite, false);
    await app.closeDrawer();
    await app.page.getByText("Originals untouched", { exact: true }).waitFor();
    await app.expectText(app.primary(), "Create clean copies");
    const preview = (await app.calls("Preview")).at(-1)?.args[0];
    assert.equal(preview.overwrite, false, "the preview still asked for overwriting");

    await app.openDrawer();
    await app.page.getByLabel("Enable advanced overwrite mode (replace originals with verified backup)").check();
    assert.equal(await toggle.isChecked(), false, "the toggle came back on");
  });

  pageTest("overwrite mode the person declined in the native question is unticked again, with the reason", {
    once: { SaveSettings: [{ error: "overwrite mode was not enabled: it was not confirmed" }] },
  }, async (app) => {
    await app.drop([a]);
    await app.openDrawer();
    const enable = app.page.getByLabel("Enable advanced overwrite mode (replace originals with verified backup)");
    await enable.click();
    await app.idle();
    await app.page.getByRole("alert").getByText("overwrite mode was not enabled: it was not confirmed").waitFor();
    assert.equal(await enable.isChecked(), false);
    assert.equal(await app.page.getByLabel("Use overwrite mode for the next clean").count(), 0);
  });

  pageTest("a custom folder: none chosen stops the clean; the folder button picks, saves, and cancelling keeps it", {
    standing: { SelectOutputFolder: { value: "/home/user/Clean" } },
  }, async (app) => {
    await app.drop([a]);
    await app.openDrawer();
    await app.page.getByLabel("Save cleaned copies", { exact: true }).selectOption({ label: "In a custom folder" });
    await app.idle();
    assert.equal((await app.lastSavedSettings()).outputFolderBehavior, "custom");
    await app.closeDrawer();
    await app.primary().click();
    await app.expectStatus("Choose a custom output folder in Settings first.");
    assert.deepEqual(await app.calls("Process"), []);

    await app.openDrawer();
    await app.button("Choose folder…").click();
    const folder = app.button("/home/user/Clean");
    await folder.waitFor();
    assert.equal(await folder.getAttribute("title"), "/home/user/Clean");
    assert.equal((await app.lastSavedSettings()).customOutputFolder, "/home/user/Clean");
    const saves = (await app.calls("SaveSettings")).length;
    await app.standing("SelectOutputFolder", { value: "" });
    await folder.click();
    await app.idle();
    assert.equal((await app.calls("SaveSettings")).length, saves, "a cancelled folder dialog saved");
    await folder.waitFor();
  });

  pageTest("committing the default company copies it into the Company override and refreshes", {}, async (app) => {
    await app.drop([a]);
    await app.openDrawer();
    const company = app.page.getByLabel("Default company (Professional preset)");
    assert.equal(await company.getAttribute("placeholder"), "Company");
    await company.fill("Acme Ltd");
    await company.blur();
    await eventually(async () => assert.equal(await app.page.getByLabel("Company", { exact: true }).inputValue(), "Acme Ltd"));
    await app.idle();
    assert.equal((await app.lastSavedSettings()).defaultCompany, "Acme Ltd");
    assert.equal((await app.calls("Preview")).at(-1)?.args[0].settings.company, "Acme Ltd");
  });

  pageTest("the Professional hint names the company from Settings it will write", {
    settings: { defaultPreset: "morvantel", defaultCompany: "Acme Ltd" },
  }, async (app) => {
    await app.drop([a]);
    await app.page.getByText('Company "Acme Ltd", author "Morvantel"; the application named as Microsoft Office, generator traces removed.',
      { exact: true }).waitFor();
    assert.equal((await app.calls("Preview")).at(-1)?.args[0].settings.company, "Acme Ltd");
  });

  pageTest("Default cleanup style Personal picks the Personal pill and shows the name box", {}, async (app) => {
    await app.drop([a]);
    await app.openDrawer();
    await app.page.getByLabel("Default cleanup style").selectOption({ label: "Personal" });
    await app.closeDrawer();
    await eventually(async () => assert.equal(await app.page.getByRole("radio", { name: "Personal" }).getAttribute("aria-checked"), "true"));
    await app.page.getByText("Your saved name as author; company, manager and generator traces removed.", { exact: true }).waitFor();
    const name = app.page.getByLabel("Your name");
    assert.equal(await name.getAttribute("placeholder"), "Required for the Personal preset");
    await app.idle();
    assert.equal((await app.lastSavedSettings()).defaultPreset, "personal");
    assert.equal((await app.calls("Preview")).at(-1)?.args[0].preset, "personal");
  });

  pageTest("the default name, committed, becomes the personal name", { settings: { defaultPreset: "personal" } }, async (app) => {
    await app.drop([a]);
    await app.openDrawer();
    const author = app.page.getByLabel("Default name (Personal preset)");
    assert.equal(await author.getAttribute("placeholder"), "Optional");
    await author.fill("Grace Hopper");
    await author.blur();
    await app.idle();
    assert.equal((await app.lastSavedSettings()).defaultAuthor, "Grace Hopper");
    assert.equal((await app.calls("Preview")).at(-1)?.args[0].personalName, "Grace Hopper");
    await app.closeDrawer();
    assert.equal(await app.page.getByLabel("Your name").inputValue(), "Grace Hopper");
  });

  pageTest("typing in the name box saves once 350 ms after the last key", { settings: { defaultPreset: "personal" } }, async (app) => {
    await app.drop([a]);
    const saves = (await app.calls("SaveSettings")).length;
    await app.page.getByLabel("Your name").pressSequentially("Ada", { delay: 40 });
    await app.waitForCalls("SaveSettings", saves + 1);
    await new Promise((r) => setTimeout(r, 500));
    const after = await app.calls("SaveSettings");
    assert.equal(after.length, saves + 1);
    assert.equal(after.at(-1)?.args[0].defaultAuthor, "Ada");
    assert.equal((await app.calls("Preview")).at(-1)?.args[0].personalName, "Ada");
  });

  pageTest("Show welcome on startup is saved; About shows the app info", {}, async (app) => {
    await app.openDrawer();
    const drawer = app.dialog("Settings");
    const text = await drawer.innerText();
    for (const line of ["Blandify · v4.2.0", "Local-only desktop document-property studio", "Local-only. No uploads. No telemetry.",
      "Per-clean overrides for the OOXML core/app properties. Leave blank to use the preset defaults."]) {
      assert.ok(text.includes(line), `the drawer lacks ${JSON.stringify(line)}`);
    }
    await app.page.getByLabel("Show welcome on startup").check();
    await app.idle();
    assert.equal((await app.lastSavedSettings()).showWelcomeOnStartup, true);
  });

  pageTest("a save before the settings have loaded is dropped", {
    once: { LoadSettings: [{ hold: true }] },
    waitForStartup: false,
  }, async (app) => {
    await app.waitForCalls("LoadSettings");
    await app.openDrawer();
    await app.page.getByLabel("Theme", { exact: true }).selectOption({ label: "Light" });
    await app.release("LoadSettings");
    await app.idle();
    assert.deepEqual(await app.calls("SaveSettings"), []);
  });

  // The backend answers on several threads: a save sent while another is
  // under way could land first and leave the older settings on disk.
  pageTest("a save waits for the one before it, and carries the settings as they were asked for", {}, async (app) => {
    await app.drop([a]);
    await app.openDrawer();
    await app.once("SaveSettings", { hold: true });
    const theme = app.page.getByLabel("Theme", { exact: true });
    await theme.selectOption({ label: "Light" });
    await theme.selectOption({ label: "Dark" });
    await app.idle();
    assert.deepEqual((await app.calls("SaveSettings")).map((c) => c.args[0].theme), ["light"]);
    await app.release("SaveSettings");
    await eventually(async () => assert.deepEqual(
      (await app.calls("SaveSettings")).map((c) => c.args[0].theme), ["light", "dark"]));
  });

  pageTest("a failed save shows its text and keeps the edit", {
    standing: { SaveSettings: { error: "open /home/user/.config/Blandify/settings.json: permission denied" } },
  }, async (app) => {
    await app.drop([a]);
    await app.openDrawer();
    await app.page.getByLabel("Theme", { exact: true }).selectOption({ label: "Light" });
    await app.closeDrawer();
    await app.expectStatus("open /home/user/.config/Blandify/settings.json: permission denied");
    assert.equal(await app.theme(), "light");
  });
});
