"""Cleaned Office packages against real consumers.

Every Office file of the shared corpus that inspects "Ready" is cleaned by the
real binary (`batch`) under each preset. The cleaned copies must pass an
independent structure check, still convert with LibreOffice whenever the
source does, still load in python-docx / openpyxl whenever the source does,
hold none of the source's people or company names in their property parts
(ExifTool) unless the preset stamped them, and, under privacy, hold no
comments, notes, custom XML, people parts or thumbnails and no relationship
to a part that was dropped.

The run prints its figures (files, cleaned, rejected and why).
"""
import collections
import concurrent.futures
import json
import os
import pathlib
import posixpath
import shutil
import subprocess
import urllib.parse
import warnings
import xml.etree.ElementTree as ET
import zipfile

import pytest

pytestmark = pytest.mark.slow

KINDS = ("docx", "xlsx", "pptx")
PRESETS = ("privacy", "personal", "morvantel")
PERSONAL_NAME = "Ana Example"

CT_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
OFFICE_DOC = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"
MAIN = {
    ".docx": ("word/document.xml", "http://schemas.openxmlformats.org/wordprocessingml/2006/main", "document",
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"),
    ".pptx": ("ppt/presentation.xml", "http://schemas.openxmlformats.org/presentationml/2006/main", "presentation",
              "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"),
    ".xlsx": ("xl/workbook.xml", "http://schemas.openxmlformats.org/spreadsheetml/2006/main", "workbook",
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"),
}
PROPERTY_PARTS = {
    "docProps/core.xml": ("http://schemas.openxmlformats.org/package/2006/metadata/core-properties", "coreProperties",
                          "application/vnd.openxmlformats-package.core-properties+xml",
                          "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"),
    "docProps/app.xml": ("http://schemas.openxmlformats.org/officeDocument/2006/extended-properties", "Properties",
                         "application/vnd.openxmlformats-officedocument.extended-properties+xml",
                         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"),
    "docProps/custom.xml": ("http://schemas.openxmlformats.org/officeDocument/2006/custom-properties", "Properties",
                            "application/vnd.openxmlformats-officedocument.custom-properties+xml",
                            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties"),
}

# Names the privacy preset must leave out (lower case).
PRIVACY_GONE_PREFIXES = ("word/comments", "word/people.xml", "word/authors.xml", "ppt/notesslides/",
                         "ppt/comments/", "ppt/commentauthors.xml", "xl/comments", "xl/threadedcomments/",
                         "xl/persons/", "docprops/thumbnail")

# The values a preset writes into the people and company properties.
STAMPED = {"privacy": set(), "personal": {PERSONAL_NAME}, "morvantel": {"Morvantel"}}
PEOPLE_ELEMENTS = {"creator", "lastModifiedBy", "Company", "Manager"}


def split(tag):
    ns, _, local = tag[1:].partition("}") if tag.startswith("{") else ("", "", tag)
    return ns, local


def structure_problem(path, extension):
    """The first rule a written package breaks, checked without our code."""
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if len(names) != len(set(names)):
            return "duplicate entries"
        bad = z.testzip()
        if bad:
            return f"bad CRC in {bad}"

        def root(name):
            return ET.fromstring(z.read(name))

        for name in ("[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml"):
            if name not in names:
                return f"missing {name}"
        types, rels = root("[Content_Types].xml"), root("_rels/.rels")
        if split(types.tag) != (CT_NS, "Types") or split(rels.tag) != (REL_NS, "Relationships"):
            return "wrong content-types or relationships root"
        overrides = {(o.get("PartName"), o.get("ContentType")) for o in types if split(o.tag)[1] == "Override"}
        links = {((r.get("Target") or "").lstrip("/"), r.get("Type")) for r in rels if split(r.tag)[1] == "Relationship"}
        wanted = [(part, rule[0], rule[1], rule[2], rule[3]) for part, rule in PROPERTY_PARTS.items() if part in names]
        main, ns, local, content_type = MAIN[extension]
        wanted.append((main, ns, local, content_type, OFFICE_DOC))
        for part, ns, local, content_type, rel_type in wanted:
            if part not in names:
                return f"missing {part}"
            if split(root(part).tag) != (ns, local):
                return f"wrong root in {part}"
            if ("/" + part, content_type) not in overrides:
                return f"missing content type for {part}"
            if (part, rel_type) not in links:
                return f"missing package relationship for {part}"
        for name in names:
            if name.startswith("docProps/") and name.lower().endswith(".xml"):
                root(name)
    return None


def internal_targets(z):
    """(relationships part, target entry) for every internal relationship."""
    out = []
    for name in z.namelist():
        if not name.lower().endswith(".rels"):
            continue
        folder = posixpath.dirname(name)
        base = posixpath.dirname(folder) if folder.endswith("_rels") else ""
        try:
            rels = ET.fromstring(z.read(name))
        except ET.ParseError:
            continue
        for r in rels:
            target = r.get("Target") or ""
            if (r.get("TargetMode") or "").lower() == "external" or ":" in target.split("/")[0]:
                continue
            target = urllib.parse.unquote(target.split("#")[0])
            if not target:
                continue
            joined = posixpath.normpath(target.lstrip("/") if target.startswith("/") else posixpath.join(base, target))
            out.append((name, joined.lower()))
    return out


def loads_in_python(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the libraries' notes about features they drop
        return _loads_in_python(path)


def _loads_in_python(path):
    try:
        if path.suffix.lower() == ".docx":
            import docx
            docx.Document(str(path))
        elif path.suffix.lower() == ".xlsx":
            import openpyxl
            openpyxl.load_workbook(str(path)).close()
        else:
            return None
        return True
    except Exception:  # any failure to load counts, whatever the library raises
        return False


def exiftool(paths):
    """ExifTool's property-part tags per file (one run for all files)."""
    out = {}
    for start in range(0, len(paths), 200):
        chunk = paths[start:start + 200]
        proc = subprocess.run(["exiftool", "-j", "-G1", "-a", "-n", *map(str, chunk)], capture_output=True,
                              text=True, timeout=600)
        for entry in json.loads(proc.stdout or "[]"):
            tags = {}
            for key, value in entry.items():
                group = key.split(":")[0]
                if group == "XML" or group.startswith("XMP"):
                    tags[key] = value
            out[os.path.realpath(entry["SourceFile"])] = tags
    return out


def property_texts(path, local_names, only=None):
    """Texts of the elements with these local names (None: all) in every XML
    part under docProps/ (or only the part named), read without our code."""
    values = set()
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if not name.startswith("docProps/") or not name.lower().endswith(".xml") or (only and name != only):
                continue
            try:
                root = ET.fromstring(z.read(name))
            except ET.ParseError:
                continue
            for el in root.iter():
                if (local_names is None or split(el.tag)[1] in local_names) and el.text and el.text.strip():
                    values.add(el.text.strip())
    return values


def tag_values(tags):
    values = set()
    for value in tags.values():
        for v in value if isinstance(value, list) else [value]:
            text = str(v).strip()
            if text:
                values.add(text)
    return values


class LibreOffice:
    """Converts files to PDF, many per soffice run; batches run side by side,
    each with its own profile."""

    def __init__(self, work):
        self.work = work

    def _run(self, files, outdir, label, timeout):
        profile = (self.work / f"lo-profile-{label}").as_uri()
        cmd = ["soffice", f"-env:UserInstallation={profile}", "--headless", "--norestore", "--nolockcheck",
               "--convert-to", "pdf", "--outdir", str(outdir), *map(str, files)]
        try:
            subprocess.run(cmd, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass

    def _converts(self, label, files):
        outdir = self.work / f"pdf-{label}"
        outdir.mkdir()
        self._run(files, outdir, label, timeout=120 + 20 * len(files))

        def made(f):
            pdf = outdir / (f.stem + ".pdf")
            return pdf.exists() and pdf.stat().st_size > 0

        result = {}
        for f in files:
            if not made(f):
                # A crash part-way through a batch loses the files after it: try alone.
                self._run([f], outdir, label, timeout=120)
            result[f] = made(f)
        return result

    def converts(self, batches):
        """{label: {file: whether LibreOffice made a non-empty PDF of it}}."""
        workers = max(1, min(len(batches), os.cpu_count() or 1))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            futures = {label: pool.submit(self._converts, label, files) for label, files in batches.items()}
            return {label: f.result() for label, f in futures.items()}


@pytest.fixture(scope="module")
def cleaned(corpus, blandify_bin, tmp_path_factory):
    def run(*args, timeout):
        proc = subprocess.run([blandify_bin, *map(str, args)], capture_output=True, text=True, timeout=timeout,
                              stdin=subprocess.DEVNULL)
        assert proc.returncode in (0, 1), proc.stderr
        return json.loads(proc.stdout)

    work = tmp_path_factory.mktemp("office-clean")
    sources = sorted(p for folder in (*KINDS, "hostile") if (corpus / folder).is_dir()
                     for p in (corpus / folder).iterdir() if p.suffix.lower() in MAIN)
    staged = work / "all"
    staged.mkdir()
    copies = []
    for p in sources:
        # Unique stems: LibreOffice names each PDF after its input's stem.
        copy = staged / f"{p.parent.name}__{p.stem}-{p.suffix[1:]}{p.suffix}"
        shutil.copyfile(p, copy)
        copies.append(copy)

    reports = run("inspect", "--json", *copies, timeout=900)
    ready_dir = work / "ready"
    ready_dir.mkdir()
    ready, not_ready = [], collections.Counter()
    for copy, report in zip(copies, reports):
        if report["status"] == "Ready":
            shutil.move(copy, ready_dir / copy.name)
            ready.append(ready_dir / copy.name)
        else:
            not_ready[(report["status"], report.get("error") or report["summary"])] += 1

    results = {}
    for preset in PRESETS:
        out = work / f"out-{preset}"
        doc = run("batch", ready_dir, "--preset", preset, "--name", PERSONAL_NAME, "--output", out, "--json",
                  timeout=1800)
        assert doc["ignoredUnsupported"] == 0 and doc["ignoredGenerated"] == 0
        results[preset] = {pathlib.Path(x["file"]["path"]).name: x for x in doc["results"]}
        assert sorted(results[preset]) == sorted(p.name for p in ready)
    return {"work": work, "sources": sources, "ready": ready, "not_ready": not_ready, "results": results}


def outputs(cleaned, preset):
    """(source, output) for each file the preset cleaned."""
    pairs = []
    for src in cleaned["ready"]:
        result = cleaned["results"][preset][src.name]
        if result["status"] == "Blandified":
            pairs.append((src, pathlib.Path(result["outputPath"])))
    return pairs


def test_figures_and_rejections(cleaned):
    lines = [f"Office files in the corpus: {len(cleaned['sources'])}; inspected Ready: {len(cleaned['ready'])}"]
    for (status, why), n in sorted(cleaned["not_ready"].items()):
        lines.append(f"  not Ready ({status}) x{n}: {why}")
    unexpected = []
    for preset in PRESETS:
        res = cleaned["results"][preset]
        by_status = collections.Counter(x["status"] for x in res.values())
        lines.append(f"{preset}: cleaned {by_status['Blandified']}, rejected {len(res) - by_status['Blandified']}")
        for name, x in sorted(res.items()):
            if x["status"] != "Blandified":
                lines.append(f"  rejected {name}: {x.get('error') or x['message']}")
                # A rejection must be the writer's refusal of something it may not
                # write or prove, never a crash or an unexplained failure.
                if not x.get("error"):
                    unexpected.append(name)
            for w in x.get("warnings", []):
                if w.startswith("Sheet name"):
                    lines.append(f"  warning {name}: {w}")
    print("\n" + "\n".join(lines))
    assert not unexpected
    for preset in PRESETS:
        assert sum(x["status"] == "Blandified" for x in cleaned["results"][preset].values()) > 0.9 * len(cleaned["ready"])


def test_folder_records_are_no_reason_to_refuse(cleaned):
    # WPS Office, ONLYOFFICE, LibreOffice and others store "_rels/", "word/".
    with_folders = []
    for src in cleaned["sources"]:
        if src.parent.name in KINDS:
            with zipfile.ZipFile(src) as z:
                if any(i.filename.endswith("/") and i.file_size == 0 for i in z.infolist()):
                    with_folders.append(src)
    print(f"\nOffice files with folder records: {len(with_folders)}")
    assert with_folders
    ready = {p.name for p in cleaned["ready"]}
    for src in with_folders:
        name = f"{src.parent.name}__{src.stem}-{src.suffix[1:]}{src.suffix}"
        assert name in ready, src.name
        for preset in PRESETS:
            result = cleaned["results"][preset][name]
            assert result["status"] == "Blandified", (preset, src.name, result.get("error"))
            with zipfile.ZipFile(result["outputPath"]) as z:
                assert [n for n in z.namelist() if n.endswith("/")] == []


def test_structure_of_every_output(cleaned):
    problems = []
    for preset in PRESETS:
        for src, out in outputs(cleaned, preset):
            problem = structure_problem(out, src.suffix.lower())
            if problem:
                problems.append((preset, src.name, problem))
    assert problems == []


def test_outputs_load_where_sources_load(cleaned):
    failures = []
    loadable = {src: loads_in_python(src) for src in cleaned["ready"]}
    for preset in PRESETS:
        for src, out in outputs(cleaned, preset):
            if loadable[src] and not loads_in_python(out):
                failures.append((preset, src.name))
    print(f"\npython-docx/openpyxl load {sum(v is True for v in loadable.values())} sources; "
          f"failures on outputs: {len(failures)}")
    assert failures == []


def test_libreoffice_converts_outputs_where_it_converts_sources(cleaned):
    if shutil.which("soffice") is None:
        pytest.fail("soffice not found; scripts/install-deps --tests installs LibreOffice")
    pairs = {preset: outputs(cleaned, preset) for preset in PRESETS}
    batches = {"sources": cleaned["ready"], **{p: [out for _, out in pairs[p]] for p in PRESETS}}
    converted = LibreOffice(cleaned["work"]).converts(batches)
    source_ok = converted["sources"]
    failures = [(preset, src.name) for preset in PRESETS for src, out in pairs[preset]
                if source_ok[src] and not converted[preset][out]]
    print(f"\nLibreOffice converts {sum(source_ok.values())} of {len(source_ok)} sources; "
          f"outputs that no longer convert: {failures}")
    assert failures == []


def test_no_source_people_in_output_properties(cleaned):
    leaks, in_custom = [], []
    all_outputs = [out for preset in PRESETS for _, out in outputs(cleaned, preset)]
    tags = exiftool(all_outputs)
    for preset in PRESETS:
        for src, out in outputs(cleaned, preset):
            people = property_texts(src, PEOPLE_ELEMENTS) - STAMPED[preset]
            out_tags = tags[os.path.realpath(out)]
            remaining = tag_values(out_tags)
            for value in sorted(people & remaining):
                # A writer that signs its own name as the author names no person:
                # that name may stay where the preset keeps the application's.
                holders = {k.split(":")[-1] for k, v in out_tags.items() if value in tag_values({k: v})}
                if value in property_texts(src, {"Application"}) and holders == {"Application"}:
                    continue
                # Custom properties are the user's own and kept unless a preset clears them.
                if preset != "privacy" and value in property_texts(out, None, "docProps/custom.xml"):
                    in_custom.append((preset, src.name, value))
                else:
                    leaks.append((preset, src.name, value))
    print(f"\nsource people values still present only as custom properties (kept by design): {in_custom}")
    assert leaks == []


def test_privacy_removes_parts_and_their_references(cleaned):
    problems = []
    for src, out in outputs(cleaned, "privacy"):
        with zipfile.ZipFile(src) as zs, zipfile.ZipFile(out) as zo:
            source_names = {n.lower() for n in zs.namelist()}
            names = {n.lower() for n in zo.namelist()}
            for n in names:
                if n.startswith(PRIVACY_GONE_PREFIXES) or (n.startswith("customxml/") and n.endswith(".xml")):
                    problems.append((src.name, "kept " + n))
            # A relationship left pointing at a dropped part makes Office repair the file.
            for rels, target in internal_targets(zo):
                if target in source_names and target not in names:
                    problems.append((src.name, f"{rels} still points to dropped {target}"))
            types = ET.fromstring(zo.read("[Content_Types].xml"))
            for o in types:
                part = (o.get("PartName") or "").lstrip("/").lower()
                if split(o.tag)[1] == "Override" and part in source_names and part not in names:
                    problems.append((src.name, f"Override kept for dropped {part}"))
    assert problems == []
