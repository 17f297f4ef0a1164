// Saving the page's copy of the settings, and the start-up load. (Stub: the
// frame's engineer replaces the bodies.)

// Saves the whole settings copy (ignored before the start-up load ended);
// switches the overwrite toggle off when advancedOverwrite is false.
export async function saveSettings(): Promise<void> {}
