#!/usr/bin/python3
"""Blandify next to its peers, side by side in one run.

Builds (or reuses) a seeded corpus with ../shared/tools/make_corpus.py under
--cache, adds the Office and PDF files of ../shared/corpus that inspect as
cleanable, builds the ZIP floor tool (`ninja zip_floor` in the folder of
BLANDIFY_BIN), then runs every case round by round, each tool in turn
(the order alternates between rounds), and prints medians and ratios:

  G1 inspect of many small files, one process each side:
       blandify inspect --json f1 f2 ...   vs  exiftool -j f1 f2 ...      files/s >= 20x
  G2 cleaning small Office files: `blandify batch DIR --preset privacy`
       (and one `blandify clean F` process per file) vs `mat2 f1 f2 ...`  files/s >= 50x
     cleaning big.docx and big.xlsx: `blandify normalize --preset morvantel`
       vs `mat2` (the privacy preset rewrites body parts in memory and so
       refuses parts above 16 MiB, as these are)                        time <= 1/50
     every output opens in LibreOffice (headless conversion to PDF); opening
     outputs are counted for sources, ours and mat2's
  G3 cleaning large Office packages in copy mode: `blandify normalize` vs
       zip_floor (read, inflate and CRC-check every entry once)           time <= 4x
       and vs `cp` + `sync` of the same file (write and flush every byte) time <= 2x
       peak RSS < 64 MB, also on a generated package of --huge-mb stored media
  G4 cleaning the ~100 MB PDF: `blandify clean` (inspection, rewrite,
       flush, re-inspection) vs `qpdf --object-streams=disable in out`   time <= 1.5x
       peak RSS <= file size + 100 MB

Wall and CPU time (user + system, children included) and peak RSS come from
os.wait4 on each child. Ratios use median wall times; files are in the page
cache (one unmeasured warm-up run per case). Our outputs are flushed to
stable storage before we exit; the peers' are not.

Environment: BLANDIFY_BIN (default build/blandify), BLANDIFY_CORPUS (default
../shared/corpus).
Run:  /usr/bin/python3 bench/peers.py [--quick] [--runs N] [--markdown]
"""
import argparse
import datetime
import json
import os
import pathlib
import platform
import random
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
SHARED = ROOT.parent / "shared"
CORPUS = pathlib.Path(os.environ.get("BLANDIFY_CORPUS", SHARED / "corpus"))
MAKE_CORPUS = SHARED / "tools" / "make_corpus.py"
OFFICE = ("docx", "xlsx", "pptx")
MB = 1_000_000
RSS_DIR = pathlib.Path("/tmp")  # set to the scratch folder in main()
LO_TIMEOUTS = []  # groups LibreOffice did not finish in time, counted as not opened


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- measuring

class Sample:
    __slots__ = ("wall", "cpu", "rss", "code", "timed_out")

    def __init__(self, wall, cpu, rss, code, timed_out):
        self.wall, self.cpu, self.rss, self.code, self.timed_out = wall, cpu, rss, code, timed_out


def measure(cmd, cwd=None, timeout=None):
    """Runs cmd once; wall seconds, CPU seconds and peak RSS (bytes) of the
    child and the children it waited for. A run past timeout has its whole
    process group killed and is marked timed out."""
    # ru_maxrss of a child forked from this interpreter starts at the
    # interpreter's own size, so the peak comes from GNU time, which forks
    # from a process of 2 MB.
    rss_file = RSS_DIR / f"rss-{threading.get_ident()}"
    cmd = ["/usr/bin/time", "-f", "%M", "-o", str(rss_file), *cmd]
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    fired = threading.Event()

    def kill():
        fired.set()
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(timeout, kill) if timeout else None
    if timer:
        timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if timer:
        timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if fired.is_set():
        try:  # helpers of a killed peer (LibreOffice, mat2's workers) go with it
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        rss = int(rss_file.read_text().split()[-1]) * 1024
    except (OSError, ValueError, IndexError):  # killed before time wrote it
        rss = usage.ru_maxrss * 1024
    return Sample(wall, usage.ru_utime + usage.ru_stime, rss, proc.returncode, fired.is_set())


