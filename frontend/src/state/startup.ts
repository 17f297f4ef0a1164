// Start-up once the page is mounted: the app info and the stored settings,
// then the window's drop events. A failed load keeps the built-in info and
// settings, follows the system's theme and opens no welcome.
import { call, on, type UserSettings } from "../wire";
import { endDrag } from "../drag";
import { cancelDelayedRefresh, forgetRefusedDrops, inspectPaths, reportRefusedDrops, takeDrop } from "./queue";
import { cancelNameSave, showCleanProgress } from "./clean";
import { refuseSavesAfterFailedLoad } from "./settings";
import { applyTheme, stopFollowingSystem } from "./theme";
import {
  activePreset,
  appInfo,
  clearError,
  initialStatus,
  overrides,
  personalName,
  settings,
  settingsLoaded,
  showError,
  statusMessage,
  welcomeOpen,
} from "./page";

// Keys present in the loaded record win; missing or null ones keep ours.
export function mergePresent<T extends object>(base: T, loaded: Partial<T> | null | undefined): T {
  const merged = { ...base };
  for (const [key, value] of Object.entries(loaded ?? {})) {
    if (value !== undefined && value !== null) (merged as Record<string, unknown>)[key] = value;
  }
  return merged;
}

async function loadAppAndSettings(): Promise<void> {
  // Each on its own: a failed AppInfo must not leave the settings unread,
  // or the next save would write defaults over the file.
  try {
    appInfo.value = mergePresent(appInfo.value, await call("AppInfo"));
  } catch (error) {
    showError(error);
  }
  try {
    settings.value = mergePresent<UserSettings>(settings.value, await call("LoadSettings"));
    const loaded = settings.value;
    activePreset.value = loaded.defaultPreset || "privacy";
    personalName.value = loaded.defaultAuthor || "";
    overrides.value = { ...overrides.value, company: loaded.defaultCompany || "" };
    if (loaded.showWelcomeOnStartup) welcomeOpen.value = true;
    applyTheme(loaded.theme);
  } catch (error) {
    showError(error);
    // A corrupt file was moved aside and defaults stand in its place:
    // saving them is right. Any other failure left the file as it was.
    const reason = error instanceof Error ? error.message : String(error);
    if (!reason.startsWith("settings file is corrupt and defaults were loaded")) refuseSavesAfterFailedLoad(reason);
    applyTheme("system");
  }
  settingsLoaded.value = true;
}

function subscribe(): Array<() => void> {
  const stops: Array<() => void> = [];
  try {
    stops.push(
      on("files-dropped", (paths) => {
        endDrag();
        clearError();
        forgetRefusedDrops();
        void takeDrop(Array.isArray(paths) ? paths : []);
      }),
      on("clean-progress", (progress) => showCleanProgress(progress)),
      // A drop of nothing but refused items sends no "files-dropped", so
      // this one hides the overlay too.
      on("files-dropped-rejected", (items) => {
        endDrag();
        clearError();
        reportRefusedDrops(items);
      }),
    );
  } catch (error) {
    console.error("Blandify drag and drop registration failed", error);
    if (statusMessage.value === "" || statusMessage.value === initialStatus) {
      statusMessage.value = "Desktop file picker is still loading. Restart Blandify if buttons do not respond.";
    }
  }
  return stops;
}

// Files the window was started with ("Open with Blandify") are taken once
// the drop events are subscribed, and handled exactly like a drop.
async function openLaunchFiles(): Promise<void> {
  try {
    const launch = await call("TakeLaunchFiles");
    const accepted = launch?.accepted ?? [];
    if (accepted.length > 0) void inspectPaths(accepted);
    reportRefusedDrops(launch?.rejected ?? null);
  } catch (error) {
    showError(error);
  }
}

// Starts the page; returns its teardown, which also works before the load
// has finished.
export function startUp(): () => void {
  let stopped = false;
  let stops: Array<() => void> = [];
  void loadAppAndSettings().then(() => {
    if (stopped) return;
    stops = subscribe();
    void openLaunchFiles();
  });
  return () => {
    stopped = true;
    for (const stop of stops) stop();
    stopFollowingSystem();
    cancelDelayedRefresh();
    cancelNameSave();
  };
}
