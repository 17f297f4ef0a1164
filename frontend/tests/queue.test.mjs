// The file queue: drops accepted and refused, merging by path, rows and their
// detail, the size texts, and the delayed preview that keeps only the newest
// answer.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { eventually, pageTest } from "./harness.mjs";
import { fileReport, unreadableReport } from "./fixtures.mjs";

const choose = "Choose .pptx, .docx, .xlsx, or .pdf files.";

describe("drops", () => {
  const refused = [
    { items: [{ path: "/home/user/Photos", reason: "folders are not supported" }], status: `Ignored 1 folder. ${choose}` },
    {
      items: [
        { path: "/a/b", reason: "folders are not supported" },
        { path: "/a/c", reason: "folders are not supported" },
        { path: "/a/notes.txt", reason: "unsupported file type" },
      ],
      status: `Ignored 1 unsupported file, 2 folders. ${choose}`,
    },
    {
      items: [
        { path: "/a/x.odt", reason: "unsupported file type" },
        { path: "/a/y.odt", reason: "unsupported file type" },
        { path: "/a/gone.docx", reason: "stat /a/gone.docx: no such file or directory" },
        { path: "", reason: "too many files dropped; only the first 500 were accepted" },
        { path: "/a/z", reason: "folders are not supported" },
      ],
      status: `Ignored 2 unsupported files, 1 folder, 2 unreadable items. ${choose}`,
    },
    { items: [{ path: "/a/locked.docx", reason: "open /a/locked.docx: permission denied" }], status: `Ignored 1 unreadable item. ${choose}` },
  ];
  for (const c of refused) {
    pageTest(`refused: ${c.status}`, {}, async (app) => {
      await app.drop(["/home/user/report.docx"]);
      await app.send("files-dropped-rejected", c.items);
      await app.expectStatus(`1 file inspected. ${c.status}`);
    });
  }

  pageTest("a refused drop of only empty items changes nothing", {}, async (app) => {
    await app.drop(["/home/user/report.docx"]);
    await app.expectStatus("1 file inspected.");
    await app.send("files-dropped-rejected", [{ path: "", reason: "" }]);
    await app.send("files-dropped-rejected", null);
    await app.redraw();
    await app.expectStatus("1 file inspected.");
  });

  // The refusal stays in the status after the inspection has said what it
  // took: replaced by "2 files inspected." it would never be read.
  pageTest("three dropped, one a folder: the refusal at once, and still with the 2 files inspected", {}, async (app) => {
    await app.drop(["/home/user/first.docx"]);
    await app.once("InspectPaths", { hold: true });
    await app.send("files-dropped", ["/home/user/a.docx", "/home/user/b.pdf"]);
    await app.send("files-dropped-rejected", [{ path: "/home/user/Photos", reason: "folders are not supported" }]);
    await app.expectStatus(`Inspecting metadata on this device... Ignored 1 folder. ${choose}`);
    await app.release("InspectPaths");
    await app.expectStatus(`2 files inspected. Ignored 1 folder. ${choose}`);
    assert.deepEqual((await app.calls("InspectPaths"))[1].args, [["/home/user/a.docx", "/home/user/b.pdf"]]);
  });

  pageTest("files the window was started with are inspected and refused ones reported, once", {
    once: {
      TakeLaunchFiles: [{ value: {
        accepted: ["/home/user/report.docx", "/home/user/slides.pptx"],
        rejected: [{ path: "/home/user/notes.txt", reason: "unsupported file type" }],
      } }],
    },
  }, async (app) => {
    await app.expectStatus(`2 files inspected. Ignored 1 unsupported file. ${choose}`);
    assert.deepEqual((await app.calls("InspectPaths")).map((c) => c.args), [[["/home/user/report.docx", "/home/user/slides.pptx"]]]);
    assert.equal((await app.calls("TakeLaunchFiles")).length, 1);
    assert.ok(await app.row("slides.pptx").isVisible());
  });

  pageTest("a file dropped again replaces its row in place and is ticked again", {}, async (app) => {
    await app.drop(["/home/user/a.docx", "/home/user/b.docx"]);
    await app.tick("a.docx").uncheck();
    await app.idle();
    await app.addFiles([fileReport("/home/user/a.docx", { summary: "edited since", suspicious: [], fields: [] })]);
    await app.drop(["/home/user/a.docx"]);
    const names = await app.page.getByRole("button", { name: /^Inspect / }).evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));
    assert.deepEqual(names, ["Inspect a.docx", "Inspect b.docx"]);
    assert.match(await app.row("a.docx").innerText(), /edited since/);
    assert.equal(await app.tick("a.docx").isChecked(), true);
    await app.expectStatus("1 file inspected.");
  });

  pageTest("a file whose inspection failed cannot be ticked and shows its error", {
    files: [unreadableReport("/home/user/broken.docx")],
  }, async (app) => {
    await app.drop(["/home/user/broken.docx", "/home/user/good.docx"]);
    assert.equal(await app.tick("broken.docx").isDisabled(), true);
    assert.equal(await app.tick("broken.docx").isChecked(), false);
    assert.equal(await app.tick("good.docx").isChecked(), true);
    assert.match(await app.row("broken.docx").innerText(), /Couldn’t read this file/);
    await app.row("broken.docx").click();
    await app.page.getByText("open Office package: zip: not a valid zip file", { exact: true }).waitFor();
    await app.page.getByText("Try opening it in Office and saving a fresh copy.", { exact: true }).waitFor();
    assert.deepEqual((await app.calls("Preview")).at(-1)?.args[0].paths, ["/home/user/good.docx"]);
  });

  pageTest("the sample joins the queue ticked, its fingerprints counted in the head", {}, async (app) => {
    await app.button("or try a sample").click();
    await app.idle();
    assert.equal(await app.tick("blandify-demo.pptx").isChecked(), true);
    await app.page.getByText("1 fingerprint found", { exact: true }).waitFor();
    await app.expectStatus("Demo file ready. Nothing was uploaded.");
  });

  pageTest("cancelling the file dialog says so; its failure shows the backend's text", {}, async (app) => {
    await app.drop(["/home/user/a.docx"]);
    await app.button("Add files").click();
    await app.expectStatus("No files selected.");
    await app.once("SelectFiles", { error: "desktop bridge is not ready" });
    await app.button("Add files").click();
    await app.expectStatus("desktop bridge is not ready");
  });
});

