// The preset bar: the cleanup style as a radio group of pills, its hint,
// and the name box the Personal preset needs.
import { activePreset, personalName } from "../state/page";
import { activePresetEntry, activePresetHint, editPersonalName, pickPreset, presets } from "../state/clean";
import { HiddenNote, hasHidden, Visible } from "../visible";
import "../styles/flow.css";

// Arrow keys move between the pills as in any radio group.
function onPillKey(event: KeyboardEvent, index: number) {
  const step = event.key === "ArrowRight" || event.key === "ArrowDown" ? 1
    : event.key === "ArrowLeft" || event.key === "ArrowUp" ? -1 : 0;
  if (step === 0) return;
  event.preventDefault();
  const next = (index + step + presets.length) % presets.length;
  const group = (event.currentTarget as HTMLElement).parentElement;
  (group?.children[next] as HTMLElement | undefined)?.focus();
  void pickPreset(presets[next]!.key);
}

export function PresetBar() {
  const active = activePresetEntry.value;
  return (
    <section class="preset-bar flow-card">
      <div class="segmented" role="radiogroup" aria-label="Cleanup style">
        {presets.map((p, i) => {
          const checked = p.key === active.key;
          return (
            <button
              key={p.key}
              type="button"
              role="radio"
              aria-checked={checked}
              tabIndex={checked ? 0 : -1}
              class={checked ? "pill-option checked" : "pill-option"}
              onClick={() => void pickPreset(p.key)}
              onKeyDown={(e) => onPillKey(e, i)}
            >
              {p.label}
            </button>
          );
        })}
      </div>
      <p class="preset-hint"><Visible text={activePresetHint.value} /></p>
      {activePreset.value === "personal" && (
        <label class="personal-name">
          <span>Your name</span>
          <input
            type="text"
            dir="auto"
            placeholder="Required for the Personal preset"
            value={personalName.value}
            aria-describedby={hasHidden(personalName.value) ? "personal-name-hidden" : undefined}
            onInput={(e) => editPersonalName((e.currentTarget as HTMLInputElement).value)}
          />
        </label>
      )}
      {activePreset.value === "personal" && <HiddenNote id="personal-name-hidden" text={personalName.value} />}
    </section>
  );
}
