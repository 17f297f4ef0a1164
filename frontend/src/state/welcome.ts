// The welcome dialog's two ways out.
import { saveSettings } from "./settings";
import { settings, welcomeOpen } from "./page";

// "Get started", Escape or the backdrop: closed, nothing saved.
export function closeWelcome(): void {
  welcomeOpen.value = false;
}

// "Don't show again": saved first, then closed.
export async function dontShowWelcomeAgain(): Promise<void> {
  settings.value = { ...settings.value, showWelcomeOnStartup: false };
  await saveSettings();
  welcomeOpen.value = false;
}
