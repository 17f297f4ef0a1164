// Stand-in for the status line; the frame's own version replaces this file.
import { initialStatus, statusMessage } from "../state/page";

export function StatusLine() {
  const message = statusMessage.value;
  const shown = message !== "" && message !== initialStatus;
  return (
    <span class="status-line" role="status" aria-live="polite">
      {shown && <span aria-hidden="true"> · </span>}
      {shown && <span class="status-text">{message}</span>}
    </span>
  );
}
