// The header bar: the name and version on the left; adding files and the
// settings button on the right. The bar drags the window; its buttons don't.
import { chooseFiles } from "../state/queue";
import { appInfo, busy, queue, settingsOpen } from "../state/page";
import { Visible } from "../visible";

export function Header() {
  const open = settingsOpen.value;
  return (
    <header class="header">
      <div class="brand">
        <span class="logo" aria-hidden="true">BF</span>
        <strong class="brand-name"><Visible text={appInfo.value.name} /></strong>
        <span class="muted">v<Visible text={appInfo.value.version} /></span>
      </div>
      <div class="header-actions">
        {queue.value.length > 0 && (
          <button type="button" class="button" aria-label="Add files" disabled={busy.value} onClick={() => void chooseFiles()}>
            + Add files
          </button>
        )}
        <button
          type="button"
          class="button icon-button"
          aria-label="Settings"
          aria-expanded={open}
          aria-pressed={open}
          onClick={() => (settingsOpen.value = !open)}
        >
          ⚙
        </button>
      </div>
    </header>
  );
}
