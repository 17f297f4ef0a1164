// Keys handled for the whole window, topmost layer first: the confirm or
// prompt dialog, then the welcome dialog, then the settings drawer.
import { cancelOpenDialog } from "./state/dialogs";
import { closeWelcome } from "./state/welcome";
import { dialog, settingsOpen, welcomeOpen } from "./state/page";
import { trapTab } from "./focus";

// The containers the dialogs draw; the trap looks them up when a key comes.
export const dialogSelector = "[data-dialog='confirm']";
export const welcomeSelector = "[data-dialog='welcome']";

function trapIn(event: KeyboardEvent, selector: string): void {
  const container = document.querySelector(selector);
  if (container) trapTab(event, container);
}

export function onWindowKey(event: KeyboardEvent): void {
  if (dialog.value) {
    if (event.key === "Escape") {
      event.preventDefault();
      cancelOpenDialog();
    } else if (event.key === "Tab") {
      trapIn(event, dialogSelector);
    }
    return;
  }
  if (welcomeOpen.value) {
    if (event.key === "Escape") {
      event.preventDefault();
      closeWelcome();
    } else if (event.key === "Tab") {
      trapIn(event, welcomeSelector);
    }
    return;
  }
  if (event.key === "Escape" && settingsOpen.value) {
    event.preventDefault();
    settingsOpen.value = false;
  }
}

// Listens at window level; returns the way to stop.
export function installKeyboard(): () => void {
  window.addEventListener("keydown", onWindowKey);
  return () => window.removeEventListener("keydown", onWindowKey);
}
