"""Files processed at once (BLANDIFY_JOBS) give what one file after another
gives: the same printed text and JSON, exit codes, output names and output
bytes, over the corpus. And two runs writing into one folder at once never
overwrite each other's files or leave temporaries behind."""
import difflib
import importlib.machinery
import importlib.util
import json
import os
import pathlib
import shutil
import signal
import subprocess
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The corpus snapshot's own masks and digests: only the clock is masked.
_loader = importlib.machinery.SourceFileLoader("corpus_snapshot", str(ROOT / "scripts" / "corpus-snapshot"))
snapshot = importlib.util.module_from_spec(importlib.util.spec_from_loader(_loader.name, _loader))
_loader.exec_module(snapshot)

PRESETS = ("privacy", "morvantel", "personal")


def run_in(binary, cwd, jobs, *args):
    env = dict(os.environ, BLANDIFY_JOBS=str(jobs))
    proc = subprocess.run([binary, *args], capture_output=True, cwd=cwd, env=env, timeout=600)
    return proc.returncode, snapshot.mask_clock(proc.stdout), proc.stderr


def tree(folder):
    """Every file below folder with its digest (dates of the run's own day masked)."""
    return sorted(f"{p.relative_to(folder)} {snapshot.digest(p)}" for p in folder.rglob("*") if p.is_file())


def seed(work, sources):
    """The inputs twice, in two folders with the same file names, so that a
    recursive batch into one output folder makes every name collide."""
    for sub in ("a", "b"):
        for src in sources:
            dest = work / "in" / sub / src.parent.name / src.name
            dest.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(src, dest)


def session(binary, work, jobs, sources):
    """Runs every multi-file command in work (relative paths, so the printed
    paths and report ids match between runs) and returns what it saw."""
    seen = []

    def record(*args):
        seen.append((args, *run_in(binary, work, jobs, *args)))

    files = sorted(str(p.relative_to(work)) for p in (work / "in").rglob("*") if p.is_file())
    record("inspect", *files)
    record("inspect", *files, "--json")
    one = next(f for f in files if f.endswith(".docx"))
    record("report", one, "--json")
    record("normalize", one, "--output", "single")
    record("clean", one, "--output", "single", "--json")
    for preset in PRESETS:
        common = ["--preset", preset, "--name", "Ana Example", "--recursive"]
        record("batch", "in", *common, "--dry-run", "--json")
        for json_flag in ([], ["--json"]):
            record("batch", "in", *common, "--output", f"out-{preset}", *json_flag)
    # Overwrite mode on copies of the inputs, where some backup names are
    # taken already, so that backups take numbered names as well.
    for flags in (["--preset", "personal", "--name", "Ana Example"], ["--json"]):
        inplace = work / f"inplace{len(flags)}"
        shutil.copytree(work / "in", inplace)
        for p in sorted(inplace.rglob("*.docx"))[::2]:
            shutil.copy2(p, p.with_name(p.name + ".bak"))
        record("batch", inplace.name, "--recursive", "--overwrite", *flags)
    return seen, tree(work)


def compare_runs(binary, tmp_path, sources):
    results = {}
    for jobs in (1, 4):
        work = tmp_path / f"jobs{jobs}"
        seed(work, sources)
        results[jobs] = session(binary, work, jobs, sources)
    (one_runs, one_tree), (four_runs, four_tree) = results[1], results[4]
    assert len(one_runs) == len(four_runs)
    for a, b in zip(one_runs, four_runs):
        assert a[0] == b[0]
        if (a[1], a[2], a[3]) != (b[1], b[2], b[3]):
            diff = difflib.unified_diff(a[2].decode().splitlines(), b[2].decode().splitlines(), lineterm="", n=1)
            pytest.fail(f"differs: {' '.join(a[0])}: exit {a[1]} / {b[1]}\n" + "\n".join(list(diff)[:60]))
    assert one_tree == four_tree
    # The comparison means something only if collisions were named.
    assert any(".blandified-2." in line for line in one_tree)
    assert any(".bak-2 " in line for line in one_tree)


def corpus_sample(corpus, per_folder):
    picked = []
    for folder in ("docx", "xlsx", "pptx", "pdf", "hostile"):
        files = sorted(p for p in (corpus / folder).iterdir() if p.is_file())
        picked += files[:per_folder] if per_folder else files
    return picked


def test_four_jobs_give_what_one_gives(blandify_bin, corpus, tmp_path):
    compare_runs(blandify_bin, tmp_path, corpus_sample(corpus, 6))


@pytest.mark.slow
def test_four_jobs_give_what_one_gives_over_the_whole_corpus(blandify_bin, corpus, tmp_path):
    compare_runs(blandify_bin, tmp_path, corpus_sample(corpus, 0))


