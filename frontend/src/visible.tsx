// Characters that draw nothing, or that reorder the text around them, have no
// place in what the page shows: "invoice\u202Efdp.docx" would read as
// "invoicexcod.pdf". Wherever a name, path, value or message is shown, each
// such character is replaced by a marked code ("U+202E"); the text itself
// stays as it came, for the calls that take it back to the backend, for keys
// and for comparisons.
//
// Lone surrogates (the bytes of a file name that was not UTF-8) are drawn
// as U+FFFD, the replacement character: a browser would draw an empty box.
import type { ComponentChildren } from "preact";

// Control characters but tab and newline; every format character (the
// direction controls and marks, the zero-width ones, the soft hyphen, the
// byte order mark, the tag characters); the line and paragraph separators;
// and the few letters and marks that draw as nothing at all (the combining
// grapheme joiner, the Hangul fillers, the Khmer inherent vowels, the
// Mongolian variation selectors).
const hiddenSource =
  "[\\u0000-\\u0008\\u000B-\\u001F\\u007F-\\u009F\\p{Cf}\\u034F\\u115F\\u1160\\u17B4\\u17B5" +
  "\\u180B-\\u180F\\u2028\\u2029\\u3164\\uFFA0]";
const hiddenOne = new RegExp(hiddenSource, "u");
const hiddenAll = new RegExp(hiddenSource, "gu");

// What a person is told of the characters met most in disguised names.
const names: Record<number, string> = {
  0x00ad: "soft hyphen",
  0x061c: "Arabic letter mark",
  0x180e: "Mongolian vowel separator",
  0x200b: "zero-width space",
  0x200c: "zero-width non-joiner",
  0x200d: "zero-width joiner",
  0x200e: "left-to-right mark",
  0x200f: "right-to-left mark",
  0x2028: "line separator",
  0x2029: "paragraph separator",
  0x202a: "left-to-right embedding",
  0x202b: "right-to-left embedding",
  0x202c: "pop directional formatting",
  0x202d: "left-to-right override",
  0x202e: "right-to-left override",
  0x2060: "word joiner",
  0x2061: "invisible function application",
  0x2062: "invisible times",
  0x2063: "invisible separator",
  0x2064: "invisible plus",
  0x2066: "left-to-right isolate",
  0x2067: "right-to-left isolate",
  0x2068: "first strong isolate",
  0x2069: "pop directional isolate",
  0xfeff: "zero-width no-break space (byte order mark)",
};

const loneSurrogates = /[\uD800-\uDFFF]/gu;

function drawable(text: string): string {
  return text.replace(loneSurrogates, "\uFFFD");
}

export function hasHidden(text: string): boolean {
  return hiddenOne.test(text);
}

// "U+202E", four hex digits at least.
export function codeOf(char: string): string {
  return "U+" + char.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0");
}

export function describeHidden(char: string): string {
  const point = char.codePointAt(0)!;
  const known = names[point];
  if (known) return known;
  if (point < 0x20 || (point >= 0x7f && point <= 0x9f)) return "control character";
  return "invisible character";
}

// The plain-text form, for titles, labels and anything else that cannot
// hold markup: "invoice⟨U+202E⟩fdp.docx".
export function plainVisible(text: string): string {
  return drawable(hasHidden(text) ? text.replace(hiddenAll, (char) => `⟨${codeOf(char)}⟩`) : text);
}

// The marker that stands in for one hidden character. It is isolated and
// left to right, so that an "U+202E" inside a right-to-left name reads as
// itself and moves nothing around it.
function Marker({ char }: { char: string }) {
  const code = codeOf(char);
  const what = describeHidden(char);
  return (
    <span
      class="hidden-char"
      role="img"
      dir="ltr"
      aria-label={`hidden character ${code}, ${what}`}
      title={`Hidden character ${code} (${what}). Normally invisible; shown here so that it cannot disguise the text around it.`}
    >
      {code}
    </span>
  );
}

// The text, with each hidden character shown as its marker. Text without
// any is returned as it is: no extra element, nothing changed.
export function Visible({ text }: { text: string | null | undefined }) {
  const value = drawable(text ?? "");
  if (!hasHidden(value)) return <>{value}</>;
  const parts: ComponentChildren[] = [];
  let last = 0;
  let n = 0;
  for (const match of value.matchAll(hiddenAll)) {
    const at = match.index!;
    if (at > last) parts.push(value.slice(last, at));
    parts.push(<Marker key={n++} char={match[0]} />);
    last = at + match[0].length;
  }
  if (last < value.length) parts.push(value.slice(last));
  return <>{parts}</>;
}

// Next to a field that edits a value holding hidden characters: the field
// keeps the real value, the note shows what it holds.
export function HiddenNote({ id, text }: { id: string; text: string }) {
  if (!hasHidden(text)) return null;
  return (
    <p id={id} class="hidden-note">
      <span class="hidden-note-mark" aria-hidden="true">!</span>
      <span>
        Holds hidden characters: <span class="hidden-note-value" dir="auto"><Visible text={text} /></span>
      </span>
    </p>
  );
}