class Tool:
    """One command of a case, with what to do before each run and how to
    count the files it handled."""

    def __init__(self, name, cmd, runs, prepare=None, count=None, timeout=None, ok_codes=(0,)):
        self.name, self.cmd, self.runs, self.prepare, self.count = name, cmd, runs, prepare, count
        self.timeout, self.ok_codes = timeout, ok_codes
        self.samples, self.handled, self.failures = [], None, 0

    def run(self):
        if self.prepare:
            self.prepare()
        s = measure(self.cmd, timeout=self.timeout)
        if s.timed_out or s.code not in self.ok_codes:
            self.failures += 1
        self.samples.append(s)
        if self.count:
            self.handled = self.count()
        return s

    def median(self, attr):
        values = [getattr(s, attr) for s in self.samples if not s.timed_out]
        return statistics.median(values) if values else None

    def peak_rss(self):
        return max((s.rss for s in self.samples), default=None)

    def timed_out(self):
        return any(s.timed_out for s in self.samples)


class Case:
    def __init__(self, name, files, tools, warmup=True):
        self.name, self.files, self.tools, self.warmup = name, files, tools, warmup
        self.bytes = sum(f.stat().st_size for f in files)

    def tool(self, name):
        return next((t for t in self.tools if t.name == name), None)


def run_interleaved(cases, rounds):
    for case in cases:
        if case.warmup:  # page cache, lazy binding; not counted
            for t in case.tools:
                if t.runs > 0 and not t.name.startswith("mat2"):
                    if t.prepare:
                        t.prepare()
                    measure(t.cmd, timeout=t.timeout)
    for r in range(rounds):
        log(f"round {r + 1}/{rounds}  load {os.getloadavg()[0]:.2f}")
        for case in cases:
            tools = case.tools if r % 2 == 0 else list(reversed(case.tools))
            for t in tools:
                if r < t.runs:
                    s = t.run()
                    flag = " TIMEOUT" if s.timed_out else (f" exit {s.code}" if s.code not in t.ok_codes else "")
                    log(f"  {case.name:<24} {t.name:<18} {s.wall:8.3f}s wall {s.cpu:8.3f}s cpu "
                        f"{s.rss / MB:7.1f} MB{flag}")


# ---------------------------------------------------------------- inputs

def generate_corpus(cache, small):
    out = cache / f"corpus-s{small}"
    if (out / "manifest.json").exists():
        return out
    tmp = cache / f"corpus-s{small}.partial"
    shutil.rmtree(tmp, ignore_errors=True)
    log(f"generating the corpus into {out} (once; seeded) ...")
    start = time.perf_counter()
    subprocess.run(["/usr/bin/python3", str(MAKE_CORPUS), "--out", str(tmp), "--small", str(small),
                    "--large", "yes"], check=True, stdout=subprocess.DEVNULL)
    tmp.rename(out)
    log(f"corpus generated in {time.perf_counter() - start:.0f}s")
    return out


