// The one line of feedback, placed in the action bar after the mode label.
// The initial hint is not repeated here; any other message is.
import { initialStatus, pageError, statusMessage } from "../state/page";
import { plainVisible, Visible } from "../visible";

export function StatusLine() {
  const message = statusMessage.value;
  // An error is in the notice above the view; said twice it reads as two.
  const shown = message !== "" && message !== initialStatus && message !== pageError.value;
  // The live region stays in place so that each new message is announced.
  return (
    <span class="status-line" aria-live="polite">
      {shown && <span class="status-separator" aria-hidden="true">·</span>}
      {shown && <span class="status-text" title={plainVisible(message)}><Visible text={message} /></span>}
    </span>
  );
}
