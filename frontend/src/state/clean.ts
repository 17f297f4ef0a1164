// The cleanup style, the overwrite toggle and the clean flow. (Stub: the
// clean flow's engineer replaces the bodies.)

// Picks a preset as the preset bar does (stores, saves, refreshes).
export async function pickPreset(_key: string): Promise<void> {}
// Flips the overwrite toggle (clears results, refreshes the preview).
export async function setOverwriteToggle(_on: boolean): Promise<void> {}
