// 500 files in the queue: everything still works. The times are measured in
// the page and printed for the record; none is asserted.
import assert from "node:assert/strict";
import { pageTest } from "./harness.mjs";

const count = 500;
const paths = Array.from({ length: count }, (_, i) => `/home/user/batch/report-${String(i).padStart(3, "0")}.docx`);

/** @param {number[]} values */
const median = (values) => [...values].sort((x, y) => x - y)[Math.floor(values.length / 2)];

pageTest(`a queue of ${count} files renders, and a row ticks and opens`, {}, async (app, t) => {
  const rendered = await app.page.evaluate(async (list) => {
    const rows = () => document.querySelectorAll('input[type="checkbox"][aria-label^="Select "]').length;
    const start = performance.now();
    window.__blandifyDeliver("files-dropped", JSON.stringify(list));
    await new Promise((resolve) => {
      const check = () => (rows() >= list.length ? resolve(undefined) : requestAnimationFrame(check));
      check();
    });
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return { ms: performance.now() - start, rows: rows() };
  }, paths);
  assert.equal(rendered.rows, count);
  await app.idle();
  assert.deepEqual((await app.calls("Preview")).at(-1)?.args[0].paths.length, count);
  await app.page.getByText(`${count} fingerprints found`, { exact: true }).waitFor();

  // One user action, timed from the event to the next drawn frame.
  const timeClick = (/** @type {string} */ selector) =>
    app.page.evaluate(async (sel) => {
      const target = /** @type {HTMLElement} */ (document.querySelector(sel));
      const start = performance.now();
      target.click();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - start;
    }, selector);

  const middle = "report-250.docx";
  const tick = `input[aria-label="Select ${middle}"]`;
  const row = `button[aria-label="Inspect ${middle}"]`;
  const ticks = [];
  const opens = [];
  for (let i = 0; i < 6; i++) {
    ticks.push(await timeClick(tick));
    await app.idle();
    assert.equal(await app.tick(middle).isChecked(), i % 2 === 1, `tick ${i} did not flip`);
    opens.push(await timeClick(row));
    assert.equal(await app.row(middle).getAttribute("aria-expanded"), i % 2 === 0 ? "true" : "false", `open ${i} did not flip`);
  }
  assert.equal(await app.page.getByRole("checkbox", { name: /^Select / }).count(), count);
  await app.expectStatus(`${count} files inspected.`);

  const figures = `${count} files: queue rendered in ${rendered.ms.toFixed(0)} ms (drop event to all rows drawn); ` +
    `row tick ${median(ticks).toFixed(1)} ms, row open ${median(opens).toFixed(1)} ms (median of ${ticks.length}, click to next frame)`;
  t.diagnostic(figures);
});
