// Saving the page's copy of the settings, and the settings drawer's actions.
// Every committed change in the drawer ends in saveSettings(); the manual
// overrides are per clean and never saved.
import { call, type EditSettings, type UserSettings } from "../wire";
import { setOverwriteToggle, pickPreset } from "./clean";
import { delayedRefresh, refreshPreview } from "./queue";
import { applyTheme } from "./theme";
import { overrides, overwrite, personalName, results, settings, settingsLoaded, showError } from "./page";

// Why the settings file must not be written this session: it could not be
// read, and the page's copy holds defaults, not what the file holds.
let unsaveable = "";

export function refuseSavesAfterFailedLoad(reason: string): void {
  unsaveable = reason;
}

// Saves run one after another, each with the copy as it was when asked
// for: the backend answers calls on several threads, and a later save must
// never land before an earlier one.
let saving: Promise<void> = Promise.resolve();

// Saves the whole settings copy (ignored before the start-up load ended);
// switches the overwrite toggle off when advancedOverwrite is false. A
// failure shows its text and keeps the copy as edited. Whether it saved.
export async function saveSettings(): Promise<boolean> {
  if (!settingsLoaded.value) return false;
  if (!settings.value.advancedOverwrite) overwrite.value = false;
  if (unsaveable) {
    showError(new Error(`The settings could not be read at start-up, so changes are not saved: ${unsaveable}`));
    return false;
  }
  const copy = settings.value;
  const mine = saving.then(async () => {
    try {
      await call("SaveSettings", copy);
      return true;
    } catch (error) {
      showError(error);
      return false;
    }
  });
  saving = mine.then(() => undefined);
  return mine;
}

// Changes settings keys in the copy without saving (as the user types).
export function editSettings(change: Partial<UserSettings>): void {
  settings.value = { ...settings.value, ...change };
}

// "Default cleanup style": stored, then picked as the preset bar picks it
// (which saves).
export async function chooseDefaultPreset(key: string): Promise<void> {
  editSettings({ defaultPreset: key });
  await pickPreset(key);
}

// The default name was committed (the field lost focus after a change).
export async function commitDefaultAuthor(): Promise<void> {
  personalName.value = settings.value.defaultAuthor || "";
  await saveSettings();
  await refreshPreview();
}

// The default company was committed: it becomes the company override too.
export async function commitDefaultCompany(): Promise<void> {
  overrides.value = { ...overrides.value, company: settings.value.defaultCompany || "" };
  await saveSettings();
  await refreshPreview();
}

export async function chooseTheme(value: string): Promise<void> {
  applyTheme(value);
  await saveSettings();
}

export async function chooseOutputBehavior(value: string): Promise<void> {
  editSettings({ outputFolderBehavior: value });
  await saveSettings();
}

// The folder dialog for "In a custom folder"; cancelling changes nothing.
export async function chooseOutputFolder(): Promise<void> {
  try {
    const folder = await call("SelectOutputFolder");
    if (!folder) return;
    editSettings({ customOutputFolder: folder });
    await saveSettings();
  } catch (error) {
    showError(error);
  }
}

// Unticking also switches the overwrite toggle off; when it was on, that is
// a flip of the toggle (the previews were made for overwriting).
// Turning it on is confirmed by the person in a native question; declined
// (or refused), the box is unticked again rather than showing a mode the
// backend will not use.
export async function setAdvancedOverwrite(on: boolean): Promise<void> {
  editSettings({ advancedOverwrite: on });
  if (!on && overwrite.value) await setOverwriteToggle(false);
  const saved = await saveSettings();
  if (on && !saved) editSettings({ advancedOverwrite: false });
}

export async function setShowWelcome(on: boolean): Promise<void> {
  editSettings({ showWelcomeOnStartup: on });
  await saveSettings();
}

export type OverrideKey = keyof Pick<EditSettings, "title" | "subject" | "author" | "company" | "keywords">;

// A keystroke in a manual override: takes effect in the next preview, which
// starts after the typing pauses. Never saved.
export function editOverride(key: OverrideKey, value: string): void {
  overrides.value = { ...overrides.value, [key]: value };
  results.value = [];
  delayedRefresh();
}
