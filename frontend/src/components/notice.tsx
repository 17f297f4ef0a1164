// What the person must not miss in a view without the status line: the
// failure of the latest action (with a way to dismiss it) and, in the
// empty view, what became of a drop, a browse or the sample.
import { dismissError, initialStatus, pageError, statusMessage } from "../state/page";
import { Visible } from "../visible";

export function ErrorNotice() {
  const error = pageError.value;
  if (!error) return null;
  return (
    <div class="notice notice-error" role="alert">
      <span class="notice-mark" aria-hidden="true">!</span>
      <p class="notice-text" dir="auto"><Visible text={error} /></p>
      <button type="button" class="notice-dismiss" aria-label="Dismiss this message" onClick={dismissError}>
        Dismiss
      </button>
    </div>
  );
}

// The empty view's status: the error above, or any message but the hint.
export function EmptyStatus() {
  const message = statusMessage.value;
  const shown = message !== "" && message !== initialStatus && message !== pageError.value;
  return (
    <p class="empty-status" aria-live="polite">
      {shown ? <Visible text={message} /> : ""}
    </p>
  );
}