describe("rows", () => {
  // Dates as dates, in the zone the file wrote; the stored text stays in the
  // tooltip, and each field's explanation is on the page, not in a tooltip.
  const dates = [
    { value: "D:20240501120309Z", shown: "1 May 2024, 12:03:09 UTC" },
    { value: "D:20221231235959+02'00'", shown: "31 December 2022, 23:59:59 UTC+02:00" },
    { value: "2024-05-02T08:00:00Z", shown: "2 May 2024, 08:00:00 UTC" },
    { value: "2024-05-02T08:00:00.123-05:30", shown: "2 May 2024, 08:00:00 UTC-05:30" },
    { value: "D:2024", shown: "2024" },
    { value: "D:20241340", shown: "D:20241340" },
    { value: "Quarterly report 2024-05-02", shown: "Quarterly report 2024-05-02" },
  ];
  pageTest("field values: dates read as dates, every explanation shown", {
    files: [fileReport("/home/user/dated.pdf", {
      fields: [...dates.map((c, i) => ({
        section: "Info", key: `Date${i}`, label: `Date ${i}`, explanation: `When step ${i} happened.`,
        value: c.value, suspicious: false, riskImpact: "Low",
      })), {
        section: "Info", key: "Odd", label: "Odd", explanation: "A metadata value stored inside the file.",
        value: "odd", suspicious: false, riskImpact: "Low",
      }],
    })],
  }, async (app) => {
    await app.drop(["/home/user/dated.pdf"]);
    await app.row("dated.pdf").click();
    await app.page.getByText("When step 0 happened.", { exact: true }).waitFor();
    const shown = await app.page.locator(".metadata-field .value").evaluateAll(
      (els) => els.map((e) => [e.textContent?.trim(), e.getAttribute("title")]));
    assert.deepEqual(shown, [...dates.map((c) => [c.shown, c.value]), ["odd", "odd"]]);
    for (const i of dates.keys()) {
      assert.ok(await app.page.getByText(`When step ${i} happened.`, { exact: true }).isVisible());
    }
    // The engine's words for a field it knows nothing about would be noise.
    assert.equal(await app.page.getByText("A metadata value stored inside the file.", { exact: true }).count(), 0);
  });

  const sizes = [
    { size: 0, text: "0 B" },
    { size: 1, text: "1 B" },
    { size: 1024, text: "1024 B" },
    { size: 1025, text: "1.0 KB" },
    { size: 1536, text: "1.5 KB" },
    { size: 1048576, text: "1024.0 KB" },
    { size: 1048577, text: "1.0 MB" },
    { size: 5 * 1024 ** 4, text: "5120.0 GB" },
  ];
  pageTest("size texts", {
    files: sizes.map((c, i) => fileReport(`/home/user/f${i}.pdf`, { size: c.size, summary: "" })),
  }, async (app) => {
    await app.drop(sizes.map((_, i) => `/home/user/f${i}.pdf`));
    for (const [i, c] of sizes.entries()) {
      const lines = (await app.row(`f${i}.pdf`).innerText()).split("\n").map((l) => l.trim());
      assert.ok(lines.includes(c.text), `size ${c.size}: ${JSON.stringify(lines)} lacks ${c.text}`);
    }
  });

  pageTest("the list head counts files and fingerprints", {
    files: [fileReport("/a/one.docx", { suspicious: ["libreoffice", "julien"] }), fileReport("/a/two.docx")],
  }, async (app) => {
    await app.drop(["/a/one.docx", "/a/two.docx"]);
    await app.page.getByText("3 fingerprints found", { exact: true }).waitFor();
  });

  pageTest("document text shows as exactly its characters, never as markup", {
    files: [
      fileReport("/home/user/<img src=x onerror=alert(3)>.docx", {
        fields: [{
          section: "Core", key: "Title", label: "Title", explanation: "The title.",
          value: "<img src=x onerror=alert(1)>", suspicious: false,
        }],
        summary: "<b>1 metadata field</b>",
      }),
    ],
    standing: { Preview: { error: "<img src=x onerror=alert(2)>" } },
  }, async (app) => {
    const name = "<img src=x onerror=alert(3)>.docx";
    await app.drop([`/home/user/${name}`]);
    await app.row(name).click();
    await app.page.getByText("<img src=x onerror=alert(1)>", { exact: true }).waitFor();
    assert.match(await app.row(name).innerText(), /<b>1 metadata field<\/b>/);
    await app.page.getByRole("radio", { name: "Professional" }).click();
    await app.expectStatus("<img src=x onerror=alert(2)>");
    assert.equal(await app.page.locator("img, b").count(), 0, "backend text became markup");
  });
});

