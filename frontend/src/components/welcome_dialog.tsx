// The welcome dialog of a first start: what Blandify does and where the
// cleaned copies go.
import { useEffect, useRef } from "preact/hooks";
import { closeWelcome, dontShowWelcomeAgain } from "../state/welcome";
import { welcomeOpen } from "../state/page";

export function WelcomeDialog() {
  return welcomeOpen.value ? <WelcomePanel /> : null;
}

function WelcomePanel() {
  const start = useRef<HTMLButtonElement>(null);
  useEffect(() => start.current?.focus(), []);
  return (
    <div class="backdrop dialog-backdrop" onClick={(event) => event.target === event.currentTarget && closeWelcome()}>
      <div class="dialog welcome" role="dialog" aria-modal="true" aria-labelledby="welcome-title" data-dialog="welcome">
        <p class="eyebrow">Welcome to Blandify</p>
        <h2 id="welcome-title" class="welcome-title">Clean metadata. Human files.</h2>
        <p class="welcome-text">
          Blandify cleans document metadata on this device — no uploads, no telemetry. Drop in your <code>.docx</code>,{" "}
          <code>.pptx</code>, <code>.xlsx</code>, or <code>.pdf</code> files, pick a cleanup style, and export safe
          cleaned copies.
        </p>
        <ul class="welcome-list">
          <li>Everything happens on this device.</li>
          <li>Originals are never modified by default.</li>
          <li>
            Cleaned copies appear beside the original as <code>filename.blandified.ext</code>.
          </li>
          <li>Metadata can reveal author names, company names, app fingerprints, and PDF producers.</li>
        </ul>
        <div class="dialog-buttons">
          <button ref={start} type="button" class="button primary" onClick={() => closeWelcome()}>
            Get started
          </button>
          <button type="button" class="button" onClick={() => void dontShowWelcomeAgain()}>
            Don't show again
          </button>
        </div>
      </div>
    </div>
  );
}
