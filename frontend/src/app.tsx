// The page's frame: header, canvas (one of three views), action bar, and
// above them the drawer, the drag overlay and the dialogs.
import { appInfo } from "./state/page";

export function App() {
  return (
    <div class="frame">
      <header class="header">
        <span class="logo" aria-hidden="true">BF</span>
        <strong>{appInfo.value.name}</strong>
        <span class="muted">v{appInfo.value.version}</span>
      </header>
      <main class="canvas" />
    </div>
  );
}
