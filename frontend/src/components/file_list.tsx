// The file list card: counts in its head, one row per queued file.
import { busy, expandedFileId, queue, selection } from "../state/page";
import {
  activeFile,
  deselectAll,
  fingerprintTotal,
  plural,
  readyFiles,
  selectAll,
} from "../state/queue";
import { FileRow } from "./file_row";
import "../styles/flow.css";

export function FileList() {
  const files = queue.value;
  const ticked = selection.value;
  const open = expandedFileId.value;
  const activeId = activeFile.value?.id;
  const fingerprints = fingerprintTotal.value;
  const noBulk = busy.value || readyFiles.value.length === 0;
  return (
    <section class="file-list flow-card">
      <div class="file-list-head">
        <span>
          <strong>{files.length}</strong> {files.length === 1 ? "file" : "files"}
          {fingerprints > 0 && (
            <>
              <span class="muted"> · </span>
              <span class="fingerprints">{plural(fingerprints, "fingerprint", "fingerprints")} found</span>
            </>
          )}
        </span>
        <span class="bulk">
          <button type="button" class="flow-link" disabled={noBulk} onClick={() => void selectAll()}>
            Select all
          </button>
          <span class="muted" aria-hidden="true">·</span>
          <button type="button" class="flow-link" disabled={noBulk} onClick={() => void deselectAll()}>
            Deselect
          </button>
        </span>
      </div>
      <ul class="file-rows">
        {files.map((f) => (
          <FileRow key={f.id} file={f} checked={ticked[f.path] === true} open={open === f.id} active={activeId === f.id} />
        ))}
      </ul>
    </section>
  );
}
