// The results view: what the latest clean did to each file, with the ways to
// open, reveal or undo it.
import type { ProcessReport } from "../wire";
import { busy, overwrite, restoredBackups, results } from "../state/page";
import {
  canOpenOutput,
  canRestore,
  cleanMoreFiles,
  cleanedResults,
  openOutput,
  openOutputFolder,
  restoreOriginal,
  resultsSummary,
  showOutputInFolder,
} from "../state/clean";
import { plural } from "../state/queue";
import { plainVisible, Visible } from "../visible";
import "../styles/flow.css";

function heading(): string {
  const s = resultsSummary.value;
  if (s.attention > 0) return `${s.cleaned} cleaned · ${s.attention} need attention`;
  if (s.skipped > 0) return `${s.cleaned} cleaned · ${s.skipped} skipped`;
  return `${plural(s.cleaned, "file", "files")} cleaned`;
}

function cardStyle(r: ProcessReport): string {
  if (r.status === "Blandified") return (r.warnings?.length ?? 0) > 0 ? "warned" : "fine";
  if (r.status === "Skipped") return "skipped";
  if (r.status === "Error") return "failed";
  return "warned";
}

function mark(status: string): string {
  if (status === "Blandified") return "✓";
  if (status === "Skipped") return "–";
  return "!";
}

function ResultCard({ result }: { result: ProcessReport }) {
  const cleaned = result.status === "Blandified";
  const restored = result.backupPath !== "" && restoredBackups.value.has(result.backupPath ?? "");
  const message = restored
    ? "Original restored from its backup."
    : cleaned ? result.message : result.message || result.error || "";
  const warnings = result.warnings ?? [];
  return (
    <li class={`result-card ${cardStyle(result)}`}>
      <span class="result-mark" aria-hidden="true">{mark(result.status)}</span>
      <div class="result-body">
        <strong class="result-name" dir="auto"><Visible text={result.file.name} /></strong>
        <p class="result-message" aria-live="polite"><Visible text={message} /></p>
        {result.outputPath && (
          <p class="result-path" title={plainVisible(result.outputPath)} dir="auto"><Visible text={result.outputPath} /></p>
        )}
        {result.error ? (
          <details class="result-details">
            <summary>Details</summary>
            <p><Visible text={result.error} /></p>
            {result.nextAction && <p class="flow-hint"><Visible text={result.nextAction} /></p>}
          </details>
        ) : warnings.length > 0 ? (
          // What remains is never folded away: the first note in full, and
          // how many more there are.
          <div class="result-remains">
            <p class="remains-first"><span class="remains-label">Still in the file:</span> <Visible text={warnings[0]} /></p>
            {warnings.length > 1 && (
              <details class="result-details">
                <summary>{plural(warnings.length - 1, "more note", "more notes")}</summary>
                {warnings.slice(1).map((w, i) => <p key={i}><Visible text={w} /></p>)}
              </details>
            )}
          </div>
        ) : null}
      </div>
      <div class="result-actions">
        {canOpenOutput(result) && (
          <>
            <button type="button" class="flow-btn small" onClick={() => void openOutput(result)}>Open</button>
            <button type="button" class="flow-btn small" onClick={() => void showOutputInFolder(result)}>
              Show in folder
            </button>
          </>
        )}
        {canRestore(result) && (
          <button type="button" class="flow-btn small" onClick={() => void restoreOriginal(result)}>
            Restore original
          </button>
        )}
      </div>
    </li>
  );
}

export function ResultsView() {
  const attention = resultsSummary.value.attention > 0;
  const remaining = cleanedResults.value.filter((r) => (r.warnings?.length ?? 0) > 0).length;
  const firstCleaned = cleanedResults.value[0];
  return (
    <div class="results-view">
      <section class="results-hero">
        <span class={attention ? "hero-icon attention" : "hero-icon"} aria-hidden="true">{attention ? "!" : "✓"}</span>
        <div>
          <h1 class="results-heading">{heading()}</h1>
          <p class="results-sub">
            {overwrite.value ? "Originals replaced with backups beside them." : "Originals untouched. Cleaned copies are beside them."}
          </p>
          {remaining > 0 && (
            <p class="results-remains">
              {`Something remains in ${plural(remaining, "cleaned file", "cleaned files")}: what is still there is on ${remaining === 1 ? "its card" : "their cards"} below.`}
            </p>
          )}
        </div>
      </section>
      <ul class="result-cards">
        {results.value.map((r) => (
          <ResultCard key={r.outputPath || r.file.path || r.file.id} result={r} />
        ))}
      </ul>
      <div class="results-buttons">
        <button type="button" class="flow-btn primary" disabled={busy.value} onClick={() => void cleanMoreFiles()}>
          Clean more files
        </button>
        {firstCleaned?.outputPath && (
          <button type="button" class="flow-btn" onClick={() => void openOutputFolder()}>Open output folder</button>
        )}
      </div>
    </div>
  );
}
