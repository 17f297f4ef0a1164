// The action bar: the mode the next clean runs in, the status line, and the
// one button that walks from review to cleaning.
import { overwrite } from "../state/page";
import { primaryDisabled, primaryLabel, runPrimary } from "../state/clean";
import { StatusLine } from "./status_line";
import "../styles/flow.css";

export function ActionBar() {
  const on = overwrite.value;
  return (
    <footer class="action-bar">
      <div class="action-mode">
        <span class={on ? "mode-dot overwrite" : "mode-dot"} aria-hidden="true" />
        <span class="mode-label">{on ? "Overwrite mode · backup created first" : "Originals untouched"}</span>
        <StatusLine />
      </div>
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
