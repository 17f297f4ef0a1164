// The action bar: the mode the next clean runs in, the status line, and the
// one button that walks from review to cleaning.
import { cancelAsked, overwrite, processing, settings } from "../state/page";
import { cancelClean, primaryDisabled, primaryLabel, runPrimary } from "../state/clean";
import { StatusLine } from "./status_line";
import { plainVisible, Visible } from "../visible";
import "../styles/flow.css";

// Where the next clean's copies go, said before the clean.
function destination(): { text: string; title?: string } {
  const { outputFolderBehavior: behaviour, customOutputFolder: folder } = settings.value;
  if (behaviour === "ask") return { text: "you will be asked where copies go" };
  if (behaviour === "custom" && folder) {
    const name = folder.replace(/\/+$/, "").split("/").pop() || folder;
    return { text: `copies go to ${name}`, title: folder };
  }
  if (behaviour === "custom") return { text: "choose the copies' folder in Settings" };
  return { text: "copies go beside the originals" };
}

export function ActionBar() {
  const on = overwrite.value;
  const where = destination();
  return (
    <footer class="action-bar">
      <div class="action-mode">
        <span class={on ? "mode-dot overwrite" : "mode-dot"} aria-hidden="true" />
        <span class="mode-label">{on ? "Overwrite mode · backup created first" : "Originals untouched"}</span>
        {!on && (
          <span class="mode-destination" title={where.title === undefined ? undefined : plainVisible(where.title)} dir="auto">
            · <Visible text={where.text} />
          </span>
        )}
        <StatusLine />
      </div>
      {processing.value && (
        <button type="button" class="flow-btn large" disabled={cancelAsked.value} onClick={() => void cancelClean()}>
          Cancel
        </button>
      )}
      <button
        type="button"
        class="flow-btn primary large"
        disabled={primaryDisabled.value}
        onClick={() => void runPrimary()}
      >
        {primaryLabel.value}
      </button>
    </footer>
  );
}
