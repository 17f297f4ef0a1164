// The drag overlay. Only drags that carry files count; the dropped paths
// themselves come from the window's "files-dropped" event, so the page only
// shows the overlay and keeps the browser from opening the file.
import { dragOver } from "./state/page";

let depth = 0;

function carriesFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes("Files");
}

// Hides the overlay and forgets the count (drop, or the window's event).
export function endDrag(): void {
  depth = 0;
  dragOver.value = false;
}

function onEnter(event: DragEvent): void {
  if (!carriesFiles(event)) return;
  depth += 1;
  if (depth === 1) dragOver.value = true;
}

function onLeave(event: DragEvent): void {
  if (!carriesFiles(event) || depth === 0) return;
  depth -= 1;
  if (depth === 0) dragOver.value = false;
}

function onOver(event: DragEvent): void {
  if (carriesFiles(event)) event.preventDefault();
}

function onDrop(event: DragEvent): void {
  event.preventDefault();
  endDrag();
}

// Listens at window level; returns the way to stop.
export function installDragOverlay(): () => void {
  window.addEventListener("dragenter", onEnter);
  window.addEventListener("dragleave", onLeave);
  window.addEventListener("dragover", onOver);
  window.addEventListener("drop", onDrop);
  return () => {
    window.removeEventListener("dragenter", onEnter);
    window.removeEventListener("dragleave", onLeave);
    window.removeEventListener("dragover", onOver);
    window.removeEventListener("drop", onDrop);
    endDrag();
  };
}
