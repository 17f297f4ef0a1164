// The theme at run time. The head script (public/theme.js) has already
// painted the stored theme before the page drew; from here on the settings
// decide, and "system" follows the system's colour-scheme preference live.
import { settings } from "./page";

export type Theme = "system" | "light" | "dark";

export const themeStorageKey = "blandify-theme";

let systemQuery: MediaQueryList | null = null;
let systemListener: ((event: MediaQueryListEvent) => void) | null = null;

// Any value other than "light" or "dark" follows the system.
export function normalTheme(value: string | undefined): Theme {
  return value === "light" || value === "dark" ? value : "system";
}

function paint(theme: "light" | "dark"): void {
  document.documentElement.setAttribute("data-theme", theme);
}

// Stops following the system's preference (also on teardown).
export function stopFollowingSystem(): void {
  if (systemQuery && systemListener) systemQuery.removeEventListener("change", systemListener);
  systemQuery = null;
  systemListener = null;
}

// Applies a theme value: stores it in the settings copy and in local storage
// (so the next start paints it before the settings arrive), then paints it,
// or for "system" paints the system's preference now and on every change.
// Does not save the settings; the caller decides that.
export function applyTheme(value: string | undefined): void {
  const theme = normalTheme(value);
  settings.value = { ...settings.value, theme };
  try {
    window.localStorage.setItem(themeStorageKey, theme);
  } catch {
    // Storage refused (private mode, quota): the theme still applies now.
  }
  stopFollowingSystem();
  if (theme !== "system") {
    paint(theme);
    return;
  }
  if (typeof window.matchMedia !== "function") {
    paint("dark");
    return;
  }
  const query = window.matchMedia("(prefers-color-scheme: dark)");
  systemListener = (event) => paint(event.matches ? "dark" : "light");
  query.addEventListener("change", systemListener);
  systemQuery = query;
  paint(query.matches ? "dark" : "light");
}
