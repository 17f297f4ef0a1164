// Which elements take the focus inside a dialog, and Tab cycling within it.

const candidates = "button, input, select, textarea, a[href], [tabindex]";

function hidden(element: HTMLElement): boolean {
  if (element.hidden || element.getClientRects().length === 0) return true;
  const style = window.getComputedStyle(element);
  return style.visibility === "hidden" || style.display === "none";
}

// Enabled, rendered, visible elements that Tab reaches, in document order.
export function focusables(container: Element): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(candidates)).filter((element) => {
    if ((element as HTMLButtonElement).disabled) return false;
    const index = element.getAttribute("tabindex");
    if (index !== null && Number(index) < 0) return false;
    return !hidden(element);
  });
}

export function focusFirst(container: Element | null): void {
  if (container) focusables(container)[0]?.focus();
}

// Keeps Tab and Shift+Tab inside the container: past the last element to
// the first, before the first to the last. With nothing focusable, Tab does
// nothing.
export function trapTab(event: KeyboardEvent, container: Element): void {
  const elements = focusables(container);
  if (elements.length === 0) {
    event.preventDefault();
    return;
  }
  const first = elements[0]!;
  const last = elements[elements.length - 1]!;
  const active = document.activeElement;
  const inside = active !== null && container.contains(active);
  if (event.shiftKey && (!inside || active === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}
