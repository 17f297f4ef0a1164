// The page state: one instance, as signals. Components read these; only the
// actions in state/ change them, and only the actions talk to the backend.
import { batch, computed, signal } from "@preact/signals";
import type {
  AppInfo,
  EditSettings,
  FileReport,
  MetadataChange,
  MetadataField,
  PreviewReport,
  ProcessReport,
  UserSettings,
} from "../wire";

// The program's version, put in by the page's build.
declare const __BLANDIFY_VERSION__: string;

export const initialStatus = "Drop files in, review what was found, then create cleaned copies.";

export const defaultSettings: UserSettings = {
  defaultAuthor: "",
  defaultCompany: "Morvantel",
  defaultPreset: "privacy",
  theme: "system",
  showWelcomeOnStartup: true,
  outputFolderBehavior: "same",
  customOutputFolder: "",
  advancedOverwrite: false,
};

export const defaultOverrides: EditSettings = {
  title: "",
  author: "",
  subject: "",
  keywords: "",
  company: "",
  manager: "",
  creator: "",
  producer: "",
  application: "",
  lastModifiedBy: "",
  created: "",
  modified: "",
  clearCustom: false,
  clearNonEssential: false,
  removeSuspicious: true,
};

export interface DialogRequest {
  kind: "confirm" | "prompt";
  title: string;
  body: string;
  confirmLabel?: string;
  cancelLabel?: string;
  defaultValue?: string;
  placeholder?: string;
  resolve: (answer: boolean | string | undefined) => void;
}

export const appInfo = signal<AppInfo>({
  name: "Blandify",
  tagline: "Clean metadata. Human files.",
  description: "Local-only desktop document-property studio",
  version: __BLANDIFY_VERSION__,
});
export const settings = signal<UserSettings>({ ...defaultSettings });
export const settingsLoaded = signal(false);
export const queue = signal<FileReport[]>([]);
export const selection = signal<Record<string, boolean>>({});
export const previews = signal<PreviewReport[]>([]);
export const results = signal<ProcessReport[]>([]);
// The backups of the shown results that have been restored, by path: their
// cards say so and offer no second restore.
export const restoredBackups = signal<ReadonlySet<string>>(new Set());
export const activePreset = signal("privacy");
export const personalName = signal("");
export const overrides = signal<EditSettings>({ ...defaultOverrides });
export const overwrite = signal(false);
// Work under way: each inspection, review and clean holds one count while
// it runs, so one ending never frees the button while another goes on.
export const busyCount = signal(0);
export const busy = computed(() => busyCount.value > 0);
// A clean is under way: drops wait for it instead of changing the queue
// under it.
export const cleaning = signal(false);
// The clean's files, once the backend is at work on them; a Cancel asked.
export const processing = signal(false);
export const cancelAsked = signal(false);
export const statusMessage = signal(initialStatus);
export const activeFileId = signal<string | null>(null);
export const expandedFileId = signal<string | null>(null);
export const dialog = signal<DialogRequest | null>(null);
export const welcomeOpen = signal(false);
export const settingsOpen = signal(false);
export const dragOver = signal(false);

// The failure of the latest backend call, shown in whichever view is up
// until the person dismisses it or starts another action: the status line
// alone is missing from the empty and results views, and an error that
// nobody sees reads as success.
export const pageError = signal("");

export function showError(error: unknown): void {
  const text = error instanceof Error ? error.message : String(error);
  batch(() => {
    statusMessage.value = text;
    pageError.value = text || "Something went wrong, and the backend gave no reason.";
  });
}

// A new action by the person: the failure of an earlier one has been seen.
export function clearError(): void {
  pageError.value = "";
}

export function dismissError(): void {
  batch(() => {
    if (statusMessage.value === pageError.value) statusMessage.value = initialStatus;
    pageError.value = "";
  });
}

// Resolves after the page has drawn the state just set, so what runs next
// sees it on screen and in the signals alike.
export function afterRedraw(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

// ---------------------------------------------------------------------------
// Lists from the backend arrive with nulls and gaps; they are made whole
// before they are stored.

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const list = <T>(value: T[] | null | undefined): T[] => (Array.isArray(value) ? value : []);

function normalField(f: MetadataField): MetadataField {
  return { ...f, section: text(f.section), key: text(f.key), label: text(f.label), value: text(f.value),
    explanation: text(f.explanation), suspicious: Boolean(f.suspicious) };
}

function normalChange(c: MetadataChange): MetadataChange {
  return { section: text(c.section), key: text(c.key), label: text(c.label), explanation: text(c.explanation),
    before: text(c.before), after: text(c.after), action: text(c.action) };
}

export function normalReport(r: FileReport): FileReport {
  return {
    ...r,
    id: text(r.id),
    path: text(r.path),
    name: text(r.name),
    extension: text(r.extension),
    type: text(r.type),
    size: typeof r.size === "number" ? r.size : 0,
    status: text(r.status),
    displayStatus: text(r.displayStatus),
    summary: text(r.summary),
    fields: list(r.fields).map(normalField),
    suspicious: list(r.suspicious),
    risk: { level: text(r.risk?.level), summary: text(r.risk?.summary) },
    error: text(r.error),
    nextAction: text(r.nextAction),
  };
}

export function normalPreview(p: PreviewReport): PreviewReport {
  return {
    ...p,
    file: normalReport(p.file ?? ({} as FileReport)),
    foundMetadata: list(p.foundMetadata).map(normalField),
    changes: list(p.changes).map(normalChange),
    willChange: list(p.willChange).map(normalChange),
    willRemove: list(p.willRemove).map(normalChange),
    warnings: list(p.warnings),
    error: text(p.error),
    nextAction: text(p.nextAction),
  };
}

export function normalResult(r: ProcessReport): ProcessReport {
  return {
    ...r,
    file: normalReport(r.file ?? ({} as FileReport)),
    outputPath: text(r.outputPath),
    backupPath: text(r.backupPath),
    status: text(r.status),
    message: text(r.message),
    changes: list(r.changes).map(normalChange),
    removed: list(r.removed).map(normalChange),
    warnings: list(r.warnings),
    validation: { passed: Boolean(r.validation?.passed), message: text(r.validation?.message),
      warnings: list(r.validation?.warnings), details: list(r.validation?.details) },
    report: {
      inputFile: text(r.report?.inputFile),
      outputFile: text(r.report?.outputFile),
      preset: text(r.report?.preset),
      fieldsChanged: list(r.report?.fieldsChanged).map(normalChange),
      fieldsRemoved: list(r.report?.fieldsRemoved).map(normalChange),
      warnings: list(r.report?.warnings),
      validationResult: text(r.report?.validationResult),
      timestamp: text(r.report?.timestamp),
    },
    error: text(r.error),
    nextAction: text(r.nextAction),
    details: list(r.details),
  };
}

export function normalList<T, U>(items: T[] | null | undefined, normal: (item: T) => U): U[] {
  return list(items).map(normal);
}
