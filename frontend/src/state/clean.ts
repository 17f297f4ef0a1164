// The cleanup style, the overwrite toggle, the clean flow and what follows
// it: the results and their actions.
import { batch, computed } from "@preact/signals";
import { call, type ProcessReport } from "../wire";
import { confirmDialog, promptDialog } from "./dialogs";
import {
  activeFileId,
  activePreset,
  afterRedraw,
  busy,
  busyCount,
  cancelAsked,
  cleaning,
  processing,
  clearError,
  normalList,
  normalResult,
  overrides,
  overwrite,
  personalName,
  previews,
  restoredBackups,
  results,
  selection,
  settings,
  showError,
  statusMessage,
} from "./page";
import { saveSettings } from "./settings";
import {
  batchRequest,
  chooseFiles,
  clearResultsAndRefresh,
  delayedRefresh,
  mergeReports,
  plural,
  refreshPreview,
  refreshPreviewChecked,
  selectedFiles,
  selectedPaths,
  takeDropsMadeWhileCleaning,
} from "./queue";

export interface Preset {
  key: string;
  label: string;
  description: string;
}

export const presets: Preset[] = [
  { key: "privacy", label: "Privacy", description: "Strip everything. Maximum discretion." },
  { key: "morvantel", label: "Professional", description: "Replace identity with clean business name." },
  { key: "personal", label: "Personal", description: "Your saved name as author; company, manager and generator traces removed." },
];

export const activePresetEntry = computed(
  () => presets.find((p) => p.key === activePreset.value) ?? presets[0]!,
);

// What the active preset will do, so that nobody shares a file trusting a
// hint that promised more: the Professional preset names the company (the
// one in Settings) and the author it stamps, as the overrides now stand.
export const activePresetHint = computed(() => {
  const entry = activePresetEntry.value;
  if (entry.key !== "morvantel") return entry.description;
  const company = overrides.value.company.trim() || "Morvantel";
  const author = overrides.value.author.trim() || "Morvantel";
  return `Company "${company}", author "${author}"; the application named as Microsoft Office, generator traces removed.`;
});

// ---------------------------------------------------------------------------
// Cleanup style, personal name, overwrite toggle

// Picks a preset as the preset bar does (stores, saves, refreshes).
export async function pickPreset(key: string): Promise<void> {
  const privacy = key === "privacy";
  batch(() => {
    activePreset.value = key;
    settings.value = { ...settings.value, defaultPreset: key };
    overrides.value = { ...overrides.value, clearCustom: privacy, clearNonEssential: privacy, removeSuspicious: true };
  });
  await saveSettings();
  await clearResultsAndRefresh();
}

// Flips the overwrite toggle (clears results, refreshes the preview).
export async function setOverwriteToggle(on: boolean): Promise<void> {
  overwrite.value = on;
  await clearResultsAndRefresh();
}

let nameSaveTimer: ReturnType<typeof setTimeout> | undefined;

// Each keystroke in the personal name box: the name takes effect at once,
// the save waits for a pause in typing.
export function editPersonalName(name: string): void {
  batch(() => {
    personalName.value = name;
    results.value = [];
    settings.value = { ...settings.value, defaultAuthor: name };
  });
  cancelNameSave();
  nameSaveTimer = setTimeout(() => {
    nameSaveTimer = undefined;
    void saveSettings();
  }, 350);
  delayedRefresh();
}

// Drops a pending name save (the page calls it when torn down).
export function cancelNameSave(): void {
  if (nameSaveTimer !== undefined) clearTimeout(nameSaveTimer);
  nameSaveTimer = undefined;
}

// ---------------------------------------------------------------------------
// The primary button

// Every selected file has a preview of the latest refresh: a newly ticked
// file's changes are shown before it can be cleaned.
export const selectionReviewed = computed(() => {
  const previewed = new Set(previews.value.map((p) => p.file.path));
  return selectedPaths.value.every((path) => previewed.has(path));
});

let reviewing = false;

export const primaryLabel = computed(() => {
  const selected = selectedFiles.value.length > 0;
  const reviewed = selectionReviewed.value;
  if (cleaning.value) return "Cleaning...";
  if (busy.value && reviewing) return "Reviewing...";
  if (selected && !reviewed) return "Review metadata";
  if (selected) return overwrite.value ? "Clean originals" : "Create clean copies";
  return "Select files to clean";
});

export const primaryDisabled = computed(() => busy.value || selectedFiles.value.length === 0);

export async function runPrimary(): Promise<void> {
  if (busy.value) return;
  clearError();
  if (selectedFiles.value.length > 0 && !selectionReviewed.value) {
    await reviewSelected();
    return;
  }
  await cleanSelected();
}

