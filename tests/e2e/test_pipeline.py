"""Cleaning end to end through the real binary: outputs, backups, JSON forms,
and what a person relies on: nothing half-written, originals never lost."""
import json
import os
import pathlib
import signal
import subprocess
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture
def samples(tmp_path):
    subprocess.run(["/usr/bin/python3", str(ROOT / "scripts" / "make-samples.py"), str(tmp_path)], check=True)
    return tmp_path


def names(folder):
    return sorted(p.name for p in pathlib.Path(folder).iterdir())


def info_fields(run, path):
    data = run("inspect", "--json", path).json()[0]
    assert data["status"] == "Ready", data
    return {(f["section"], f["key"]): f["value"] for f in data["fields"]}


def test_clean_pdf_copy(run, samples):
    pdf = samples / "sample-report.pdf"
    original = pdf.read_bytes()
    r = run("clean", pdf)
    assert r.code == 0, r.out + r.err
    out = samples / "sample-report.blandified.pdf"
    assert r.out == f"sample-report.pdf: Cleaned copy created\n  {out}\nSummary: cleaned=1 skipped=0 failed=0\n"
    assert pdf.read_bytes() == original
    fields = info_fields(run, out)
    assert not [k for k in fields if k[0] == "PDF Info"]
    assert subprocess.run(["qpdf", "--check", str(out)], capture_output=True).returncode == 0
    assert b"Ana Example" not in out.read_bytes()


def test_clean_dry_run_of_a_pdf_exits_one_and_writes_nothing(run, samples):
    before = names(samples)
    r = run("clean", samples / "sample-report.pdf", "--dry-run")
    assert r.code == 1
    assert r.out.startswith("Dry run: sample-report.pdf\n")
    assert names(samples) == before


def test_overwrite_keeps_a_byte_identical_backup(run, samples):
    pdf = samples / "sample-report.pdf"
    original = pdf.read_bytes()
    r = run("clean", pdf, "--overwrite", "--json")
    assert r.code == 0, r.out + r.err
    result = r.json()[0]
    assert result["status"] == "Blandified"
    assert result["message"] == "Original cleaned and backup created"
    assert result["backupPath"] == f"{pdf}.bak"
    assert pathlib.Path(result["backupPath"]).read_bytes() == original
    assert pdf.read_bytes() != original
    assert result["validation"]["passed"] is True
    removed = {(c["section"], c["key"]) for c in result["removed"]}
    assert ("PDF Info", "Author") in removed
    assert names(samples) == ["sample-report.docx", "sample-report.pdf", "sample-report.pdf.bak"]


def test_batch_json_counts_match_results(run, samples):
    (samples / "notes.txt").write_text("x")
    r = run("batch", samples, "--json", "--output", samples / "out")
    doc = r.json()
    assert doc["ignoredUnsupported"] == 1
    assert doc["ignoredGenerated"] == 0
    statuses = [x["status"] for x in doc["results"]]
    assert r.code == (0 if all(s == "Blandified" for s in statuses) else 1)
    for x in doc["results"]:
        if x["status"] == "Blandified":
            assert pathlib.Path(x["outputPath"]).parent == samples / "out"
    # A second run ignores nothing new in the source folder and never cleans its own outputs.
    again = run("batch", samples / "out", "--dry-run")
    assert "Ignored Blandify outputs" in again.out or again.code == 1


def test_no_temporary_files_are_left_behind(run, samples):
    run("batch", samples, "--overwrite")
    run("batch", samples)
    assert not [n for n in names(samples) if ".blandify-" in n]


# 78 three-byte characters: every final name below fits in 255 bytes (the
# copy's 250, the backup's 243), none of the ".<name>.blandify-<n>.tmp"
# temporaries beside them would.
LONG_STEM = "\u8b70\u4e8b\u9332" * 26


@pytest.mark.parametrize("kind,command", [("docx", "normalize"), ("pdf", "clean")])
@pytest.mark.parametrize("overwrite", [False, True])
def test_long_file_names_clean_in_both_modes(run, samples, kind, command, overwrite):
    source = samples / f"{LONG_STEM}.{kind}"
    (samples / f"sample-report.{kind}").rename(source)
    original = source.read_bytes()
    r = run(command, source, *(["--overwrite"] if overwrite else []), "--json")
    assert r.code == 0, r.out + r.err
    result = r.json()[0]
    assert result["status"] == "Blandified", result
    if overwrite:
        assert pathlib.Path(result["backupPath"]).read_bytes() == original
    else:
        assert result["outputPath"] == str(samples / f"{LONG_STEM}.blandified.{kind}")
        assert source.read_bytes() == original
    assert not [n for n in names(samples) if ".blandify-" in n]


