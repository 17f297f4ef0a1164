// The full-window hint while files are dragged over the window. It lets
// every pointer event through, so the drop lands on the window itself.
import { busy, dragOver } from "../state/page";

export function DragOverlay() {
  if (!dragOver.value) return null;
  return (
    <div class="drag-overlay">
      <div class="drag-card">{busy.value ? "Processing — drop will queue" : "Drop files to clean"}</div>
    </div>
  );
}
