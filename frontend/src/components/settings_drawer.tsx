// The settings drawer: defaults, appearance, output, the per-clean manual
// overrides and about. Everything shown is page state; the drawer keeps none.
import type { ComponentChildren } from "preact";
import { setOverwriteToggle } from "../state/clean";
import {
  chooseDefaultPreset,
  chooseOutputBehavior,
  chooseOutputFolder,
  chooseTheme,
  commitDefaultAuthor,
  commitDefaultCompany,
  editOverride,
  editSettings,
  setAdvancedOverwrite,
  setShowWelcome,
  type OverrideKey,
} from "../state/settings";
import { appInfo, overrides, overwrite, settings, settingsOpen } from "../state/page";
import { HiddenNote, hasHidden, plainVisible, Visible } from "../visible";

const presets = [
  { key: "privacy", label: "Privacy" },
  { key: "morvantel", label: "Professional" },
  { key: "personal", label: "Personal" },
];
const themes = [
  { key: "system", label: "System" },
  { key: "light", label: "Light" },
  { key: "dark", label: "Dark" },
];
const outputs = [
  { key: "same", label: "Beside the original" },
  { key: "ask", label: "Ask each time" },
  { key: "custom", label: "In a custom folder" },
];
const overrideFields: Array<{ key: OverrideKey; label: string }> = [
  { key: "title", label: "Title" },
  { key: "subject", label: "Subject" },
  { key: "author", label: "Author" },
  { key: "company", label: "Company" },
  { key: "keywords", label: "Keywords" },
];

const close = () => (settingsOpen.value = false);

// A field whose value holds hidden characters is described by the note
// under it that shows them.
function described(id: string, value: string): string | undefined {
  return hasHidden(value) ? `${id}-hidden` : undefined;
}

export function SettingsDrawer() {
  if (!settingsOpen.value) return null;
  return (
    <div class="backdrop drawer-backdrop" onClick={(event) => event.target === event.currentTarget && close()}>
      <div class="drawer" role="dialog" aria-label="Settings">
        <div class="drawer-head">
          <h2 class="drawer-title">Settings</h2>
          <button type="button" class="button icon-button" aria-label="Close settings" onClick={close}>
            ×
          </button>
        </div>
        <div class="drawer-body">
          <Defaults />
          <Appearance />
          <Output />
          <Overrides />
          <About />
        </div>
      </div>
    </div>
  );
}

function Section({ title, children }: { title: string; children: ComponentChildren }) {
  const id = `settings-${title.replace(/[^a-z]+/gi, "-").toLowerCase()}`;
  return (
    <section class="drawer-section" aria-labelledby={id}>
      <h3 id={id} class="section-heading">{title}</h3>
      {children}
    </section>
  );
}

interface Choice {
  key: string;
  label: string;
}

function Select(props: { id: string; label: string; value: string; choices: Choice[]; onChoose: (key: string) => void }) {
  return (
    <div class="setting">
      <label for={props.id}>{props.label}</label>
      <span class="select">
        <select
          id={props.id}
          class="field"
          value={props.value}
          onChange={(event) => props.onChoose(event.currentTarget.value)}
        >
          {props.choices.map((choice) => (
            <option key={choice.key} value={choice.key}>{choice.label}</option>
          ))}
        </select>
      </span>
    </div>
  );
}

