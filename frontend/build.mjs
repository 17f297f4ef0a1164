// Builds the page into one folder: index.html, theme.js (the snippet that
// paints the stored theme before anything else), app.js, app.css, the web
// font and the icons. Usage: node build.mjs [output folder] (default dist).
import { build } from "esbuild";
import { cpSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, "dist"));

// The program's version, from its one source, so the header shows it in the
// first frame instead of a stand-in until the backend has answered.
const cmake = readFileSync(join(here, "..", "CMakeLists.txt"), "utf8");
const version = /project\(blandify VERSION (\d+\.\d+\.\d+)/.exec(cmake)?.[1];
if (!version) throw new Error("no version in CMakeLists.txt's project()");

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
cpSync(join(here, "public"), out, { recursive: true });

await build({
  entryPoints: { app: join(here, "src/main.tsx") },
  bundle: true,
  outdir: out,
  format: "iife",
  target: ["es2022"],
  minify: true,
  legalComments: "none",
  jsx: "automatic",
  jsxImportSource: "preact",
  define: { __BLANDIFY_VERSION__: JSON.stringify(version) },
  // The font keeps a fixed name, so the embedded files are the same from
  // one build to the next.
  loader: { ".woff2": "file", ".woff": "empty" },
  assetNames: "[name]",
  logLevel: "warning",
});
