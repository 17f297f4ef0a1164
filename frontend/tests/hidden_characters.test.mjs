// Characters that draw nothing or reorder the text around them are shown as
// markers wherever a name, path, value or message is shown, so that
// "invoice\u202Efdp.docx" cannot pass for "invoicexcod.pdf"; the text itself
// goes back to the backend as it came. A name that was not UTF-8 (lone
// surrogates) is drawn with U+FFFD, and goes back as it came too.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { App, pageTest } from "./harness.mjs";
import { change, cleanedResult, fileReport } from "./fixtures.mjs";

const folder = "/home/user/\uFEFFshared";
const path = `${folder}/invoice\u202Efdp\u200B.docx`;
const output = `${folder}/invoice\u202Efdp\u200B.blandified.docx`;
const shownName = "invoice⟨U+202E⟩fdp⟨U+200B⟩.docx";
const notUtf8 = "/home/user/caf\uDCE9.docx";

const file = fileReport(path, {
  fields: [
    {
      section: "Core", key: "Creator", label: "Creator", explanation: "Who the file says created it.",
      value: "Ada\u200BLovelace", suspicious: false,
    },
    {
      section: "Core", key: "Title", label: "Ti\uFEFFtle", explanation: "The document's title.",
      value: "\uFEFFQ3 \u202Etroper", suspicious: false,
    },
  ],
});
const preview = {
  file,
  foundMetadata: file.fields,
  changes: [],
  willChange: [change("Company", "Acme", "\uFEFFBoard\u200B", "change")],
  willRemove: [change("Creator", "Ada\u200BLovelace", "", "remove")],
  warnings: ["A comment by Ada\u200BLovelace stays in the body."],
};

/**
 * What an element shows: its text, each marker as ⟨its code⟩.
 * @param {import("playwright-core").Locator} locator
 */
function shown(locator) {
  return locator.evaluate((el) => {
    /** @param {Node} node @returns {string} */
    const walk = (node) => {
      if (node.nodeType === Node.TEXT_NODE) return /** @type {Text} */ (node).data;
      if (node instanceof Element && node.classList.contains("hidden-char")) return `⟨${node.textContent}⟩`;
      return Array.from(node.childNodes).map(walk).join("");
    };
    return walk(el);
  });
}

/**
 * Every text node and attribute of the page that still holds a hidden
 * character, and every marker without its spoken form.
 * @param {App} app
 */
function leftHidden(app) {
  return app.page.evaluate(() => {
    const hidden = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\p{Cf}\u2028\u2029]/u;
    const escape = (/** @type {string} */ s) => JSON.stringify(s).replace(/[^\x20-\x7e]/g,
      (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
    const found = [];
    const walker = document.createTreeWalker(document.documentElement, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let node = walker.currentNode; node; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) {
        const text = /** @type {Text} */ (node).data;
        if (hidden.test(text)) found.push(`text ${escape(text)}`);
        continue;
      }
      const el = /** @type {Element} */ (node);
      for (const attr of Array.from(el.attributes)) {
        if (hidden.test(attr.value)) found.push(`<${el.tagName.toLowerCase()} ${attr.name}=${escape(attr.value)}>`);
      }
      if (el.classList.contains("hidden-char") &&
        !(el.getAttribute("role") === "img" && el.getAttribute("aria-label")?.startsWith(`hidden character ${el.textContent}, `))) {
        found.push(`marker ${el.outerHTML} has no spoken form`);
      }
    }
    return found;
  });
}

/**
 * The page's calls as the backend received them. They leave the page as
 * JSON text, which keeps lone surrogates as escapes, so that what is
 * compared is what was sent, code unit for code unit.
 * @param {App} app
 * @param {string} operation
 */
async function sent(app, operation) {
  const text = await app.page.evaluate((op) =>
    JSON.stringify(window.__fakeBackend.calls.filter((c) => c.operation === op).map((c) => c.args)), operation);
  return /** @type {any[][]} */ (JSON.parse(text));
}

/**
 * A locator's text, checked in the page against the expected text (which
 * may hold lone surrogates, which the driver's transport would replace).
 * @param {import("playwright-core").Locator} locator
 * @param {string} expected
 */
function holdsExactly(locator, expected) {
  return locator.evaluate((el, json) => el.textContent === JSON.parse(json), JSON.stringify(expected));
}

