// One row of the file list, and the detail it shows when open: what was
// found, and for the current file what cleaning will change.
import { Component } from "preact";
import type { FileReport, MetadataField } from "../wire";
import { activePreview, plannedRows, riskLevel, sizeText, toggleFile, toggleRow } from "../state/queue";
import { readableDate } from "../dates";
import { hasHidden, plainVisible, Visible } from "../visible";
import "../styles/flow.css";

interface RowProps {
  file: FileReport;
  checked: boolean;
  open: boolean;
  active: boolean;
}

function badgeText(file: FileReport): string {
  const ext = file.extension.replace(/^\./, "");
  return ext ? ext.toUpperCase() : "?";
}

// What the engine says of a field it has no words for: under every such
// row it would only be noise.
const genericExplanation = "A metadata value stored inside the file.";

// The plain explanation is read with the value, by keyboard and screen
// reader users too, not hidden in a tooltip; a date reads as a date, the
// stored text in its tooltip.
function FieldRow({ field }: { field: MetadataField }) {
  const date = readableDate(field.value);
  return (
    <div class="metadata-field">
      <span class="field-label"><Visible text={field.label || field.key} /></span>
      <span class="field-value">
        <span class={field.suspicious ? "value suspicious" : "value"} title={plainVisible(field.value)} dir="auto">
          <Visible text={date ?? field.value} />
        </span>
        {field.suspicious && <span class="fingerprint-tag">fingerprint: <Visible text={field.suspiciousMatch} /></span>}
        {field.explanation && field.explanation !== genericExplanation && (
          <span class="field-explanation"><Visible text={field.explanation} /></span>
        )}
      </span>
    </div>
  );
}

// Planned changes and warnings come from the preview of the active file only.
function PlannedChanges() {
  const rows = plannedRows.value;
  const warnings = activePreview.value?.warnings ?? [];
  return (
    <>
      {rows.length > 0 && (
        <div class="planned">
          <h3 class="planned-heading">After cleaning</h3>
          <ul class="planned-rows">
            {rows.map((row, i) =>
              row.action === "remove" ? (
                <li key={i} class="planned-row removed">
                  <span class="planned-mark" aria-hidden="true">×</span>
                  <span dir="auto"><Visible text={row.label} /></span>
                  <span class="muted"> (removed)</span>
                </li>
              ) : (
                <li key={i} class="planned-row">
                  <span class="planned-mark" aria-hidden="true">→</span>
                  <span dir="auto"><Visible text={row.label} /></span>
                  <span class="planned-after" title={plainVisible(row.after)} dir="auto"><Visible text={row.after} /></span>
                </li>
              ),
            )}
          </ul>
        </div>
      )}
      {warnings.length > 0 && (
        <div class="warnings-box">
          {warnings.map((w, i) => <p key={i}><Visible text={w} /></p>)}
        </div>
      )}
    </>
  );
}

function FileDetail({ file, active }: { file: FileReport; active: boolean }) {
  const fields = file.fields ?? [];
  return (
    <div class="file-detail">
      {hasHidden(file.name) && (
        <p class="hidden-warning">
          This file's name holds characters that are normally invisible, shown above as marked codes. Such
          characters can make a name read as another one (a document passing for a PDF, say): trust the name
          with its marks, not how it would look without them.
        </p>
      )}
      {file.error ? (
        <>
          <p class="detail-error"><Visible text={file.error} /></p>
          {file.nextAction && <p class="flow-hint"><Visible text={file.nextAction} /></p>}
        </>
      ) : fields.length === 0 ? (
        <p class="flow-hint">No metadata found in this file.</p>
      ) : (
        <div class="fields">
          {fields.map((f) => <FieldRow key={`${f.section}\u0000${f.key}`} field={f} />)}
        </div>
      )}
      {active && <PlannedChanges />}
    </div>
  );
}

function Row({ file, checked, open, active }: RowProps) {
  const level = riskLevel(file);
  const ready = file.status === "Ready";
  const pillText = file.risk.level || file.displayStatus || "—";
  return (
    <li class={`file-row${ready ? "" : " dimmed"}${open ? " open" : ""}${active ? " active" : ""}`}>
      <div class="file-row-main">
        <input
          type="checkbox"
          class="file-check"
          aria-label={"Select " + plainVisible(file.name)}
          checked={checked}
          disabled={!ready}
          onChange={() => void toggleFile(file)}
        />
        <button
          type="button"
          class="file-row-button"
          aria-label={"Inspect " + plainVisible(file.name)}
          aria-expanded={open}
          onClick={() => toggleRow(file)}
        >
          <span class={`badge risk-${level}`}><Visible text={badgeText(file)} /></span>
          <span class="file-text">
            <span class="file-name" title={plainVisible(file.path)} dir="auto"><Visible text={file.name} /></span>
            <span class="file-meta">
              {sizeText(file.size)}
              {file.summary ? <> · <Visible text={file.summary} /></> : ""}
            </span>
          </span>
          <span class={`risk-pill risk-${level}`}><Visible text={pillText} /></span>
          <span class="chevron" aria-hidden="true">{open ? "▾" : "▸"}</span>
        </button>
      </div>
      {open && <FileDetail file={file} active={active} />}
    </li>
  );
}

// Rows re-render only when their own file, tick or openness changes, so a
// tick in a list of hundreds redraws one row. (Not preact/compat's memo:
// loading compat turns every text field's onChange into onInput.)
export class FileRow extends Component<RowProps> {
  shouldComponentUpdate(next: RowProps): boolean {
    const current = this.props as unknown as Record<string, unknown>;
    const incoming = next as unknown as Record<string, unknown>;
    const keys = new Set([...Object.keys(current), ...Object.keys(incoming)]);
    for (const key of keys) if (key !== "children" && current[key] !== incoming[key]) return true;
    return false;
  }
  render(props: RowProps) {
    return <Row {...props} />;
  }
}
