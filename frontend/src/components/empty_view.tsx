// The empty view: the drop card, with browsing and the sample as the ways in
// besides a drop.
import { busy } from "../state/page";
import { EmptyStatus } from "./notice";
import { chooseFiles, trySample } from "../state/queue";
import "../styles/flow.css";

const formats = ["PDF", "DOCX", "PPTX", "XLSX"];

export function EmptyView() {
  return (
    <div class="empty-view">
      <section class="drop-card" aria-label="Drop supported files here">
        <span class="drop-icon" aria-hidden="true">↓</span>
        <h1 class="drop-heading">Drop files to clean their metadata</h1>
        <p class="drop-text">
          Author names, company names, app fingerprints, dates — gone in one click. Local only. Originals untouched.
        </p>
        <ul class="format-chips">
          {formats.map((f) => (
            <li key={f} class="format-chip">{f}</li>
          ))}
        </ul>
        <button type="button" class="flow-btn primary" disabled={busy.value} onClick={() => void chooseFiles()}>
          Browse files
        </button>
        <button type="button" class="flow-link" disabled={busy.value} onClick={() => void trySample()}>
          or try a sample
        </button>
        <EmptyStatus />
      </section>
    </div>
  );
}
