// The confirm or prompt dialog, topmost of everything. It keeps only the
// prompt's draft text; the answer goes back through the dialog actions.
import { useEffect, useRef, useState } from "preact/hooks";
import { cancelOpenDialog, confirmOpenDialog } from "../state/dialogs";
import { afterRedraw, dialog, type DialogRequest } from "../state/page";
import { focusFirst } from "../focus";
import { HiddenNote, hasHidden, Visible } from "../visible";

// A dialog that replaces another is drawn afresh (its own draft, its own
// first focus).
const numbers = new WeakMap<DialogRequest, number>();
let counter = 0;
function numberOf(request: DialogRequest): number {
  let number = numbers.get(request);
  if (number === undefined) numbers.set(request, (number = ++counter));
  return number;
}

export function Dialog() {
  const request = dialog.value;
  return request ? <DialogPanel key={numberOf(request)} request={request} /> : null;
}

function DialogPanel({ request }: { request: DialogRequest }) {
  const [text, setText] = useState(request.defaultValue ?? "");
  const panel = useRef<HTMLDivElement>(null);
  const blank = text.trim() === "";
  const isPrompt = request.kind === "prompt";

  useEffect(() => {
    void afterRedraw().then(() => {
      if (dialog.value === request) focusFirst(panel.current);
    });
  }, [request]);

  return (
    <div class="backdrop dialog-backdrop confirm-backdrop" onClick={(event) => event.target === event.currentTarget && cancelOpenDialog()}>
      <div
        ref={panel}
        class="dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="dialog-title"
        aria-describedby="dialog-body"
        data-dialog="confirm"
      >
        <h2 id="dialog-title" class="dialog-title"><Visible text={request.title} /></h2>
        <p id="dialog-body" class="dialog-body"><Visible text={request.body} /></p>
        {isPrompt && (
          <input
            class="field dialog-field"
            type="text"
            aria-labelledby="dialog-title"
            placeholder={request.placeholder ?? ""}
            value={text}
            aria-describedby={hasHidden(text) ? "dialog-body dialog-field-hidden" : undefined}
            onInput={(event) => setText(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !blank) {
                event.preventDefault();
                confirmOpenDialog(text);
              }
            }}
          />
        )}
        {isPrompt && <HiddenNote id="dialog-field-hidden" text={text} />}
        <div class="dialog-buttons">
          <button type="button" class="button" onClick={() => cancelOpenDialog()}>
            {request.cancelLabel || "Cancel"}
          </button>
          <button
            type="button"
            class="button primary"
            disabled={isPrompt && blank}
            onClick={() => confirmOpenDialog(isPrompt ? text : undefined)}
          >
            {request.confirmLabel || "OK"}
          </button>
        </div>
      </div>
    </div>
  );
}
