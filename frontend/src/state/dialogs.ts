// The confirm and prompt dialogs every part of the page uses. (Stub: the
// frame's engineer replaces the bodies.)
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

// Resolves true when confirmed, false when cancelled.
export function confirmDialog(_options: ConfirmOptions): Promise<boolean> {
  return Promise.resolve(false);
}

// Resolves to the trimmed text, or undefined when cancelled or blank.
export function promptDialog(_options: PromptOptions): Promise<string | undefined> {
  return Promise.resolve(undefined);
}