def test_two_batches_into_one_folder_at_once(blandify_bin, corpus, tmp_path):
    """Overlapping batches race for the same output names: each output is
    written once, under a name no other file has, and nothing is replaced."""
    sources = corpus_sample(corpus, 10)
    for sub in ("x", "y"):
        (tmp_path / sub).mkdir()
        for src in sources:
            shutil.copy2(src, tmp_path / sub / src.name)
    out = tmp_path / "out"
    env = dict(os.environ, BLANDIFY_JOBS="4")
    procs = [subprocess.Popen([blandify_bin, "batch", str(tmp_path / sub), "--output", str(out), "--json"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env) for sub in ("x", "y")]
    claimed = []
    for proc in procs:
        stdout, _ = proc.communicate(timeout=600)
        for r in json.loads(stdout)["results"]:
            if r["status"] == "Blandified":
                claimed.append((r["outputPath"], r["file"]["path"]))
            elif r.get("outputPath"):
                pytest.fail(f"a failed result names an output: {r}")
            else:
                # Losing a race for a name is a failure of that file, never an overwrite.
                assert r["status"] in ("Error", "Skipped"), r
    names = [path for path, _ in claimed]
    assert len(names) == len(set(names)), "two results claim one output"
    on_disk = sorted(str(p) for p in out.iterdir())
    assert sorted(names) == on_disk, "every output exists once, and nothing else"
    for path, source in claimed:
        # Each output is the clean of its own source, not of the other run's.
        inspected = subprocess.run([blandify_bin, "inspect", path, "--json"], capture_output=True)
        assert inspected.returncode == 0, path
        assert pathlib.Path(path).name.split(".blandified")[0] == pathlib.Path(source).stem
    for folder in (out, tmp_path / "x", tmp_path / "y"):
        assert not [p for p in folder.iterdir() if p.name.endswith(".tmp")]


@pytest.mark.parametrize("sig,code", [(signal.SIGINT, 130),
                                      pytest.param(signal.SIGTERM, 143, marks=pytest.mark.posix_only("Windows has no SIGTERM: a process ended from outside runs no clean-up"))])
def test_interrupt_removes_every_temporary_of_four_jobs(blandify_bin, corpus, tmp_path, sig, code):
    work = tmp_path / "in"
    work.mkdir()
    sources = [p for p in corpus_sample(corpus, 8) if p.parent.name != "hostile"]
    for i in range(4):
        for src in sources:
            shutil.copy2(src, work / f"{i}-{src.name}")
    out = tmp_path / "out"
    env = dict(os.environ, BLANDIFY_JOBS="4")
    proc = subprocess.Popen([blandify_bin, "batch", str(work), "--output", str(out)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)
    deadline = time.time() + 30
    while time.time() < deadline and not (out.is_dir() and len(list(out.iterdir())) >= 3):
        time.sleep(0.002)
    proc.send_signal(sig)
    assert proc.wait(timeout=60) == code
    for folder in (work, out):
        assert not [p.name for p in folder.iterdir() if p.name.endswith(".tmp")], folder


def _documents(folder, count):
    import docx
    folder.mkdir()
    for i in range(count):
        document = docx.Document()
        document.core_properties.author = "Ada Progress"
        document.save(folder / f"memo-{i}.docx")


@pytest.mark.posix_only("a pseudo-terminal as standard error")
@pytest.mark.parametrize("args,doing", [
    (["batch", "in", "--output", "out"], "Cleaning"),
    (["inspect", "in/memo-0.docx", "in/memo-1.docx", "in/memo-2.docx"], "Inspecting"),
], ids=["batch", "inspect"])
def test_a_terminal_sees_the_progress_line_and_stdout_stays_the_same(blandify_bin, tmp_path, args, doing):
    """On a terminal's stderr a batch or an inspection of several files
    counts them as they are done, then clears the line; into a pipe, or with
    --json, nothing is added, and standard output is the same either way."""
    import pty

    def run(tag, *extra, terminal):
        work = tmp_path / tag
        work.mkdir()
        _documents(work / "in", 3)
        if not terminal:
            proc = subprocess.run([blandify_bin, *args, *extra], cwd=work, capture_output=True, timeout=120)
            return proc.returncode, proc.stdout, proc.stderr
        leader, follower = pty.openpty()
        try:
            proc = subprocess.run([blandify_bin, *args, *extra], cwd=work, stdout=subprocess.PIPE,
                                  stderr=follower, stdin=subprocess.DEVNULL, timeout=120)
            os.close(follower)
            follower = None
            seen = b""
            while True:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:  # the terminal's other end is closed: all is read
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            if follower is not None:
                os.close(follower)
            os.close(leader)
        return proc.returncode, proc.stdout, seen

    code, out, err = run("terminal", terminal=True)
    assert code == 0, err
    assert f"{doing} 3 of 3…".encode() in err
    assert err.endswith(b"\r"), err  # the line is cleared at the end
    piped_code, piped_out, piped_err = run("pipe", terminal=False)
    assert (piped_code, piped_out) == (code, out)
    assert doing.encode() not in piped_err
    json_code, json_out, json_err = run("json", "--json", terminal=True)
    assert json_code == 0 and doing.encode() not in json_err
    json.loads(json_out)
