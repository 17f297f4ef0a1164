#!/usr/bin/env bash
# Throughput of writing cleaned Office packages with the real binary, next to
# the cost of simply reading and hashing the same bytes.
#
# Targets: a generated media-heavy presentation (about 50 MB of pictures, most
# of them stored or already compressed), a generated Word file with a large
# body, and every Office file of the shared corpus that inspects "Ready".
# For each: sha256sum of the bytes, `inspect` (read and parse), and
# `normalize`/`batch` under two presets (which read, write, flush, check the
# written package and inspect it again). Medians of N runs, warm cache.
#
# Usage: bench/office_clean.sh [runs]
#   BLANDIFY_BIN   the binary (default build/blandify)
#   BENCH_DIR      where to generate and write (default a fresh temporary folder, removed after)
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=$(realpath "${BLANDIFY_BIN:-build/blandify}")
RUNS=${1:-5}
CORPUS=../shared/corpus
if [ -n "${BENCH_DIR:-}" ]; then
  WORK=$BENCH_DIR
  mkdir -p "$WORK"
else
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
fi
[ -x "$BIN" ] || { echo "binary not found: $BIN (build first: scripts/build)" >&2; exit 1; }

if [ ! -f "$WORK/gen/large/big.pptx" ] || [ ! -f "$WORK/gen/large/big.docx" ]; then
  echo "generating large packages in $WORK/gen ..." >&2
  /usr/bin/python3 ../shared/tools/make_corpus.py --out "$WORK/gen" --small 0 --large yes \
    --only big.pptx,big.docx >/dev/null
fi

BIN="$BIN" RUNS="$RUNS" WORK="$WORK" CORPUS="$CORPUS" /usr/bin/python3 - <<'EOF'
import json, os, pathlib, shutil, statistics, subprocess, sys, time

BIN, RUNS, WORK, CORPUS = os.environ["BIN"], int(os.environ["RUNS"]), pathlib.Path(os.environ["WORK"]), pathlib.Path(os.environ["CORPUS"])

def office_corpus():
    folder = WORK / "corpus"
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir()
    files = [p for kind in ("docx", "xlsx", "pptx") if (CORPUS / kind).is_dir()
             for p in sorted((CORPUS / kind).iterdir()) if p.suffix.lower() == "." + kind]
    if not files:
        return None
    reports = json.loads(subprocess.run([BIN, "inspect", "--json", *map(str, files)], capture_output=True,
                                        text=True).stdout)
    for p, r in zip(files, reports):
        if r["status"] == "Ready":
            shutil.copyfile(p, folder / f"{p.parent.name}__{p.name}")
    return folder

def median_seconds(make_cmd, before=None):
    times = []
    for _ in range(RUNS):
        if before:
            before()
        start = time.perf_counter()
        subprocess.run(make_cmd(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)

def fresh(path):
    def clear():
        if path.is_dir():
            shutil.rmtree(path)
        elif path.exists():
            path.unlink()
    return clear

def outcome(cmd):
    """cleaned/failed counts of one real run (JSON)."""
    proc = subprocess.run(cmd + ["--json"], capture_output=True, text=True)
    doc = json.loads(proc.stdout)
    results = doc["results"] if isinstance(doc, dict) else doc
    ok = sum(r["status"] == "Blandified" for r in results)
    return f"{ok}/{len(results)} cleaned"

targets = [("big.pptx (media)", [WORK / "gen/large/big.pptx"]), ("big.docx (large body)", [WORK / "gen/large/big.docx"])]
corpus = office_corpus()
if corpus:
    targets.append((f"corpus ({len(list(corpus.iterdir()))} Office files)", sorted(corpus.iterdir())))
else:
    print("shared corpus not found; corpus target skipped", file=sys.stderr)

print(f"median of {RUNS} runs; MB = 10^6 bytes; 'x hash' = time relative to sha256sum of the same bytes")
print(f"{'target':32} {'operation':26} {'MB':>8} {'seconds':>9} {'MB/s':>8} {'x hash':>7}  outcome")
for name, files in targets:
    size = sum(f.stat().st_size for f in files) / 1e6
    out = WORK / "out"
    single = len(files) == 1
    rows = [("sha256sum (read+hash)", lambda: ["sha256sum", *map(str, files)], None, None)]
    rows.append(("inspect", lambda: [BIN, "inspect", *map(str, files)], None, None))
    for preset in ("morvantel", "privacy"):
        if single:
            target = out / ("clean" + files[0].suffix)
            cmd = lambda preset=preset, target=target: [BIN, "normalize", str(files[0]), "--preset", preset,
                                                         "--output", str(target)]
        else:
            target = out / "batch"
            cmd = lambda preset=preset, target=target: [BIN, "batch", str(corpus), "--preset", preset,
                                                         "--output", str(target)]
        def prepare(target=target):
            fresh(out)()
            out.mkdir(parents=True)
        rows.append((f"clean --preset {preset}", cmd, prepare, None))
    base = None
    for op, cmd, prepare, _ in rows:
        secs = median_seconds(cmd, prepare)
        base = base or secs
        note = ""
        if prepare:
            prepare()
            note = outcome(cmd())
        print(f"{name:32} {op:26} {size:8.1f} {secs:9.3f} {size / secs:8.1f} {secs / base:7.1f}  {note}")
shutil.rmtree(WORK / "out", ignore_errors=True)
EOF