describe("hidden characters are shown as markers, and sent back as they are", () => {
  pageTest("the queue row, the details and the planned changes", { files: [file], previews: [preview] }, async (app) => {
    await app.drop([path, notUtf8]);
    await app.row(shownName).click();
    await app.page.getByText("After cleaning", { exact: true }).waitFor();
    await app.idle();

    const places = [
      { what: "the row's name", at: ".file-name", text: shownName },
      { what: "the Creator value", at: ".metadata-field:has-text('Creator') .value", text: "Ada⟨U+200B⟩Lovelace" },
      { what: "the Title label", at: ".field-label >> nth=1", text: "Ti⟨U+FEFF⟩tle" },
      { what: "the Title value", at: ".metadata-field >> nth=1 >> .value", text: "⟨U+FEFF⟩Q3 ⟨U+202E⟩troper" },
      { what: "a planned change's new value", at: ".planned-after", text: "⟨U+FEFF⟩Board⟨U+200B⟩" },
      { what: "the preview's warning", at: ".warnings-box p", text: "A comment by Ada⟨U+200B⟩Lovelace stays in the body." },
    ];
    for (const place of places) {
      assert.equal(await shown(app.page.locator(place.at).first()), place.text, place.what);
    }
    const name = app.page.locator(".file-name").first();
    assert.equal(await name.getAttribute("title"), "/home/user/⟨U+FEFF⟩shared/invoice⟨U+202E⟩fdp⟨U+200B⟩.docx");
    assert.equal(await app.tick(shownName).isChecked(), true);
    await app.page.locator(".hidden-warning").waitFor();
    assert.deepEqual(await leftHidden(app), []);

    // The name that was not UTF-8 is drawn with the replacement character
    // (a browser draws a lone surrogate as an empty box), with no marker.
    const second = app.page.locator(".file-name").nth(1);
    assert.equal(await holdsExactly(second, "caf\uFFFD.docx"), true);
    assert.equal(await second.locator(".hidden-char").count(), 0);

    // The paths go back as they came, through an untick and a tick.
    await app.tick(shownName).click();
    await app.idle();
    await app.tick(shownName).click();
    await app.idle();
    const previews = await sent(app, "Preview");
    assert.deepEqual(previews.at(-2)?.[0].paths, [notUtf8]);
    assert.deepEqual(previews.at(-1)?.[0].paths, [path, notUtf8]);
  });

  pageTest("the results card, its actions and the notice of a failure that quotes the name", {
    files: [file],
    previews: [preview],
    results: [cleanedResult(file, { warnings: ["A comment by Ada\u200BLovelace stays.", "Hidden\u202E slide notes stay."] })],
    standing: { OpenPath: { error: `cannot open invoice\u202Efdp\u200B.blandified.docx: it is no longer there` } },
  }, async (app) => {
    await app.drop([path]);
    await app.primary().click();
    await app.button("Clean more files").waitFor();
    await app.idle();

    const places = [
      { what: "the name", at: ".result-name", text: shownName },
      { what: "the output path", at: ".result-path", text: "/home/user/⟨U+FEFF⟩shared/invoice⟨U+202E⟩fdp⟨U+200B⟩.blandified.docx" },
      { what: "the first note", at: ".remains-first", text: "Still in the file: A comment by Ada⟨U+200B⟩Lovelace stays." },
    ];
    for (const place of places) {
      assert.equal(await shown(app.page.locator(place.at)), place.text, place.what);
    }
    await app.page.getByText("1 more note", { exact: true }).click();
    assert.equal(await shown(app.page.locator(".result-details p")), "Hidden⟨U+202E⟩ slide notes stay.");
    assert.deepEqual(await leftHidden(app), []);

    await app.button("Show in folder").click();
    await app.button("Open").click();
    const notice = app.page.getByRole("alert").locator(".notice-text");
    await notice.waitFor();
    assert.equal(await shown(notice), "cannot open invoice⟨U+202E⟩fdp⟨U+200B⟩.blandified.docx: it is no longer there");
    assert.deepEqual(await leftHidden(app), []);

    assert.deepEqual((await sent(app, "Process"))[0]?.[0].paths, [path]);
    assert.deepEqual(await sent(app, "ShowInFolder"), [[output]]);
    assert.deepEqual(await sent(app, "OpenPath"), [[output]]);
  });

  // A field editing a value keeps the real value: the person edits what is
  // there, and a note under the field shows what it holds.
  pageTest("fields keep the value and say what it holds; the clean uses the values as they are", {
    settings: {
      defaultPreset: "personal",
      defaultAuthor: "Ada\u200BLovelace",
      defaultCompany: "Morvan\uFEFFtel",
      outputFolderBehavior: "custom",
      customOutputFolder: "/home/user/\u202Eout",
    },
  }, async (app) => {
    await app.drop([path]);
    const yourName = app.page.getByLabel("Your name");
    assert.equal(await holdsValue(yourName, "Ada\u200BLovelace"), true);
    assert.equal(await shown(app.page.locator("#personal-name-hidden .hidden-note-value")), "Ada⟨U+200B⟩Lovelace");
    assert.equal(await shown(app.page.locator(".mode-destination")), "· copies go to ⟨U+202E⟩out");

    await app.openDrawer();
    const company = app.page.getByLabel("Default company (Professional preset)");
    assert.equal(await holdsValue(company, "Morvan\uFEFFtel"), true);
    assert.equal(await company.getAttribute("aria-describedby"), "setting-default-company-hidden");
    assert.equal(await shown(app.page.locator("#setting-default-company-hidden .hidden-note-value")), "Morvan⟨U+FEFF⟩tel");
    assert.equal(await shown(app.page.locator(".folder-button")), "/home/user/⟨U+202E⟩out");
    assert.deepEqual(await leftHidden(app), []);
    await app.closeDrawer();

    // A name typed into the prompt is shown with its marker as it is typed,
    // and used as typed.
    await yourName.fill("");
    await app.idle();
    await app.primary().click();
    const prompt = app.dialog("Personal name required");
    await prompt.getByRole("textbox").fill("Grace\u202EHopper");
    assert.equal(await shown(prompt.locator(".hidden-note-value")), "Grace⟨U+202E⟩Hopper");
    assert.deepEqual(await leftHidden(app), []);
    await prompt.getByRole("textbox").press("Enter");
    await app.waitForCalls("Process");
    const [[request]] = await sent(app, "Process");
    assert.equal(request.personalName, "Grace\u202EHopper");
    assert.equal(request.settings.company, "Morvan\uFEFFtel");
    assert.equal(request.outputDir, "/home/user/\u202Eout");
    assert.deepEqual(request.paths, [path]);
  });
});

/**
 * Whether a field's value is exactly this (checked in the page).
 * @param {import("playwright-core").Locator} locator
 * @param {string} expected
 */
function holdsValue(locator, expected) {
  return locator.evaluate((el, json) => /** @type {HTMLInputElement} */ (el).value === JSON.parse(json), JSON.stringify(expected));
}
