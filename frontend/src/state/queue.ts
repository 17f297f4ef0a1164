// Getting files in and keeping the preview current. (Stub: the queue's
// engineer replaces the bodies.)

// Inspects paths and merges them into the queue, ticking ready files.
export async function inspectPaths(_paths: string[]): Promise<void> {}
// The file dialog, then inspection of what was chosen.
export async function chooseFiles(): Promise<void> {}
// Refreshes the previews for the selected paths (or the given ones); only
// the newest refresh stores its answer.
export async function refreshPreview(_paths?: string[]): Promise<void> {}
// A refresh 300 ms from now, replacing any pending one.
export function delayedRefresh(): void {}
// Clears the results, waits for the redraw and refreshes the preview.
export async function clearResultsAndRefresh(): Promise<void> {}
