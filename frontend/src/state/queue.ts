// Getting files in and keeping the preview current: the queue of inspected
// files, which of them are ticked, and the previews of the ticked ones.
//
// Derived values are computed signals, so a render of 500 rows reads each of
// them once instead of recomputing per row.
import { batch, computed } from "@preact/signals";
import { call, type BatchRequest, type FileReport, type RejectedDrop } from "../wire";
import {
  activeFileId,
  activePreset,
  afterRedraw,
  busy,
  busyCount,
  cleaning,
  clearError,
  expandedFileId,
  normalList,
  normalPreview,
  normalReport,
  overrides,
  overwrite,
  personalName,
  previews,
  queue,
  results,
  selection,
  showError,
  statusMessage,
} from "./page";

// ---------------------------------------------------------------------------
// Derived values

export const readyFiles = computed(() => queue.value.filter((f) => f.status === "Ready"));

export const resultOutputs = computed(() => {
  const outputs = new Set<string>();
  for (const r of results.value) if (r.outputPath) outputs.add(r.outputPath);
  return outputs;
});

export const selectedFiles = computed(() => {
  const ticked = selection.value;
  const outputs = resultOutputs.value;
  return readyFiles.value.filter((f) => ticked[f.path] === true && !outputs.has(f.path));
});

export const selectedPaths = computed(() => selectedFiles.value.map((f) => f.path));

export const fingerprintTotal = computed(() =>
  queue.value.reduce((total, f) => total + (f.suspicious?.length ?? 0), 0),
);

export const activeFile = computed<FileReport | null>(() => {
  const files = queue.value;
  const id = activeFileId.value;
  return files.find((f) => f.id === id) ?? files[0] ?? null;
});

export const activePreview = computed(() => {
  const file = activeFile.value;
  if (!file) return null;
  return previews.value.find((p) => p.file.path === file.path) ?? null;
});

export interface PlannedRow {
  label: string;
  action: string;
  after: string;
}

export const plannedRows = computed<PlannedRow[]>(() => {
  const preview = activePreview.value;
  if (!preview) return [];
  return [...(preview.willChange ?? []), ...(preview.willRemove ?? [])].map((c) => ({
    label: c.label,
    action: c.action || (c.after ? "Replace visible metadata" : "Remove identity field"),
    after: c.after || "blank",
  }));
});

// ---------------------------------------------------------------------------
// Plain helpers for the list

const riskLevels = new Set(["high", "medium", "low", "clean"]);

// The badge's level: the file's own level when it is a known one; otherwise
// a file that could not be read is "unknown" and a ready one "clean".
export function riskLevel(file: FileReport): string {
  const level = (file.risk?.level ?? "").toLowerCase();
  if (riskLevels.has(level)) return level;
  if (file.status !== "Ready" || file.error) return "unknown";
  return "clean";
}

const sizeUnits = ["B", "KB", "MB", "GB"];

