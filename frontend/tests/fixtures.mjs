// Records shaped like the backend's JSON (see src/wire.ts), modelled on what
// `blandify inspect --json`, `report --json` and `normalize --json` print for
// files of the shared corpus. Every builder is a plain function declaration
// that uses nothing but its arguments and the other builders here: the fake
// backend carries their source into the page, so the page and the tests build
// the same records.

/** @typedef {import("../src/wire").FileReport} FileReport */
/** @typedef {import("../src/wire").PreviewReport} PreviewReport */
/** @typedef {import("../src/wire").ProcessReport} ProcessReport */
/** @typedef {import("../src/wire").MetadataChange} MetadataChange */
/** @typedef {import("../src/wire").UserSettings} UserSettings */

/**
 * A ready file report with two fields, one of them a generator fingerprint.
 * @param {string} path
 * @param {Partial<FileReport>} [overrides]
 * @returns {FileReport}
 */
export function fileReport(path, overrides) {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  const extension = dot > 0 ? name.slice(dot) : "";
  const types = { ".docx": "Word", ".xlsx": "Excel", ".pptx": "PowerPoint", ".pdf": "PDF" };
  let hash = 0;
  for (const c of path) hash = (hash * 31 + c.charCodeAt(0)) >>> 0;
  return {
    id: hash.toString(16).padStart(16, "0"),
    path,
    name,
    extension,
    type: types[extension] || "Unknown",
    size: 598120,
    modTimeUnix: 1797416228822621567,
    sha256: "6c50f8f8284578a88ca19c1468ae467d98806c72d3dccf71245a583138b9a7e8",
    status: "Ready",
    displayStatus: "Ready to clean",
    summary: "2 metadata fields, 1 suspicious trace(s)",
    fields: [
      {
        section: "Application", key: "Application", label: "Application",
        explanation: "The app or library that generated the file.",
        value: "LibreOffice/5.4.5.1$Linux_X86_64 LibreOffice_project/40m0$Build-1",
        suspicious: true, suspiciousMatch: "libreoffice", riskImpact: "High",
      },
      {
        section: "Core", key: "Creator", label: "Creator",
        explanation: "Who the file says created it.",
        value: "julien voisin", suspicious: false, riskImpact: "Medium",
      },
    ],
    suspicious: ["libreoffice"],
    risk: {
      level: "High",
      summary: "Generator fingerprints, personal usernames, custom properties, or advanced PDF metadata found",
    },
    ...overrides,
  };
}

/**
 * A file the engine could not read, as inspect reports a broken package.
 * @param {string} path
 * @returns {FileReport}
 */
export function unreadableReport(path) {
  return fileReport(path, {
    size: 1,
    status: "Error",
    displayStatus: "Couldn’t read this file",
    summary: "",
    fields: null,
    suspicious: null,
    risk: { level: "", summary: "" },
    error: "open Office package: zip: not a valid zip file",
    nextAction: "Try opening it in Office and saving a fresh copy.",
  });
}

/**
 * One planned change, as the preview lists it.
 * @param {string} label
 * @param {string} before
 * @param {string} after
 * @param {string} action
 * @returns {MetadataChange}
 */
export function change(label, before, after, action) {
  return { section: "Core", key: label, label, explanation: "A metadata value stored inside the file.", before, after, action };
}

/**
 * The preview of a file: the creator removed, and the title replaced when
 * the request carries a title override (as the engine does).
 * @param {FileReport} file
 * @param {{title?: string}} [settings]
 * @returns {PreviewReport}
 */
export function previewReport(file, settings) {
  const remove = [change("Creator", "julien voisin", "", "remove")];
  const title = settings && settings.title ? [change("Title", "", settings.title, "change")] : [];
  return {
    file,
    foundMetadata: file.fields,
    changes: title.concat(remove),
    willChange: title,
    willRemove: remove,
  };
}

/**
 * The path of the cleaned copy beside a file: name.blandified.ext.
 * @param {string} path
 * @returns {string}
 */
export function blandifiedPath(path) {
  const dot = path.lastIndexOf(".");
  return dot > path.lastIndexOf("/") ? path.slice(0, dot) + ".blandified" + path.slice(dot) : path + ".blandified";
}

/**
 * A successful clean of a file, as normalize --json reports it.
 * @param {FileReport} file
 * @param {Partial<ProcessReport>} [overrides]
 * @returns {ProcessReport}
 */
export function cleanedResult(file, overrides) {
  const outputPath = blandifiedPath(file.path);
  const removed = [change("Creator", "julien voisin", "", "remove")];
  return {
    file,
    outputPath,
    status: "Blandified",
    message: "Cleaned copy created",
    changes: [],
    removed,
    validation: {
      passed: true,
      message: "The cleaned file passed document-property checks",
      details: ["Output exists and can be inspected."],
    },
    report: {
      inputFile: file.path, outputFile: outputPath, preset: "Privacy Clean",
      fieldsChanged: [], fieldsRemoved: removed, validationResult: "passed",
      timestamp: "2026-01-02T03:04:05Z",
    },
    ...overrides,
  };
}

/**
 * A per-file failure inside a successful batch.
 * @param {FileReport} file
 * @param {Partial<ProcessReport>} [overrides]
 * @returns {ProcessReport}
 */
export function failedResult(file, overrides) {
  return {
    file,
    outputPath: "",
    status: "Error",
    message: "Needs attention",
    changes: null,
    removed: null,
    validation: { passed: false, message: "" },
    report: {
      inputFile: "", outputFile: "", preset: "", fieldsChanged: null, fieldsRemoved: null,
      validationResult: "", timestamp: "",
    },
    error: "open Office package: zip: not a valid zip file",
    nextAction: "Try opening it in Office and saving a fresh copy.",
    ...overrides,
  };
}

/**
 * The settings of a first start, with the welcome switched off unless asked:
 * most tests are not about the welcome dialog.
 * @param {Partial<UserSettings>} [overrides]
 * @returns {UserSettings}
 */
export function userSettings(overrides) {
  return {
    defaultAuthor: "",
    defaultCompany: "Morvantel",
    defaultPreset: "privacy",
    theme: "system",
    showWelcomeOnStartup: false,
    outputFolderBehavior: "same",
    customOutputFolder: "",
    advancedOverwrite: false,
    ...overrides,
  };
}

/** The builders the fake backend carries into the page. */
export const builders = [fileReport, unreadableReport, change, previewReport, blandifiedPath, cleanedResult, failedResult, userSettings];
