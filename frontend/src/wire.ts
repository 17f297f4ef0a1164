// The one way to the backend: call an operation by name, and listen to the
// two events the window sends. The records are typed here once, from their
// JSON keys, and used everywhere else.
//
// In the window the transport is WebKit's script message handler with reply
// (window.webkit.messageHandlers.blandify): a call posts {operation, args}
// and resolves to the result as JSON text, or rejects with the backend's
// error text. Tests put a fake transport in its place (setTransport).

export interface RiskAssessment {
  level: string;
  summary: string;
}

export interface MetadataField {
  section: string;
  key: string;
  label: string;
  explanation: string;
  value: string;
  suspicious: boolean;
  suspiciousMatch?: string;
  riskImpact?: string;
}

export interface MetadataChange {
  section: string;
  key: string;
  label: string;
  explanation: string;
  before: string;
  after: string;
  action: string;
}

export interface FileReport {
  id: string;
  path: string;
  name: string;
  extension: string;
  type: string;
  size: number;
  modTimeUnix: number;
  sha256?: string;
  status: string;
  displayStatus: string;
  summary: string;
  fields: MetadataField[] | null;
  suspicious: string[] | null;
  risk: RiskAssessment;
  error?: string;
  nextAction?: string;
}

export interface PreviewReport {
  file: FileReport;
  foundMetadata: MetadataField[] | null;
  changes: MetadataChange[] | null;
  willChange: MetadataChange[] | null;
  willRemove: MetadataChange[] | null;
  warnings?: string[];
  error?: string;
  nextAction?: string;
}

export interface ValidationResult {
  passed: boolean;
  message: string;
  warnings?: string[];
  details?: string[];
}

export interface HumanReport {
  inputFile: string;
  outputFile: string;
  preset: string;
  fieldsChanged: MetadataChange[] | null;
  fieldsRemoved: MetadataChange[] | null;
  warnings?: string[];
  validationResult: string;
  timestamp: string;
}

export interface ProcessReport {
  file: FileReport;
  outputPath: string;
  backupPath?: string;
  status: string;
  message: string;
  changes: MetadataChange[] | null;
  removed: MetadataChange[] | null;
  warnings?: string[];
  validation: ValidationResult;
  report: HumanReport;
  error?: string;
  nextAction?: string;
  details?: string[];
}

export interface EditSettings {
  title: string;
  author: string;
  subject: string;
  keywords: string;
  company: string;
  manager: string;
  creator: string;
  producer: string;
  application: string;
  lastModifiedBy: string;
  created: string;
  modified: string;
  clearCustom: boolean;
  clearNonEssential: boolean;
  removeSuspicious: boolean;
}

export interface BatchRequest {
  paths: string[];
  preset: string;
  personalName: string;
  settings: EditSettings;
  overwrite: boolean;
  confirmedOverwrite: boolean;
  outputDir: string;
}

export interface UserSettings {
  defaultAuthor: string;
  defaultCompany: string;
  defaultPreset: string;
  theme: string;
  showWelcomeOnStartup: boolean;
  outputFolderBehavior: string;
  customOutputFolder: string;
  advancedOverwrite: boolean;
}

export interface RejectedDrop {
  path: string;
  reason: string;
}

// The files the window was started with, split like a drop.
export interface LaunchFiles {
  accepted: string[] | null;
  rejected: RejectedDrop[] | null;
}

export interface AppInfo {
  name: string;
  tagline: string;
  description: string;
  version: string;
}

// Every operation with its arguments and result.
export interface Operations {
  AppInfo: { args: []; result: AppInfo };
  InspectPaths: { args: [paths: string[]]; result: FileReport[] | null };
  Preview: { args: [request: BatchRequest]; result: PreviewReport[] | null };
  Process: { args: [request: BatchRequest]; result: ProcessReport[] | null };
  RestoreBackup: { args: [original: string, backup: string]; result: null };
  CancelProcess: { args: []; result: null };
  OpenPath: { args: [path: string]; result: null };
  ShowInFolder: { args: [path: string]; result: null };
  SelectFiles: { args: []; result: string[] | null };
  SelectOutputFolder: { args: []; result: string };
  TrySampleFile: { args: []; result: FileReport[] | null };
  TakeLaunchFiles: { args: []; result: LaunchFiles | null };
  LoadSettings: { args: []; result: UserSettings };
  SaveSettings: { args: [settings: UserSettings]; result: null };
}
export type OperationName = keyof Operations;

export interface Events {
  "files-dropped": string[] | null;
  "files-dropped-rejected": RejectedDrop[] | null;
  "clean-progress": { done: number; total: number } | null;
}
export type EventName = keyof Events;

// Sends one call; resolves to the result's JSON text, rejects with an Error
// whose message is the backend's text.
export type Transport = (operation: string, args: unknown[]) => Promise<string>;

interface WebKitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

function webkitHandler(): WebKitHandler | undefined {
  const w = window as unknown as { webkit?: { messageHandlers?: { blandify?: WebKitHandler } } };
  return w.webkit?.messageHandlers?.blandify;
}

const windowTransport: Transport = async (operation, args) => {
  const handler = webkitHandler();
  if (!handler) throw new Error("desktop bridge is not available");
  try {
    return String(await handler.postMessage({ operation, args }));
  } catch (error) {
    throw new Error(errorText(error));
  }
};

let transport: Transport = windowTransport;

export function setTransport(next: Transport): void {
  transport = next;
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}

export async function call<N extends OperationName>(
  operation: N,
  ...args: Operations[N]["args"]
): Promise<Operations[N]["result"]> {
  const text = await transport(operation, args);
  return JSON.parse(text) as Operations[N]["result"];
}

type Listener<E extends EventName> = (argument: Events[E]) => void;
const listeners = new Map<string, Set<(argument: unknown) => void>>();

// Subscribes to an event; returns the way to unsubscribe.
export function on<E extends EventName>(event: E, listener: Listener<E>): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const entry = listener as (argument: unknown) => void;
  set.add(entry);
  return () => set!.delete(entry);
}

// The window delivers each event as its name and its argument as JSON text.
export function deliver(event: string, text: string): void {
  const argument: unknown = JSON.parse(text);
  for (const listener of listeners.get(event) ?? []) listener(argument);
}

// The window calls window.__blandifyDeliver; tests driving the real window
// call window.blandify.call. Both are fixed once, not replaceable by script.
export function installWindowHooks(): void {
  Object.defineProperty(window, "__blandifyDeliver", { value: deliver });
  Object.defineProperty(window, "blandify", { value: Object.freeze({ call, on }) });
}
