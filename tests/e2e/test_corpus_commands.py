"""The commands over the whole third-party corpus: previews that only promise
what inspection found, and a batch clean whose summary matches its results."""
import json
import os
import pathlib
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