export function sizeText(size: number | null | undefined): string {
  if (!size) return "0 B";
  let value = size;
  let unit = 0;
  while (value > 1024 && unit < sizeUnits.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${unit === 0 ? value.toFixed(0) : value.toFixed(1)} ${sizeUnits[unit]}`;
}

export function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

// ---------------------------------------------------------------------------
// The preview request and its refresh

export function batchRequest(paths: string[], outputDir = ""): BatchRequest {
  return {
    paths,
    preset: activePreset.value,
    personalName: personalName.value,
    settings: { ...overrides.value },
    overwrite: overwrite.value,
    confirmedOverwrite: overwrite.value,
    outputDir,
  };
}

let previewCounter = 0;
let previewTimer: ReturnType<typeof setTimeout> | undefined;

// Refreshes the previews; resolves to false only when this refresh was the
// newest and failed (its error text is then in the status line).
export async function refreshPreviewChecked(paths?: string[]): Promise<boolean> {
  const mine = ++previewCounter;
  const wanted = paths ?? selectedPaths.value;
  if (wanted.length === 0) {
    previews.value = [];
    return true;
  }
  try {
    const answer = await call("Preview", batchRequest(wanted));
    // A slow older answer must never overwrite a newer one.
    if (mine === previewCounter) previews.value = normalList(answer, normalPreview);
    return true;
  } catch (error) {
    if (mine !== previewCounter) return true;
    previews.value = [];
    showError(error);
    return false;
  }
}

// Refreshes the previews for the selected paths (or the given ones); only
// the newest refresh stores its answer.
export async function refreshPreview(paths?: string[]): Promise<void> {
  await refreshPreviewChecked(paths);
}

// A refresh 300 ms from now, replacing any pending one.
export function delayedRefresh(): void {
  cancelDelayedRefresh();
  previewTimer = setTimeout(() => {
    previewTimer = undefined;
    void refreshPreview();
  }, 300);
}

// Drops a pending delayed refresh (the page calls it when torn down).
export function cancelDelayedRefresh(): void {
  if (previewTimer !== undefined) clearTimeout(previewTimer);
  previewTimer = undefined;
}

// Clears the results, waits for the redraw and refreshes the preview.
export async function clearResultsAndRefresh(): Promise<void> {
  results.value = [];
  await afterRedraw();
  await refreshPreview();
}

// ---------------------------------------------------------------------------
// Merging inspections into the queue

// Normalises the reports and merges them by path: a queued path is replaced
// in place, a new one appended. With ticking, merged ready files that are not
// outputs of the current results are ticked. Returns the merged reports.
export function mergeReports(reports: FileReport[] | null | undefined, tick: boolean): FileReport[] {
  const merged = normalList(reports, normalReport);
  batch(() => {
    const next = queue.value.slice();
    const index = new Map<string, number>();
    next.forEach((f, i) => index.set(f.path, i));
    for (const report of merged) {
      const at = index.get(report.path);
      if (at === undefined) {
        index.set(report.path, next.length);
        next.push(report);
      } else {
        next[at] = report;
      }
    }
    queue.value = next;
    if (tick) {
      const outputs = resultOutputs.value;
      const ticked = { ...selection.value };
      for (const report of merged) {
        if (report.status === "Ready" && !outputs.has(report.path)) ticked[report.path] = true;
      }
      selection.value = ticked;
    }
    if (activeFileId.value === null && next.length > 0) activeFileId.value = next[0]!.id;
  });
  return merged;
}

// ---------------------------------------------------------------------------
// Getting files in

// Files dropped while a clean runs wait for its end: inspected at once they
// would change the queue and the results under it.
let droppedWhileCleaning: string[] = [];

// A drop (or an "Open with"): inspected now, or after the clean under way.
export async function takeDrop(paths: string[]): Promise<void> {
  if (cleaning.value) {
    droppedWhileCleaning.push(...paths);
    statusMessage.value = `${plural(droppedWhileCleaning.length, "dropped file waits", "dropped files wait")} for the clean to finish.`;
    return;
  }
  await inspectPaths(paths);
}

// The clean has ended: what was dropped meanwhile is inspected now.
export function takeDropsMadeWhileCleaning(): void {
  const waiting = droppedWhileCleaning;
  droppedWhileCleaning = [];
  if (waiting.length > 0) void inspectPaths(waiting);
}

// Inspects paths and merges them into the queue, ticking ready files.
export async function inspectPaths(paths: string[]): Promise<void> {
  if (!paths || paths.length === 0) return;
  busyCount.value++;
  statusMessage.value = "Inspecting metadata on this device...";
  try {
    const reports = mergeReports(await call("InspectPaths", paths), true);
    results.value = [];
    await afterRedraw();
    await refreshPreview();
    const inspected = `${plural(reports.length, "file", "files")} inspected.`;
    statusMessage.value = refusedByDrop ? `${inspected} ${refusedByDrop}` : inspected;
    inspectedByDrop = inspected;
    refusedByDrop = "";
  } catch (error) {
    showError(error);
  } finally {
    busyCount.value--;
  }
}

// The file dialog, then inspection of what was chosen.
export async function chooseFiles(): Promise<void> {
  clearError();
  forgetRefusedDrops();
  let paths: string[] | null;
  try {
    paths = await call("SelectFiles");
  } catch (error) {
    showError(error);
    return;
  }
  if (!paths || paths.length === 0) {
    statusMessage.value = "No files selected.";
    return;
  }
  await inspectPaths(paths);
}

// Creates the demo file on this device and queues it.
export async function trySample(): Promise<void> {
  clearError();
  busyCount.value++;
  statusMessage.value = "Creating a local demo file...";
  try {
    mergeReports(await call("TrySampleFile"), true);
    await afterRedraw();
    await refreshPreview();
    statusMessage.value = "Demo file ready. Nothing was uploaded.";
  } catch (error) {
    showError(error);
  } finally {
    busyCount.value--;
  }
}

// What the latest drop took and left out: the backend tells the two apart,
// in either order relative to the inspection's end, and they are one
// message, or the second would hide the first.
let refusedByDrop = "";
let inspectedByDrop = "";

// Tells what a drop left out, counted by the backend's reasons; a drop too
// large to take whole says how many files it left out and why.
export function reportRefusedDrops(items: RejectedDrop[] | null): void {
  const kept = (items ?? []).filter((item) => item && (item.path || item.reason));
  if (kept.length === 0) return;
  let unsupported = 0;
  let folders = 0;
  let unreadable = 0;
  let tooMany = "";
  for (const item of kept) {
    const more = /^\+ (\d+) more files?$/.exec(item.path);
    if (more && item.reason.startsWith("at most ")) tooMany = `${plural(Number(more[1]), "more file", "more files")} left out: ${item.reason}.`;
    else if (item.reason === "folders are not supported") folders++;
    else if (item.reason === "unsupported file type") unsupported++;
    else unreadable++;
  }
  const parts: string[] = [];
  if (unsupported) parts.push(plural(unsupported, "unsupported file", "unsupported files"));
  if (folders) parts.push(plural(folders, "folder", "folders"));
  if (unreadable) parts.push(plural(unreadable, "unreadable item", "unreadable items"));
  const ignored = parts.length > 0 ? `Ignored ${parts.join(", ")}. Choose .pptx, .docx, .xlsx, or .pdf files.` : "";
  refusedByDrop = [tooMany, ignored].filter((t) => t !== "").join(" ");
  const before = busy.value ? statusMessage.value : inspectedByDrop;
  statusMessage.value = before ? `${before} ${refusedByDrop}` : refusedByDrop;
}

// A new way in: what an earlier drop took or left out is old news.
export function forgetRefusedDrops(): void {
  refusedByDrop = "";
  inspectedByDrop = "";
}

// ---------------------------------------------------------------------------
// Selection and the open row

async function selectionChanged(next: Record<string, boolean>): Promise<void> {
  selection.value = next;
  await clearResultsAndRefresh();
}

// Flips the tick of a ready file; files of any other status stay unticked.
export async function toggleFile(file: FileReport): Promise<void> {
  if (file.status !== "Ready") return;
  const next = { ...selection.value };
  if (next[file.path]) delete next[file.path];
  else next[file.path] = true;
  await selectionChanged(next);
}

export async function selectAll(): Promise<void> {
  const next = { ...selection.value };
  const outputs = resultOutputs.value;
  for (const f of readyFiles.value) if (!outputs.has(f.path)) next[f.path] = true;
  await selectionChanged(next);
}

export async function deselectAll(): Promise<void> {
  await selectionChanged({});
}

// Opens the row (or closes it when it is the open one); either way the file
// becomes the active one.
export function toggleRow(file: FileReport): void {
  batch(() => {
    expandedFileId.value = expandedFileId.value === file.id ? null : file.id;
    activeFileId.value = file.id;
  });
}