// The review step: every selected file gets a fresh preview before the
// first clean, since the backend refuses files it has not previewed.
async function reviewSelected(): Promise<void> {
  reviewing = true;
  busyCount.value++;
  statusMessage.value = "Preparing before and after preview...";
  try {
    if (await refreshPreviewChecked()) {
      statusMessage.value = "Preview ready. Review the file identity before cleaning.";
    }
  } finally {
    reviewing = false;
    busyCount.value--;
  }
}

// Makes sure the Personal preset has a name; false when the user gave none.
async function ensurePersonalName(): Promise<boolean> {
  if (activePreset.value !== "personal" || personalName.value.trim() !== "") return true;
  const name = await promptDialog({
    title: "Personal name required",
    body: "What name should Blandify use for Personal files?",
    defaultValue: settings.value.defaultAuthor,
    placeholder: "Your name",
    confirmLabel: "Save and continue",
    cancelLabel: "Cancel",
  });
  const trimmed = (name ?? "").trim();
  if (!trimmed) {
    statusMessage.value = "Add a personal name before using the Personal preset.";
    return false;
  }
  batch(() => {
    personalName.value = trimmed;
    settings.value = { ...settings.value, defaultAuthor: trimmed };
  });
  await saveSettings();
  await afterRedraw();
  await refreshPreview();
  return true;
}

// The folder for the outputs: "" beside the originals, undefined to stop.
async function chooseOutputFolder(): Promise<string | undefined> {
  const behaviour = settings.value.outputFolderBehavior;
  if (behaviour === "ask") {
    try {
      const folder = await call("SelectOutputFolder");
      return folder ? folder : undefined;
    } catch (error) {
      showError(error);
      return undefined;
    }
  }
  if (behaviour === "custom") {
    const folder = settings.value.customOutputFolder;
    if (!folder) {
      statusMessage.value = "Choose a custom output folder in Settings first.";
      return undefined;
    }
    return folder;
  }
  return "";
}

async function confirmOverwrite(count: number): Promise<boolean> {
  const first = await confirmDialog({
    title: "Overwrite originals?",
    body: `You are about to clean ${plural(count, "file", "files")}. Backups will be created before originals are replaced.`,
    confirmLabel: "Continue",
    cancelLabel: "Cancel",
  });
  if (!first) {
    statusMessage.value = "Cleaning cancelled.";
    return false;
  }
  const second = await confirmDialog({
    title: "Confirm overwrite mode",
    body: "Overwrite mode is advanced. Blandify will create and verify a .bak backup before replacing each original. Continue?",
    confirmLabel: "Yes, overwrite",
    cancelLabel: "Cancel",
  });
  if (!second) {
    statusMessage.value = "Overwrite cancelled.";
    return false;
  }
  return true;
}

// The clean flow: guards first (name, folder, confirmations), then the
// processing call, then the outputs inspected into the queue.
export async function cleanSelected(): Promise<void> {
  if (selectedFiles.value.length === 0) return;
  // From the first question on, nothing else may start a clean, and the
  // files asked about are the files cleaned, whatever a drop meanwhile ticks.
  cleaning.value = true;
  busyCount.value++;
  try {
    if (!(await ensurePersonalName())) return;
    const paths = selectedPaths.value.slice();
    // An overwrite replaces each original where it is: there is no folder to
    // choose, and the backend refuses one alongside overwrite.
    const outputDir = overwrite.value ? "" : await chooseOutputFolder();
    if (outputDir === undefined) return;
    if (overwrite.value && !(await confirmOverwrite(paths.length))) return;
    await processPaths(paths, outputDir);
  } finally {
    busyCount.value--;
    cleaning.value = false;
    takeDropsMadeWhileCleaning();
  }
}

// "Cleaning 12 of 300…" as the backend finishes each file.
export function showCleanProgress(progress: { done: number; total: number } | null): void {
  if (!processing.value || !progress || cancelAsked.value) return;
  statusMessage.value = `Cleaning ${progress.done} of ${progress.total}…`;
}

// Cancel: the files in flight finish, the others are left as they are and
// come back as not cleaned.
export async function cancelClean(): Promise<void> {
  if (!processing.value || cancelAsked.value) return;
  cancelAsked.value = true;
  statusMessage.value = "Cancelling: the files in progress finish first…";
  try {
    await call("CancelProcess");
  } catch (error) {
    showError(error);
  }
}

