// The confirm and prompt dialogs every part of the page uses. One dialog is
// open at a time: asking for another cancels the open one first. Closing
// removes the dialog, gives the focus back to where it was, then resolves.
import { dialog, type DialogRequest } from "./page";

export interface ConfirmOptions {
  title: string;
  body: string;
  confirmLabel?: string;
  cancelLabel?: string;
}
export interface PromptOptions extends ConfirmOptions {
  defaultValue?: string;
  placeholder?: string;
}

// The element that had the focus before the first of a run of dialogs.
let focusBefore: Element | null = null;

// The trimmed text, or undefined when it is blank.
export function promptAnswer(text: string | undefined): string | undefined {
  const trimmed = (text ?? "").trim();
  return trimmed === "" ? undefined : trimmed;
}

function open(request: Omit<DialogRequest, "resolve">, resolve: DialogRequest["resolve"]): void {
  const previous = dialog.value;
  if (previous) {
    dialog.value = null;
    previous.resolve(undefined);
  } else {
    focusBefore = document.activeElement;
  }
  dialog.value = { ...request, resolve };
}

function close(answer: boolean | string | undefined): void {
  const request = dialog.value;
  if (!request) return;
  dialog.value = null;
  const target = focusBefore;
  focusBefore = null;
  if (target instanceof HTMLElement && target.isConnected) target.focus();
  request.resolve(answer);
}

// Resolves true when confirmed, false when cancelled.
export function confirmDialog(options: ConfirmOptions): Promise<boolean> {
  return new Promise((resolve) => open({ kind: "confirm", ...options }, (answer) => resolve(answer === true)));
}

// Resolves to the trimmed text, or undefined when cancelled or blank.
export function promptDialog(options: PromptOptions): Promise<string | undefined> {
  return new Promise((resolve) =>
    open({ kind: "prompt", ...options }, (answer) => resolve(typeof answer === "string" ? promptAnswer(answer) : undefined)),
  );
}

// Confirms the open dialog; a prompt passes the field's text (blank gives
// nothing, as a cancel would).
export function confirmOpenDialog(text?: string): void {
  const request = dialog.value;
  if (!request) return;
  if (request.kind === "prompt") {
    close(promptAnswer(text));
  } else {
    close(true);
  }
}

// Cancels the open dialog (cancel button, Escape, a click on the backdrop).
export function cancelOpenDialog(): void {
  const request = dialog.value;
  if (request) close(request.kind === "prompt" ? undefined : false);
}