function Defaults() {
  const current = settings.value;
  return (
    <Section title="Defaults">
      <Select
        id="setting-default-preset"
        label="Default cleanup style"
        value={current.defaultPreset}
        choices={presets}
        onChoose={(key) => void chooseDefaultPreset(key)}
      />
      <div class="setting">
        <label for="setting-default-author">Default name (Personal preset)</label>
        <input
          id="setting-default-author"
          class="field"
          type="text"
          placeholder="Optional"
          value={current.defaultAuthor}
          aria-describedby={described("setting-default-author", current.defaultAuthor)}
          onInput={(event) => editSettings({ defaultAuthor: event.currentTarget.value })}
          onChange={() => void commitDefaultAuthor()}
        />
        <HiddenNote id="setting-default-author-hidden" text={current.defaultAuthor} />
      </div>
      <div class="setting">
        <label for="setting-default-company">Default company (Professional preset)</label>
        <input
          id="setting-default-company"
          class="field"
          type="text"
          placeholder="Company"
          value={current.defaultCompany}
          aria-describedby={described("setting-default-company", current.defaultCompany)}
          onInput={(event) => editSettings({ defaultCompany: event.currentTarget.value })}
          onChange={() => void commitDefaultCompany()}
        />
        <HiddenNote id="setting-default-company-hidden" text={current.defaultCompany} />
      </div>
    </Section>
  );
}

function Appearance() {
  return (
    <Section title="Appearance">
      <Select
        id="setting-theme"
        label="Theme"
        value={settings.value.theme}
        choices={themes}
        onChoose={(key) => void chooseTheme(key)}
      />
    </Section>
  );
}

function Output() {
  const current = settings.value;
  const folder = current.customOutputFolder;
  return (
    <Section title="Output">
      <Select
        id="setting-output"
        label="Save cleaned copies"
        value={current.outputFolderBehavior}
        choices={outputs}
        onChoose={(key) => void chooseOutputBehavior(key)}
      />
      {current.outputFolderBehavior === "custom" && (
        <button type="button" class="button folder-button" title={plainVisible(folder)} onClick={() => void chooseOutputFolder()}>
          {folder ? <Visible text={folder} /> : "Choose folder…"}
        </button>
      )}
      <label class="check">
        <input
          type="checkbox"
          checked={current.advancedOverwrite}
          onChange={(event) => void setAdvancedOverwrite(event.currentTarget.checked)}
        />
        <span>Enable advanced overwrite mode (replace originals with verified backup)</span>
      </label>
      {current.advancedOverwrite && (
        <label class="check indented">
          <input
            type="checkbox"
            checked={overwrite.value}
            onChange={(event) => void setOverwriteToggle(event.currentTarget.checked)}
          />
          <span>Use overwrite mode for the next clean</span>
        </label>
      )}
      {current.advancedOverwrite && (
        <p class="note muted indented">
          An overwrite clean replaces each original where it is, with its backup beside it: "Save cleaned copies"
          does not apply to it.
        </p>
      )}
    </Section>
  );
}

function Overrides() {
  const current = overrides.value;
  return (
    <Section title="Advanced — manual overrides">
      <p class="note muted">
        Per-clean overrides for the OOXML core/app properties. Leave blank to use the preset defaults.
      </p>
      <div class="override-grid">
        {overrideFields.map((field) => (
          <div class="setting" key={field.key}>
            <label for={`override-${field.key}`}>{field.label}</label>
            <input
              id={`override-${field.key}`}
              class="field"
              type="text"
              placeholder={field.label}
              value={current[field.key]}
              aria-describedby={described(`override-${field.key}`, current[field.key])}
              onInput={(event) => editOverride(field.key, event.currentTarget.value)}
            />
            <HiddenNote id={`override-${field.key}-hidden`} text={current[field.key]} />
          </div>
        ))}
      </div>
    </Section>
  );
}

function About() {
  const info = appInfo.value;
  return (
    <Section title="About">
      <p class="about-name">
        <strong><Visible text={info.name} /></strong> · v<Visible text={info.version} />
      </p>
      <p class="about-text"><Visible text={info.description} /></p>
      <p class="about-text muted">Local-only. No uploads. No telemetry.</p>
      <label class="check">
        <input
          type="checkbox"
          checked={settings.value.showWelcomeOnStartup}
          onChange={(event) => void setShowWelcome(event.currentTarget.checked)}
        />
        <span>Show welcome on startup</span>
      </label>
    </Section>
  );
}
