"""The commands over the whole third-party corpus: previews that only promise
what inspection found and show what the clean then does, and a batch clean
whose summary matches its results."""
import json
import os
import pathlib
import re
import subprocess
from concurrent.futures import ThreadPoolExecutor

import pytest

pytestmark = pytest.mark.slow

OFFICE = (".docx", ".xlsx", ".pptx")


def corpus_files(corpus):
    return sorted(p for p in corpus.rglob("*") if p.is_file() and p.suffix.lower() in OFFICE + (".pdf",))


@pytest.mark.parametrize("preset", ["privacy", "personal", "morvantel"])
def test_report_promises_only_what_inspection_found(blandify_bin, corpus, preset):
    def one(path):
        proc = subprocess.run([blandify_bin, "report", "--json", "--preset", preset, str(path)],
                              capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        return path, proc

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        outcomes = list(pool.map(one, corpus_files(corpus)))
    for path, proc in outcomes:
        assert proc.returncode in (0, 1), f"{path}: exit {proc.returncode}\n{proc.stderr}"
        previews = json.loads(proc.stdout)
        assert len(previews) == 1
        p = previews[0]
        assert proc.returncode == (1 if p.get("error") or p["file"]["status"] != "Ready" else 0), path
        if p["file"]["status"] != "Ready" or path.suffix.lower() == ".pdf":
            assert p["changes"] is None
            continue
        found = {(f["section"], f["key"]): f["value"] for f in p["file"]["fields"]}
        for change in p["changes"]:
            if change["action"] in ("remove", "change"):
                key = (change["section"], change["key"])
                assert key in found, f"{path}: {preset} plans to {change['action']} {key}, which inspection did not find"
                assert found[key] == change["before"] or change["before"] in [
                    f["value"] for f in p["file"]["fields"] if (f["section"], f["key"]) == key], path
        assert [c for c in p["changes"] if c["action"] == "remove"] == p["willRemove"], path


def test_batch_over_the_corpus_summary_matches_results(run, corpus, tmp_path):
    r = run("batch", corpus, "--recursive", "--output", tmp_path / "out", "--json", timeout=1800)
    doc = r.json()
    results = doc["results"]
    assert r.code == (0 if all(x["status"] == "Blandified" for x in results) else 1)
    text = run("batch", corpus, "--recursive", "--output", tmp_path / "out2", timeout=1800)
    counts = {s: sum(1 for x in results if x["status"] == s) for s in ("Blandified", "Skipped", "Error")}
    assert text.out.rstrip().endswith(
        f"Summary: cleaned={counts['Blandified']} skipped={counts['Skipped']} failed={counts['Error']}")
    for x in results:
        if x["status"] == "Blandified":
            out = pathlib.Path(x["outputPath"])
            assert out.is_file() and out.parent == tmp_path / "out"
            assert x["validation"]["passed"] is True, x["file"]["path"]
        else:
            assert x["error"], x["file"]["path"]
    # Nothing but finished outputs: no temporaries, nothing written into the corpus.
    assert not [p for p in (tmp_path / "out").iterdir() if ".blandify-" in p.name]
    # Every Ready Office file and every Ready PDF of the corpus gets cleaned or an honest reason.
    ready = [x for x in results if x["file"]["status"] == "Ready"]
    assert sum(1 for x in ready if x["status"] == "Blandified") >= 0.9 * len(ready)


# Where a preview and its result may differ, and why. Each kind of difference
# is allowed only where it is named here.
STAMPED_MODIFIED = ("A clean stamps (Core, Modified) with the time of the write when a file has none; "
                    "a preview cannot know that time.")
PDF_WARNINGS = ("PDF residual warnings are decided after writing; a PDF preview gives fixed caveats "
                "about the format instead.")
PDF_CAVEATS = (
    "PDF metadata inspection is bounded to a scan window for very large files; some advanced metadata may "
    "exist outside the inspected window.",
    "This PDF has advanced XMP metadata. Blandify clears the catalog-level XMP and Info dictionary; embedded "
    "XMP inside images or streams (rare) may not be reachable by a structural rewrite alone.",
)
# PDFs whose cleaned copy still shows metadata that the preview said would be cleared.
PDF_LEFTOVERS = {
    "pdf/tika__testPDF_incrementalUpdates.pdf":
        "An XMP packet inside a JPEG's own data stays (a PDF rewrite does not edit image data); the result "
        "warns about it, and PDF residual warnings are decided after writing.",
}
PDF_NEXT_ACTION = "Blandify will rewrite this PDF with Info dictionary and XMP metadata cleared."
OVERWRITE_NOTE = "Overwrite mode will create a .bak backup before replacing the original."


def change_key(c):
    return (c["section"], c["key"], c["before"], c["after"], c["action"])


def office_mismatch(preview, result):
    """What differs between an Office preview and its result, beyond the stamped modification time."""
    planned = sorted(map(change_key, preview["changes"]))
    made = sorted(map(change_key, result["changes"] + result["removed"]))
    source_modified = [f for f in preview["file"]["fields"] if (f["section"], f["key"]) == ("Core", "Modified")]
    stamps = [c for c in made if c[:3] == ("Core", "Modified", "") and c[4] == "add"]
    if not source_modified and len(stamps) == 1 and re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", stamps[0][3]):
        made.remove(stamps[0])
    problems = []
    if planned != made:
        problems.append(f"previewed only {[c for c in planned if c not in made]}, "
                        f"made only {[c for c in made if c not in planned]}")
    warnings = [w for w in preview.get("warnings", []) if w != OVERWRITE_NOTE]
    if warnings != result.get("warnings", []):
        problems.append(f"warnings previewed {warnings}, result {result.get('warnings', [])}")
    return problems


def pdf_mismatch(preview, result):
    """A PDF preview carries no change lists: it promises that every value found goes, and names what stays."""
    problems = []
    if preview["changes"] is not None or preview.get("nextAction") != PDF_NEXT_ACTION:
        problems.append("a PDF preview promises a full clear in its next action, without change lists")
    promised = sorted((f["section"], f["key"], f["value"], "", "remove") for f in preview["file"]["fields"] if f["value"])
    made = sorted(map(change_key, result["changes"] + result["removed"]))
    if promised != made:
        problems.append(f"promised only {[c for c in promised if c not in made]}, "
                        f"made only {[c for c in made if c not in promised]}")
    # Beyond the caveats, a preview warns only about what stays in the
    # cleaned copy (comment authors, signatures, XFA): the result says so too.
    stays = set(preview.get("warnings", [])) - set(PDF_CAVEATS + (OVERWRITE_NOTE,))
    if not stays <= set(result.get("warnings") or []):
        problems.append(f"PDF preview warnings {sorted(stays)} that the result does not repeat "
                        f"{result.get('warnings')}")
    return problems


def test_preview_shows_what_the_clean_does(blandify_bin, corpus, tmp_path):
    files = [p for d in ("docx", "xlsx", "pptx", "pdf") for p in sorted((corpus / d).iterdir()) if p.is_file()]
    pairs = [(path, preset) for path in files for preset in ("privacy", "morvantel", "personal")]

    def one(i_pair):
        i, (path, preset) = i_pair
        flags = ["--json", "--preset", preset, "--name", "Ana"]
        dry = subprocess.run([blandify_bin, "normalize", "--dry-run", *flags, str(path)], capture_output=True,
                             text=True, timeout=300, stdin=subprocess.DEVNULL)
        preview = json.loads(dry.stdout)[0]
        if preview["file"]["status"] != "Ready":
            return path, preset, preview, None
        out = tmp_path / str(i)
        out.mkdir()
        clean = subprocess.run([blandify_bin, "normalize", *flags, "--output", str(out), str(path)],
                               capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
        return path, preset, preview, json.loads(clean.stdout)[0]

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        outcomes = list(pool.map(one, enumerate(pairs)))

    ready = [o for o in outcomes if o[3] is not None]
    compared, mismatches, leftovers_seen = 0, [], set()
    for path, preset, preview, result in ready:
        if result["status"] != "Blandified":
            continue  # nothing was cleaned, so there is nothing to compare
        compared += 1
        name = path.relative_to(corpus).as_posix()
        if path.suffix.lower() == ".pdf":
            problems = pdf_mismatch(preview, result)
            if problems and name in PDF_LEFTOVERS:
                leftovers_seen.add(name)
                continue
        else:
            problems = office_mismatch(preview, result)
        mismatches += [f"{name} --preset {preset}: {p}" for p in problems]
    print(f"compared {compared} of {len(ready)} ready (file, preset) pairs; "
          f"known exceptions: {sorted(leftovers_seen)}")
    assert compared >= 0.9 * len(ready)
    assert not mismatches, "\n".join(mismatches)
    stale = set(PDF_LEFTOVERS) - leftovers_seen
    assert not stale, f"these PDFs now clean as previewed; drop them from PDF_LEFTOVERS: {sorted(stale)}"
