"""PDF inspection end to end: every corpus file survives `inspect --json`, and
the "PDF Info" values agree with independent readers.

pikepdf gives the trailer's raw /Info strings (decoded here, by our own table,
not by the library); ExifTool parses the file with a reader of its own.
"""
import concurrent.futures
import csv
import json
import os
import pathlib
import re
import subprocess

import pytest

INFO_KEYS = ("Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate")
ENCRYPTED = "parse PDF: encrypted PDF cannot be inspected without a password"
# Unicode White_Space (str.strip() alone would also take U+001C..U+001F).
WHITE_SPACE = "\t\n\v\f\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + "\u2028\u2029\u202f\u205f\u3000"

# PDFDocEncoding where it differs from Latin-1. Codes the encoding leaves
# undefined (0x7F, 0x9F, 0xAD) read as U+FFFD; other control codes map to
# themselves, as in common readers.
PDFDOC = dict(zip(range(0x18, 0x20), "\u02d8\u02c7\u02c6\u02d9\u02dd\u02db\u02da\u02dc"))
PDFDOC.update(zip(range(0x80, 0x9F), "\u2022\u2020\u2021\u2026\u2014\u2013\u0192\u2044\u2039\u203a\u2212\u2030"
                                     "\u201e\u201c\u201d\u2018\u2019\u201a\u2122\ufb01\ufb02\u0141\u0152\u0160"
                                     "\u0178\u017d\u0131\u0142\u0153\u0161\u017e"))
PDFDOC.update({0x7F: "\ufffd", 0x9F: "\ufffd", 0xA0: "\u20ac", 0xAD: "\ufffd"})


def pdf_text(raw: bytes) -> str:
    """A PDF text string as text: UTF-16BE after FE FF, UTF-8 after EF BB BF (PDF 2.0), else PDFDocEncoding."""
    if raw.startswith(b"\xfe\xff"):
        return raw[2:].decode("utf-16-be", errors="replace")
    if raw.startswith(b"\xef\xbb\xbf"):
        return raw[3:].decode("utf-8", errors="replace")
    return "".join(PDFDOC.get(b, chr(b)) for b in raw)


def corpus_files(corpus):
    return sorted(p for folder in ("pdf", "hostile") for p in (corpus / folder).iterdir() if p.is_file())


