// The one line of feedback, placed in the action bar after the mode label.
// The initial hint is not repeated here; any other message is.
import { initialStatus, statusMessage } from "../state/page";

export function StatusLine() {
  const message = statusMessage.value;
  const shown = message !== "" && message !== initialStatus;
  // The live region stays in place so that each new message is announced.
  return (
    <span class="status-line" aria-live="polite">
      {shown && <span class="status-separator" aria-hidden="true">·</span>}
      {shown && <span class="status-text" title={message}>{message}</span>}
    </span>
  );
}