def run_with_file_size_limit(blandify_bin, *args, limit=512):
    """Runs blandify unable to write more than limit bytes into any file (a
    limit that root is held to as well) and returns the results of --json."""
    import resource

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a failed write, not a killed process
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    proc = subprocess.run([blandify_bin, *map(str, args), "--json"], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, preexec_fn=limited, timeout=60)
    assert proc.returncode == 1, proc.stdout + proc.stderr
    return json.loads(proc.stdout)[0]


@pytest.mark.posix_only("RLIMIT_FSIZE, which stands in for a full disk, is a POSIX limit")
@pytest.mark.parametrize("args,message,error", [
    (["normalize", "sample-report.docx"], "Could not write output file",
     "write {d}/sample-report.blandified.docx: file too large"),
    (["clean", "sample-report.pdf"], "Couldn\u2019t clean this file",
     "write cleaned PDF: write {d}/sample-report.blandified.pdf: file too large"),
    (["normalize", "sample-report.docx", "--overwrite"], "Could not create a backup",
     "create backup: write {d}/sample-report.docx.bak: file too large"),
    (["clean", "sample-report.pdf", "--overwrite"], "Could not create a backup",
     "create backup: write {d}/sample-report.pdf.bak: file too large"),
])
def test_write_failures_name_the_file_the_user_knows(blandify_bin, samples, args, message, error):
    before = names(samples)
    result = run_with_file_size_limit(blandify_bin, args[0], samples / args[1], *args[2:])
    assert (result["status"], result["message"]) == ("Error", message)
    assert result["error"] == error.format(d=samples)
    assert names(samples) == before


UNREADABLE = {
    "missing": lambda p: p.symlink_to(p.parent / "gone.pdf"),
    "fifo": lambda p: os.mkfifo(p),
    "folder": lambda p: p.mkdir(),
}


@pytest.mark.parametrize("kind", sorted(UNREADABLE))
def test_a_folder_name_never_makes_an_unreadable_pdf_protected(run, tmp_path, kind):
    folder = tmp_path / "encrypted-backups"
    folder.mkdir()
    UNREADABLE[kind](folder / "a.pdf")
    result = run("clean", folder / "a.pdf", "--json").json()[0]
    assert (result["status"], result["message"]) == ("Error", "Needs attention"), result


@pytest.mark.posix_only("RLIMIT_FSIZE, which stands in for a full disk, is a POSIX limit")
def test_a_folder_name_never_makes_a_failed_pdf_write_protected(blandify_bin, samples):
    folder = samples / "encrypted"
    folder.mkdir()
    (samples / "sample-report.pdf").rename(folder / "a.pdf")
    result = run_with_file_size_limit(blandify_bin, "clean", folder / "a.pdf")
    assert (result["status"], result["message"]) == ("Error", "Couldn\u2019t clean this file"), result
    assert result["error"] == f"write cleaned PDF: write {folder}/a.blandified.pdf: file too large"


@pytest.mark.posix_only("Unix permission bits and the umask; Windows keeps only a read-only attribute, "
                        "which tests/unit/util/platform_seam_test.cpp covers")
@pytest.mark.parametrize("kind,command", [("docx", "normalize"), ("pdf", "clean")])
@pytest.mark.parametrize("overwrite,umask,mode", [(False, 0o077, 0o664), (True, 0o022, 0o666)],
                         ids=["copy-umask077-0664", "overwrite-umask022-0666"])
def test_outputs_and_replaced_originals_keep_the_source_permissions(blandify_bin, samples, kind, command,
                                                                     overwrite, umask, mode):
    source = samples / f"sample-report.{kind}"
    source.chmod(mode)
    proc = subprocess.run([blandify_bin, command, str(source), *(["--overwrite"] if overwrite else [])],
                          capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          preexec_fn=lambda: os.umask(umask), timeout=60)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    written = [source, samples / f"sample-report.{kind}.bak"] if overwrite else \
        [samples / f"sample-report.blandified.{kind}"]
    for path in written:
        assert oct(path.stat().st_mode & 0o777) == oct(mode), path.name