async function processPaths(paths: string[], outputDir: string): Promise<void> {
  statusMessage.value = overwrite.value ? "Creating backups and cleaning originals..." : "Creating cleaned copies...";
  batch(() => {
    processing.value = true;
    cancelAsked.value = false;
  });
  try {
    const processed = normalList(await call("Process", batchRequest(paths, outputDir)), normalResult);
    processing.value = false;
    batch(() => {
      results.value = processed;
      restoredBackups.value = new Set();
    });
    const outputs = processed.map((r) => r.outputPath).filter((p) => p !== "");
    const inspected = outputs.length > 0 ? mergeReports(await call("InspectPaths", outputs), false) : [];
    batch(() => {
      const next = { ...selection.value };
      for (const r of processed) if (r.status === "Blandified") delete next[r.file.path];
      for (const p of outputs) delete next[p];
      selection.value = next;
      const active = inspected[0]?.id ?? processed[0]?.file.id;
      if (active) activeFileId.value = active;
    });
    await afterRedraw();
    await refreshPreview();
    const s = resultsSummary.value;
    if (s.attention === 0) {
      statusMessage.value = s.skipped > 0
        ? `${s.cleaned} cleaned. ${s.skipped} skipped.`
        : `Cleaned copy created for ${plural(s.cleaned, "file", "files")}.`;
    } else {
      statusMessage.value = `${s.cleaned} cleaned. ${s.attention} need attention.`;
    }
  } catch (error) {
    showError(withNextStep(error));
  } finally {
    processing.value = false;
  }
}

// The backend refuses the whole clean when a reviewed file is gone; its
// words say what, these what to do about it.
const goneSinceReview = /^verify file state for .*: no such file or directory$/;

function withNextStep(error: unknown): unknown {
  const text = error instanceof Error ? error.message : String(error);
  if (!goneSinceReview.test(text)) return error;
  return new Error(`${text}. It was moved, renamed or deleted after it was reviewed: ` +
    "put it back, or untick it and clean the others.");
}

// ---------------------------------------------------------------------------
// Results

export interface ResultsSummary {
  cleaned: number;
  skipped: number;
  attention: number;
  failed: number;
  warnings: number;
}

export const resultsSummary = computed<ResultsSummary>(() => {
  const s: ResultsSummary = { cleaned: 0, skipped: 0, attention: 0, failed: 0, warnings: 0 };
  for (const r of results.value) {
    if (r.status === "Blandified") s.cleaned++;
    else if (r.status === "Skipped") s.skipped++;
    else s.attention++;
    if (r.status === "Error") s.failed++;
    s.warnings += r.warnings?.length ?? 0;
  }
  return s;
});

export const cleanedResults = computed(() => results.value.filter((r) => r.status === "Blandified"));

// Why only "Blandified": a copy-mode clean that failed keeps its output path
// in the result, but the half-made file was deleted, so there is nothing to
// open or reveal.
export function canOpenOutput(result: ProcessReport): boolean {
  return result.status === "Blandified" && result.outputPath !== "";
}

// Why also "Error": an overwrite whose re-inspection failed has already put
// the cleaned file in place of the original, with the backup beside it;
// that is when the user needs the way back most.
export function canRestore(result: ProcessReport): boolean {
  if (!result.backupPath || !result.outputPath) return false;
  if (restoredBackups.value.has(result.backupPath)) return false;
  return result.status === "Blandified" || result.status === "Error";
}

export async function openOutput(result: ProcessReport): Promise<void> {
  clearError();
  try {
    await call("OpenPath", result.outputPath);
  } catch (error) {
    showError(error);
  }
}

export async function showOutputInFolder(result: ProcessReport): Promise<void> {
  clearError();
  try {
    await call("ShowInFolder", result.outputPath);
  } catch (error) {
    showError(error);
  }
}

// "Open output folder": reveals the first cleaned output.
export async function openOutputFolder(): Promise<void> {
  const first = cleanedResults.value[0];
  if (first?.outputPath) await showOutputInFolder(first);
}

export async function restoreOriginal(result: ProcessReport): Promise<void> {
  const original = result.outputPath;
  const backup = result.backupPath ?? "";
  if (!original || !backup) return;
  const confirmed = await confirmDialog({
    title: "Restore original?",
    body: "Restore the original file from the backup created before overwrite?",
    confirmLabel: "Restore",
    cancelLabel: "Cancel",
  });
  if (!confirmed) return;
  clearError();
  try {
    await call("RestoreBackup", original, backup);
    // The other results stay, so that several files of one run can be
    // restored one after another; the restored original's row is brought
    // up to date without ticking it.
    restoredBackups.value = new Set([...restoredBackups.value, backup]);
    mergeReports(await call("InspectPaths", [original]), false);
    statusMessage.value = "Original restored from backup.";
  } catch (error) {
    showError(error);
  }
}

// "Clean more files": the file dialog; what is chosen is inspected, which
// clears the results.
export async function cleanMoreFiles(): Promise<void> {
  await chooseFiles();
}