describe("preview refresh", () => {
  pageTest("typing a title override sends one preview 300 ms after the last key, never saved", {}, async (app) => {
    await app.drop(["/home/user/report.docx"]);
    // Whatever the drop itself asks for has gone out before counting.
    await new Promise((r) => setTimeout(r, 450));
    const before = (await app.calls("Preview")).length;
    await app.openDrawer();
    const title = app.page.getByLabel("Title", { exact: true });
    // Nine edits in one task of the page, as fast typing makes them: keys
    // sent one by one from here can arrive more than 300 ms apart on a
    // loaded machine, which is a pause.
    await title.evaluate((input) => {
      for (const key of "Quarterly") {
        input.value += key;
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }
    });
    // One preview for the nine edits, with all of them: none went out
    // before the pause, and none for each key.
    await app.waitForCalls("Preview", before + 1);
    await new Promise((r) => setTimeout(r, 450));
    const previews = await app.calls("Preview");
    assert.equal(previews.length, before + 1, "not exactly one preview for the nine edits");
    assert.equal(previews.at(-1)?.args[0].settings.title, "Quarterly");
    for (const save of await app.calls("SaveSettings")) assert.ok(!("title" in save.args[0]), "the override was saved");

    await app.closeDrawer();
    await app.row("report.docx").click();
    await app.page.getByText("After cleaning", { exact: true }).waitFor();
    await app.page.getByTitle("Quarterly", { exact: true }).waitFor();
  });

  pageTest("a slow older answer released after a newer one is dropped", {}, async (app) => {
    await app.drop(["/home/user/report.docx"]);
    await app.row("report.docx").click();
    await app.page.getByText("After cleaning", { exact: true }).waitFor();
    const before = (await app.calls("Preview")).length;

    await app.standing("Preview", { hold: true });
    await app.openDrawer();
    const title = app.page.getByLabel("Title", { exact: true });
    await title.fill("Draft");
    await app.waitForCalls("Preview", before + 1);
    await title.fill("Final");
    await app.waitForCalls("Preview", before + 2);
    await app.standing("Preview", undefined);
    await app.closeDrawer();

    await app.release("Preview", 1);
    await app.page.getByTitle("Final", { exact: true }).waitFor();
    await app.release("Preview", 0);
    await app.idle();
    assert.equal(await app.page.getByTitle("Draft", { exact: true }).count(), 0, "the older answer replaced the newer");
    assert.equal(await app.page.getByTitle("Final", { exact: true }).count(), 1);
  });

  pageTest("a failed newest preview empties the planned changes and shows its text", {}, async (app) => {
    await app.drop(["/home/user/report.docx"]);
    await app.row("report.docx").click();
    await app.page.getByText("After cleaning", { exact: true }).waitFor();
    await app.once("Preview", { error: "inspect report.docx again before processing" });
    await app.page.getByRole("radio", { name: "Professional" }).click();
    await app.expectStatus("inspect report.docx again before processing");
    await app.page.getByText("After cleaning", { exact: true }).waitFor({ state: "detached" });
    await app.expectText(app.primary(), "Review metadata");
  });

  pageTest("Deselect empties the previews without asking the backend", {}, async (app) => {
    await app.drop(["/home/user/a.docx", "/home/user/b.docx"]);
    await app.row("a.docx").click();
    await app.page.getByText("After cleaning", { exact: true }).waitFor();
    const before = (await app.calls()).length;
    await app.button("Deselect").click();
    await app.page.getByText("After cleaning", { exact: true }).waitFor({ state: "detached" });
    await app.idle();
    assert.deepEqual((await app.calls()).slice(before), []);
    await app.expectText(app.primary(), "Select files to clean");
    assert.equal(await app.primary().isDisabled(), true);

    await app.button("Select all").click();
    await app.idle();
    assert.deepEqual((await app.calls("Preview")).at(-1)?.args[0].paths, ["/home/user/a.docx", "/home/user/b.docx"]);
    await eventually(async () => assert.equal(await app.tick("b.docx").isChecked(), true));
  });
});