def inspect_each(binary, files, timeout):
    """Runs `inspect --json` once per file, in parallel; path -> (code, stdout, stderr) or a failure text."""

    def one(path):
        try:
            proc = subprocess.run([binary, "inspect", "--json", str(path)], capture_output=True,
                                  timeout=timeout, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return path, f"no result within {timeout} s"
        return path, (proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace"))

    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        return dict(pool.map(one, files))


def check_runs(runs):
    """Every run exits 0 or 1 with one JSON report for its file and nothing on stderr; returns the reports."""
    problems, reports = [], {}
    for path, result in runs.items():
        if isinstance(result, str):
            problems.append(f"{path.name}: {result}")
            continue
        code, out, err = result
        try:
            doc = json.loads(out)
        except ValueError as e:
            problems.append(f"{path.name}: stdout is not one JSON document ({e}); exit {code}; stderr {err[:300]!r}")
            continue
        if err:
            problems.append(f"{path.name}: stderr {err[:300]!r}")
        if not (isinstance(doc, list) and len(doc) == 1 and doc[0]["path"] == str(path)):
            problems.append(f"{path.name}: expected one report for the file")
            continue
        report = doc[0]
        if code != (0 if report["status"] == "Ready" else 1):
            problems.append(f"{path.name}: exit {code} with status {report['status']}")
        reports[path] = report
    assert not problems, "\n".join(problems)
    return reports


@pytest.fixture(scope="module")
def corpus_runs(blandify_bin, corpus):
    return inspect_each(blandify_bin, corpus_files(corpus), timeout=60)


@pytest.fixture(scope="module")
def corpus_reports(corpus_runs):
    return check_runs(corpus_runs)


def info_fields(report):
    return {f["key"]: f["value"] for f in report.get("fields") or [] if f["section"] == "PDF Info"}


def test_every_corpus_file_gives_one_json_report(corpus_runs):
    assert check_runs(corpus_runs)


@pytest.mark.slow
def test_every_corpus_file_under_sanitizers(corpus, corpus_runs, corpus_reports):
    asan = os.environ.get("BLANDIFY_ASAN_BIN")
    if not asan or not os.path.exists(asan):
        pytest.skip("BLANDIFY_ASAN_BIN does not name a sanitizer build (scripts/test sets it)")
    runs = inspect_each(asan, corpus_files(corpus), timeout=300)
    reports = check_runs(runs)
    # The instrumented build reports exactly what the plain one reports.
    assert reports == corpus_reports


def want_standard(want):
    return [k for k in INFO_KEYS if k in want]


def test_info_agrees_with_pikepdf(corpus_reports):
    pikepdf = pytest.importorskip("pikepdf")
    problems = []
    for path, report in corpus_reports.items():
        if path.suffix.lower() != ".pdf":
            continue
        try:
            # inherit_page_attributes=False: by default pikepdf walks the page
            # tree on open (failing on /Pages loops or a missing /Root), which
            # inspection never reads.
            with pikepdf.open(path, inherit_page_attributes=False) as pdf:
                info = pdf.trailer.get("/Info")
                want = {}
                if isinstance(info, pikepdf.Dictionary):
                    # Every key with a text value, not only the standard ones.
                    for key in list(INFO_KEYS) + sorted(k[1:] for k in info.keys() if k[1:] not in INFO_KEYS):
                        value = info.get("/" + key)
                        if isinstance(value, pikepdf.String):
                            text = pdf_text(bytes(value)).strip(WHITE_SPACE)
                            if text:
                                want[key] = text
        except pikepdf.PasswordError:
            if report.get("error") != ENCRYPTED:
                problems.append(f"{path.name}: needs a password, got {report['status']} {report.get('error')!r}")
            continue
        except pikepdf.PdfError as e:
            # Same library underneath: the same fault, without the file name.
            if report.get("error") != f"parse PDF: malformed PDF ({without_file_name(str(e), path)})":
                problems.append(f"{path.name}: pikepdf fails with {str(e)!r}, we report {report.get('error')!r}")
            continue
        if report["status"] != "Ready":
            problems.append(f"{path.name}: pikepdf opens it, we report {report.get('error')!r}")
        # The standard keys come first, in their order.
        elif info_fields(report) != want or list(info_fields(report))[:len(want_standard(want))] != want_standard(want):
            problems.append(f"{path.name}: ours {info_fields(report)} != pikepdf {want}")
    assert not problems, "\n".join(problems)


def without_file_name(fault, path):
    """QPDF's "<file> (object 3 0): text" as "object 3 0: text", "<file>: text" as "text"."""
    return re.sub(r"^ \((.*?)\): |^: ", lambda m: f"{m[1]}: " if m[1] else "", fault.removeprefix(str(path)))


def words(value):
    return [w for w in re.split(r"[,\s]+", value) if w]


@pytest.mark.slow
def test_info_agrees_with_exiftool(corpus_reports):
    ready = [p for p, r in corpus_reports.items() if p.suffix.lower() == ".pdf" and r["status"] == "Ready"]
    keys = INFO_KEYS[:6]  # ExifTool rewrites dates; those are compared with pikepdf only
    proc = subprocess.run(["exiftool", "-j", "-G1", "-ExifTool:Error", "-ExifTool:Warning",
                           *(f"-PDF:{k}" for k in keys), *map(str, ready)],
                          capture_output=True, text=True, timeout=1200)
    found = {pathlib.Path(e["SourceFile"]): e for e in json.loads(proc.stdout)}
    problems, compared = [], 0
    for path in ready:
        entry = found[path]
        # Where ExifTool's own parser gives up (junk before the header, a
        # damaged cross-reference table) or cannot decrypt, QPDF recovers.
        if "ExifTool:Error" in entry or re.search(r"xref|password", entry.get("ExifTool:Warning", "")):
            continue
        ours = info_fields(corpus_reports[path])
        for key in keys:
            theirs = entry.get(f"PDF:{key}")
            theirs = ", ".join(map(str, theirs)) if isinstance(theirs, list) else str(theirs or "")
            theirs = theirs.strip(WHITE_SPACE)
            # ExifTool does not know PDF 2.0 UTF-8 text strings and shows their bytes as PDFDocEncoding.
            if theirs.startswith("\u00ef\u00bb\u00bf"):
                continue
            # ExifTool drops a C-style NUL terminator; we keep every character but white space.
            mine = ours.get(key, "").rstrip("\0").strip(WHITE_SPACE)
            # ExifTool splits Keywords into a list at commas or spaces.
            if key == "Keywords" and words(mine) == words(theirs):
                continue
            compared += 1
            if mine != theirs:
                problems.append(f"{path.name} {key}: ours {mine!r} != ExifTool {theirs!r}")
    assert compared > 0
    assert not problems, "\n".join(problems)


def test_encrypted_corpus_files(corpus, corpus_reports):
    with open(corpus / "MANIFEST.tsv", newline="", encoding="utf-8") as f:
        notes = {corpus / row["file"]: row["notes"] for row in csv.DictReader(f, delimiter="\t")}
    locked = [p for p, n in notes.items() if p.suffix == ".pdf" and "user password required" in n]
    open_ = [p for p, n in notes.items() if p.suffix == ".pdf" and "empty user password" in n]
    assert locked and open_
    for path in locked:
        assert corpus_reports[path].get("error") == ENCRYPTED, path.name
    for path in open_:
        assert corpus_reports[path]["status"] == "Ready", (path.name, corpus_reports[path].get("error"))