@pytest.mark.unprivileged
@pytest.mark.parametrize("kind", ["docx", "pdf"])
@pytest.mark.parametrize("overwrite", [False, True], ids=["copy", "overwrite"])
def test_a_read_only_folder_refuses_the_output_and_loses_nothing(run, samples, kind, overwrite):
    source = samples / f"sample-report.{kind}"
    original = source.read_bytes()
    before = names(samples)
    samples.chmod(0o555)
    try:
        r = run("clean", source, "--json", *(["--overwrite"] if overwrite else []))
    finally:
        samples.chmod(0o755)
    result = r.json()[0]
    assert r.code == 1 and result["status"] == "Error", result
    want = "Could not create a backup" if overwrite else "Could not write output file"
    assert result["message"] == want, result
    assert "permission denied" in result["error"], result
    assert source.read_bytes() == original
    assert names(samples) == before


def _big_pdf(path, pages=60, image_bytes=1_500_000):
    """A PDF large enough that cleaning it takes a noticeable moment."""
    import pikepdf
    pdf = pikepdf.new()
    pdf.docinfo["/Author"] = "Ana Example"
    payload = os.urandom(image_bytes)
    for _ in range(pages):
        page = pdf.add_blank_page()
        page.Contents = pdf.make_stream(b"q Q")
        page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=pdf.make_stream(
            payload, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=1000,
            Height=500, ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8)))
    pdf.save(path)


@pytest.mark.parametrize("sig,code", [(signal.SIGINT, 130),
                                      pytest.param(signal.SIGTERM, 143, marks=pytest.mark.posix_only("Windows has no SIGTERM: a process ended from outside runs no clean-up"))])
def test_interrupt_removes_temporaries_and_exits_conventionally(blandify_bin, tmp_path, sig, code):
    work = tmp_path / "d"
    work.mkdir()
    for i in range(6):
        _big_pdf(work / f"big{i}.pdf")
    (work / ".old.pdf.blandify-1.tmp").write_text("leftover of an earlier run")
    (work / "x.blandify-notes.txt").write_text("not ours")
    (work / ".blandify-2.tmp").mkdir()
    proc = subprocess.Popen([blandify_bin, "batch", str(work), "--overwrite"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    deadline = time.time() + 30
    while time.time() < deadline and not any(".blandify-" in p.name and p.suffix == ".tmp" and p.is_file()
                                             and p.name != ".old.pdf.blandify-1.tmp" for p in work.iterdir()):
        time.sleep(0.005)
    proc.send_signal(sig)
    assert proc.wait(timeout=60) == code
    left = sorted(p.name for p in work.iterdir())
    assert not [n for n in left if n.endswith(".tmp") and (work / n).is_file()]
    assert "x.blandify-notes.txt" in left and ".blandify-2.tmp" in left
    for i in range(6):  # every original is either untouched or completely cleaned
        assert subprocess.run(["qpdf", "--check", str(work / f"big{i}.pdf")], capture_output=True).returncode in (0, 3)


def test_overwrite_survives_sigkill_at_any_moment(blandify_bin, tmp_path):
    import random
    rng = random.Random(1234)
    seed = tmp_path / "seed"
    seed.mkdir()
    for i in range(3):
        _big_pdf(seed / f"f{i}.pdf", pages=20, image_bytes=800_000)
    originals = {p.name: p.read_bytes() for p in seed.iterdir()}
    for trial in range(12):
        work = tmp_path / f"t{trial}"
        work.mkdir()
        for name, data in originals.items():
            (work / name).write_bytes(data)
        proc = subprocess.Popen([blandify_bin, "batch", str(work), "--overwrite"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        time.sleep(rng.uniform(0.0, 1.2))
        proc.kill()
        proc.wait()
        for name, data in originals.items():
            current = (work / name).read_bytes()
            if current != data:  # then it must be a complete cleaned file
                assert subprocess.run(["qpdf", "--check", str(work / name)], capture_output=True).returncode == 0
                assert b"Ana Example" not in current
            for bak in work.glob(name + ".bak*"):
                assert bak.read_bytes() == data, f"trial {trial}: incomplete backup {bak.name}"