def generate_huge_media(path, mib):
    """A presentation holding mib MiB of stored, incompressible "pictures" in
    16 MiB entries (as real JPEGs are stored), seeded: memory must not grow
    with the package."""
    if path.exists():
        return path
    P = "http://schemas.openxmlformats.org/presentationml/2006/main"
    R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    rng = random.Random(1)
    tmp = path.with_suffix(".partial")

    def info(name, method):
        zi = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
        zi.compress_type = method
        return zi

    with zipfile.ZipFile(tmp, "w") as z:
        z.writestr(info("[Content_Types].xml", zipfile.ZIP_DEFLATED),
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Default Extension="jpeg" ContentType="image/jpeg"/>'
                   '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.presentationml.presentation.main+xml"/>'
                   '<Override PartName="/docProps/core.xml" '
                   'ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
                   '<Override PartName="/docProps/app.xml" '
                   'ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/></Types>')
        z.writestr(info("_rels/.rels", zipfile.ZIP_DEFLATED),
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{R}/officeDocument" Target="ppt/presentation.xml"/>'
                   '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/'
                   'metadata/core-properties" Target="docProps/core.xml"/>'
                   f'<Relationship Id="rId3" Type="{R}/extended-properties" Target="docProps/app.xml"/>'
                   '</Relationships>')
        z.writestr(info("ppt/presentation.xml", zipfile.ZIP_DEFLATED),
                   f'<p:presentation xmlns:p="{P}" xmlns:r="{R}"><p:sldIdLst/></p:presentation>')
        for i in range(max(1, mib // 16)):
            with z.open(info(f"ppt/media/image{i + 1}.jpeg", zipfile.ZIP_STORED), "w") as out:
                for _ in range(16):
                    out.write(rng.randbytes(1 << 20))
        z.writestr(info("docProps/core.xml", zipfile.ZIP_DEFLATED),
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<cp:coreProperties xmlns:cp='
                   '"http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc='
                   '"http://purl.org/dc/elements/1.1/"><dc:title>Benchmark</dc:title><dc:creator>bench'
                   '</dc:creator></cp:coreProperties>')
        z.writestr(info("docProps/app.xml", zipfile.ZIP_DEFLATED),
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Properties xmlns="http://'
                   'schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>'
                   'Microsoft Office PowerPoint</Application><Company>Acme</Company></Properties>')
    tmp.rename(path)
    return path


def cleanable_shared_files(bin_path, kinds):
    """Files of the shared corpus that our inspection rates cleanable (not an
    error, not skipped), so that throughput is not flattered by quick
    refusals."""
    files = [p for k in kinds if (CORPUS / k).is_dir() for p in sorted((CORPUS / k).iterdir())
             if p.suffix.lower() == "." + k]
    if not files:
        return []
    proc = subprocess.run([bin_path, "inspect", "--json", *map(str, files)], capture_output=True, text=True)
    reports = json.loads(proc.stdout)
    return [p for p, r in zip(files, reports) if r.get("status") == "Ready"]


def stage(files, folder):
    """Copies files into a fresh folder under names that cannot collide."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    staged = []
    for f in files:
        name = f.name if f.parent.name == "small" else f"{f.parent.name}__{f.name}"
        shutil.copyfile(f, folder / name)
        staged.append(folder / name)
    return staged


def fresh_dir(folder):
    def prepare():
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
    return prepare


def remove_mat2_outputs(folder):
    def prepare():
        for p in folder.glob("*.cleaned.*"):
            p.unlink()
    return prepare


def count_glob(folder, pattern):
    return lambda: len(list(folder.glob(pattern)))


def ensure_floor(bin_path):
    build = pathlib.Path(bin_path).resolve().parent
    floor = build / "zip_floor"
    if (build / "build.ninja").exists():
        log(f"building zip_floor in {build} ...")
        subprocess.run(["nice", "-n", "10", "ninja", "-C", str(build), "zip_floor"], check=True,
                       stdout=subprocess.DEVNULL)
    if not floor.exists():
        sys.exit(f"no zip_floor beside {bin_path}; build it: ninja -C <build> zip_floor")
    return str(floor)


# ---------------------------------------------------------------- LibreOffice

# Loading is what is tested; the export is the cheapest one each application
# has (rendering a big spreadsheet to PDF takes minutes).
LO_EXPORT = {".docx": "txt:Text", ".xlsx": "csv", ".pptx": "pdf"}


def libreoffice_opens(files, work, profile, timeout):
    """How many of files LibreOffice headless loads and converts. One soffice
    call per extension (outputs are named by stem); a call that times out
    counts its files as not opened."""
    opened = 0
    by_ext = {}
    for f in files:
        by_ext.setdefault(f.suffix.lower(), []).append(f)
    for ext, group in by_ext.items():
        out = work / f"lo-{ext[1:]}"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir(parents=True)
        target = LO_EXPORT[ext]
        s = measure(["soffice", f"-env:UserInstallation=file://{profile.resolve()}", "--headless", "--norestore",
                     "--convert-to", target, "--outdir", str(out), *map(str, group)], timeout=timeout)
        if s.timed_out:
            log(f"  LibreOffice timed out on {len(group)} {ext} file(s)")
            LO_TIMEOUTS.append(f"{len(group)} {ext}")
        suffix = "." + target.split(":")[0]
        opened += sum(1 for f in group if (out / (f.stem + suffix)).exists())
        shutil.rmtree(out, ignore_errors=True)
    return opened


# ---------------------------------------------------------------- report

def fmt_s(v):
    return "n/a" if v is None else (f"{v:.3f}" if v < 10 else f"{v:.1f}")


def fmt_mb(v):
    return "n/a" if v is None else f"{v / MB:.1f}"


def table(headers, rows, markdown):
    if markdown:
        lines = ["| " + " | ".join(headers) + " |", "|" + "|".join("---" for _ in headers) + "|"]
        lines += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
        return "\n".join(lines)
    widths = [max(len(str(x)) for x in col) for col in zip(headers, *rows)]
    line = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
    return "\n".join([line(headers), line(["-" * w for w in widths])] + [line(r) for r in rows])


def verdict(ok):
    return "n/a" if ok is None else ("PASS" if ok else "FAIL")


def git_commit():
    try:
        head = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", str(ROOT), "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True).stdout.strip()
        return head + ("+dirty" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true",
                    help="small subset, 3 rounds, no mat2 on big files, no huge package (~1 min)")
    ap.add_argument("--runs", type=int, help="rounds of every case (default 5; 3 with --quick)")
    ap.add_argument("--mat2-runs", type=int, help="runs of mat2 on the small files (default: --runs)")
    ap.add_argument("--mat2-big-runs", type=int, help="runs of mat2 on each big file (default 1; 0 with --quick)")
    ap.add_argument("--mat2-timeout", type=float, default=300, help="seconds before a mat2 run on a big file is killed")
    ap.add_argument("--small", type=int, default=20, help="generated small files per type (the corpus cache key)")
    ap.add_argument("--huge-mb", type=int, help="MiB of stored media in the memory case (default 400; 0 with --quick)")
    ap.add_argument("--no-libreoffice", action="store_true", help="skip the LibreOffice open counts")
    ap.add_argument("--no-lo-big", action="store_true", help="count LibreOffice opens of the small files only")
    ap.add_argument("--lo-big-timeout", type=float, default=600,
                    help="seconds LibreOffice may take to load and convert one big file")
    ap.add_argument("--cache", default="/tmp/blandify-bench", help="corpus cache and scratch folder")
    ap.add_argument("--markdown", action="store_true", help="print the tables in Markdown")
    args = ap.parse_args()
    runs = args.runs or (3 if args.quick else 5)
    mat2_big_runs = args.mat2_big_runs if args.mat2_big_runs is not None else (0 if args.quick else 1)
    huge_mb = args.huge_mb if args.huge_mb is not None else (0 if args.quick else 400)

    bin_path = str(pathlib.Path(os.environ.get("BLANDIFY_BIN", ROOT / "build" / "blandify")).resolve())
    if not os.access(bin_path, os.X_OK):
        sys.exit(f"no binary at {bin_path}; build first (scripts/build) or set BLANDIFY_BIN")
    for tool in ("mat2", "exiftool", "qpdf") + (() if args.no_libreoffice else ("soffice",)):
        if not shutil.which(tool):
            sys.exit(f"{tool} is not installed")
    cache = pathlib.Path(args.cache)
    cache.mkdir(parents=True, exist_ok=True)
    work = cache / "work"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir()
    global RSS_DIR
    RSS_DIR = work
    load_start = os.getloadavg()

    gen = generate_corpus(cache, args.small)
    floor = ensure_floor(bin_path)
    per_type = 5 if args.quick else args.small
    small = {k: sorted((gen / "small").glob(f"{k}_*.{k}"))[:per_type] for k in OFFICE + ("pdf",)}
    shared = cleanable_shared_files(bin_path, OFFICE + ("pdf",))
    if args.quick:
        shared = [p for k in OFFICE + ("pdf",) for p in [q for q in shared if q.parent.name == k][:4]]
    small_office = [f for k in OFFICE for f in small[k]] + [f for f in shared if f.parent.name in OFFICE]
    small_all = small_office + small["pdf"] + [f for f in shared if f.parent.name == "pdf"]
    large = gen / "large"

    cases = []
    # G1: inspection, one process each side over the same list.
    cases.append(Case("inspect small", small_all, [
        Tool("blandify", [bin_path, "inspect", "--json", *map(str, small_all)], runs, ok_codes=(0, 1)),
        Tool("exiftool", ["exiftool", "-j", *map(str, small_all)], runs, ok_codes=(0, 1)),
    ]))

    # Not a goal: inspection of the large files, next to the SHA-256 every
    # inspection computes over all bytes (a media-heavy package should cost
    # little more than the digest).
    large_all = sorted(p for p in (gen / "large").iterdir() if p.suffix in (".docx", ".xlsx", ".pptx", ".pdf"))
    cases.append(Case("inspect large", large_all, [
        Tool("blandify", [bin_path, "inspect", "--json", *map(str, large_all)], runs, ok_codes=(0, 1)),
        Tool("exiftool", ["exiftool", "-j", *map(str, large_all)], runs, ok_codes=(0, 1)),
        Tool("sha256sum", ["sha256sum", *map(str, large_all)], runs),
    ]))

    # G2: cleaning many small Office files.
    ours_in = work / "ours-in"
    ours_files = stage(small_office, ours_in)
    mat2_in = work / "mat2-in"
    mat2_files = stage(small_office, mat2_in)
    batch_out, each_out = work / "batch-out", work / "each-out"
    each_script = work / "each.sh"
    each_script.write_text("#!/bin/sh\nfor f in \"$@\"; do\n  \"%s\" clean \"$f\" --output \"%s/\" >/dev/null\n"
                           "done\n" % (bin_path, each_out))
    each_script.chmod(0o755)
    cases.append(Case("clean small Office", small_office, [
        Tool("blandify batch", [bin_path, "batch", str(ours_in), "--preset", "privacy", "--output", str(batch_out)],
             runs, prepare=fresh_dir(batch_out), count=count_glob(batch_out, "*.blandified.*"), ok_codes=(0, 1)),
        Tool("blandify clean x N", [str(each_script), *map(str, ours_files)], runs, prepare=fresh_dir(each_out),
             count=count_glob(each_out, "*.blandified.*")),
        Tool("mat2", ["mat2", *map(str, mat2_files)], args.mat2_runs or runs, prepare=remove_mat2_outputs(mat2_in),
             count=count_glob(mat2_in, "*.cleaned.*"), ok_codes=(0, 1)),
    ]))

    # G2 big files against mat2, G3 big packages against the floor, G4 the PDF against qpdf.
    big_office = [large / n for n in ("big.docx", "big.xlsx", "big.pptx")]
    if huge_mb:
        big_office.append(generate_huge_media(cache / f"huge-media-{huge_mb}.pptx", huge_mb))
    for src in big_office:
        out = work / f"out-{src.name}"
        tools = [
            Tool("blandify normalize", [bin_path, "normalize", str(src), "--preset", "morvantel", "--output",
                                        str(out / src.name)], runs, prepare=fresh_dir(out)),
            Tool("zip_floor", [floor, str(src)], runs),
            # The floor of a clean that must also write and flush every byte.
            Tool("cp + sync", ["sh", "-c", 'cp "$1" "$2" && sync "$2"', "cp", str(src), str(work / f"cp-{src.name}")],
                 runs, prepare=lambda p=work / f"cp-{src.name}": p.unlink(missing_ok=True)),
        ]
        if src.name in ("big.docx", "big.xlsx") and mat2_big_runs > 0:
            mat2_dir = work / f"mat2-{src.name}"
            staged = stage([src], mat2_dir)[0]
            tools.append(Tool("mat2", ["mat2", str(staged)], mat2_big_runs, prepare=remove_mat2_outputs(mat2_dir),
                              count=count_glob(mat2_dir, "*.cleaned.*"), timeout=args.mat2_timeout))
        cases.append(Case(f"clean {src.name}", [src], tools))
    pdf = large / "big.pdf"
    pdf_out = work / "out-pdf"
    cases.append(Case("clean big.pdf", [pdf], [
        Tool("blandify clean", [bin_path, "clean", str(pdf), "--output", str(pdf_out / "big.blandified.pdf")], runs,
             prepare=fresh_dir(pdf_out)),
        Tool("qpdf", ["qpdf", "--object-streams=disable", str(pdf), str(work / "qpdf-out.pdf")], runs,
             prepare=lambda: (work / "qpdf-out.pdf").unlink(missing_ok=True), ok_codes=(0, 3)),
    ]))

    log(f"{len(small_all)} small files ({len(small_office)} Office), {runs} rounds, mat2 on big files "
        f"{mat2_big_runs}x")
    started = time.perf_counter()
    run_interleaved(cases, runs)
    load_end = os.getloadavg()

    # LibreOffice: sources, our outputs and mat2's outputs of the last round;
    # the big files one by one (each takes minutes) and only in a full run.
    opens = None
    if not args.no_libreoffice:
        log("LibreOffice open counts ...")
        lo, profile = work / "lo", cache / "lo-profile"
        big_src = [] if args.quick or args.no_lo_big else [large / "big.docx", large / "big.xlsx"]
        sets = {
            "sources": ([small_office], [[s] for s in big_src]),
            "blandify": ([sorted(batch_out.glob("*.blandified.*"))],
                         [sorted((work / f"out-{s.name}").glob(f"*{s.suffix}")) for s in big_src]),
            "mat2": ([sorted(mat2_in.glob("*.cleaned.*"))],
                     [sorted((work / f"mat2-{s.name}").glob(f"*.cleaned{s.suffix}")) for s in big_src]),
        }
        opens = {}
        for label, (smalls, bigs) in sets.items():
            groups = [(g, 300) for g in smalls] + [(g, args.lo_big_timeout) for g in bigs]
            ok = sum(libreoffice_opens(g, lo, profile, t) for g, t in groups if g)
            opens[label] = (ok, sum(len(g) for g, _ in groups))
            log(f"  {label}: {ok} of {opens[label][1]} opened")
        total = opens["sources"][1]
    elapsed = time.perf_counter() - started

    # ------------------------------------------------------------ tables
    md = args.markdown
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    print(f"{'#### ' if md else ''}Peer benchmark, {now}, commit {git_commit()}, {platform.machine()} "
          f"{os.cpu_count()} cores")
    print()
    print(f"{runs} rounds ({'quick' if args.quick else 'full'}); mat2 on big files {mat2_big_runs}x; load average "
          f"{load_start[0]:.2f} at start, {load_end[0]:.2f} at end; {elapsed:.0f}s. Small set: "
          f"{len(small_all)} files ({len(small_office)} Office, {sum(f.stat().st_size for f in small_all) / MB:.1f} MB).")
    print()

    rows = []
    for case in cases:
        for t in case.tools:
            if not t.samples:
                continue
            wall = t.median("wall")
            n = len(case.files)
            handled = f"{t.handled}/{n}" if t.handled is not None else ""
            rows.append([case.name, t.name, len(t.samples), fmt_s(wall), fmt_s(t.median("cpu")),
                         fmt_mb(t.peak_rss()), f"{n / wall:.1f}" if wall else "n/a",
                         f"{case.bytes / MB / wall:.1f}" if wall else "n/a",
                         handled + (" TIMEOUT" if t.timed_out() else "") +
                         (f" exit!=0 in {t.failures}" if t.failures else "")])
    print(table(["case", "tool", "runs", "wall s", "cpu s", "peak MB", "files/s", "MB/s", "outputs"], rows, md))
    print()

    goals = []

    def ratio_goal(label, case_name, ours, theirs, bound, higher):
        case = next((c for c in cases if c.name == case_name), None)
        a = case and case.tool(ours)
        b = case and case.tool(theirs)
        if not a or not b or not a.samples or not b.samples:
            goals.append([label, f"{ours} vs {theirs}", "not run", bound, "n/a"])
            return
        wa, wb = a.median("wall"), b.median("wall")
        if wa is None or wb is None:
            goals.append([label, f"{ours} vs {theirs}", "timed out", bound, "n/a"])
            return
        failed = "".join(f" ({t.name} exit!=0 in {t.failures} of {len(t.samples)})" for t in (a, b) if t.failures)
        if higher:  # speed-up of ours over theirs
            r = wb / wa
            # a peer that wrote nothing in any run finished nothing to compare
            # with; mat2 also exits non-zero when only some files fail
            nothing = b.handled == 0 if b.handled is not None else b.failures == len(b.samples)
            ok = None if nothing else r >= bound
            goals.append([label, f"{theirs} / {ours}{failed}", f"{r:.1f}x", f">= {bound}x", verdict(ok)])
        else:  # cost of ours over the floor
            r = wa / wb
            goals.append([label, f"{ours} / {theirs}{failed}", f"{r:.2f}x", f"<= {bound}x", verdict(r <= bound)])

    ratio_goal("G1 inspect small", "inspect small", "blandify", "exiftool", 20, True)
    ratio_goal("G2 clean small (batch)", "clean small Office", "blandify batch", "mat2", 50, True)
    ratio_goal("G2 clean small (process each)", "clean small Office", "blandify clean x N", "mat2", 50, True)
    for n in ("big.docx", "big.xlsx"):
        ratio_goal(f"G2 clean {n}", f"clean {n}", "blandify normalize", "mat2", 50, True)
    if opens:
        src, ours, theirs = opens["sources"], opens["blandify"], opens["mat2"]
        goals.append(["G2 outputs open in LibreOffice",
                      f"of {total} sources {src[0]} open; outputs written/opening: blandify {ours[1]}/{ours[0]}, "
                      f"mat2 {theirs[1]}/{theirs[0]}",
                      f"{ours[0]}/{total}", ">= sources", verdict(ours[0] >= src[0])])
        if LO_TIMEOUTS:
            goals[-1][1] += f"; LibreOffice timed out on {', '.join(LO_TIMEOUTS)} file(s)"
    for src in big_office:
        ratio_goal(f"G3 clean {src.name}", f"clean {src.name}", "blandify normalize", "zip_floor", 4, False)
        ratio_goal(f"G3 clean {src.name} (write floor)", f"clean {src.name}", "blandify normalize", "cp + sync", 2,
                   False)
        t = next(c for c in cases if c.name == f"clean {src.name}").tool("blandify normalize")
        rss = t.peak_rss()
        goals.append([f"G3 peak RSS {src.name}", "blandify normalize", f"{fmt_mb(rss)} MB", "< 64 MB",
                      verdict(rss < 64 * 1024 * 1024 if rss else None)])
    ratio_goal("G4 clean big.pdf", "clean big.pdf", "blandify clean", "qpdf", 1.5, False)
    t = cases[-1].tool("blandify clean")
    limit = pdf.stat().st_size + 100 * MB
    goals.append(["G4 peak RSS big.pdf", "blandify clean", f"{fmt_mb(t.peak_rss())} MB",
                  f"<= {limit / MB:.0f} MB", verdict(t.peak_rss() <= limit if t.peak_rss() else None)])
    print(table(["goal", "measure", "result", "target", "verdict"], goals, md))
    print()
    print(f"blandify {bin_path}; mat2 {subprocess.run(['mat2', '--version'], capture_output=True, text=True).stdout.split()[-1]}, "
          f"ExifTool {subprocess.run(['exiftool', '-ver'], capture_output=True, text=True).stdout.strip()}, "
          f"{subprocess.run(['qpdf', '--version'], capture_output=True, text=True).stdout.splitlines()[0]}. "
          "Ratios of median wall times; peak MB is the largest RSS of any run.")
    fails = sum(1 for g in goals if g[-1] == "FAIL")
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
