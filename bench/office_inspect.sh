#!/usr/bin/env bash
# Office inspection speed: `blandify inspect --json` over the shared corpus's
# Office files and over two large generated packages (400 MiB of stored media;
# a 100 MiB Word body), each next to SHA-256 over the same bytes
# (`openssl dgst -sha256`, the digest every inspection also computes).
# Prints files/s, MB/s and the ratio inspect / digest (medians of warm runs,
# files in the page cache). Inspection reads every byte once for the digest
# and then only the parts it needs, so on a media-heavy package the ratio
# should stay close to 1.
#
# Usage: bench/office_inspect.sh [build-dir]   (default build; needs hyperfine)
#   RUNS=10              runs per command
#   BENCH_DIR=/some/dir  keep the generated packages there between runs
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$PWD/${1:-build}/blandify"
runs="${RUNS:-10}"
corpus="../shared/corpus"
[ -x "$bin" ] || { echo "no binary at $bin; build first (scripts/build)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
work="${BENCH_DIR:-$tmp/large}"
if [ ! -f "$work/big-media.pptx" ] || [ ! -f "$work/big-body.docx" ]; then
  echo "generating large packages in $work ..." >&2
  /usr/bin/python3 bench/make_large_office.py "$work"
fi

# One list of files per case, one path a line (names hold spaces and brackets).
if [ -d "$corpus" ]; then
  find "$corpus/docx" "$corpus/xlsx" "$corpus/pptx" -type f \( -name '*.docx' -o -name '*.xlsx' -o -name '*.pptx' \) \
    | sort >"$tmp/corpus.list"
else
  echo "shared corpus not found at $corpus; only the large packages are measured" >&2
  : >"$tmp/corpus.list"
fi
echo "$work/big-media.pptx" >"$tmp/media.list"
echo "$work/big-body.docx" >"$tmp/body.list"

for case in corpus media body; do
  list="$tmp/$case.list"
  [ -s "$list" ] || continue
  # Inspection exits with 1 when a file is an "Error"; that is not a failure here.
  hyperfine --style none --warmup 1 --runs "$runs" --ignore-failure --export-json "$tmp/$case.json" \
    -n inspect "xargs -d '\\n' -a '$list' '$bin' inspect --json >/dev/null" \
    -n sha256 "xargs -d '\\n' -a '$list' openssl dgst -sha256 >/dev/null" >/dev/null
done

/usr/bin/python3 - "$tmp" <<'PY'
import json, os, sys
tmp = sys.argv[1]
# Wall: median seconds. CPU: mean user + system seconds, steadier on a busy machine.
print(f"{'case':<7} {'files':>5} {'MB':>7} | {'inspect wall':>12} {'files/s':>8} {'MB/s':>7} {'cpu':>6} | "
      f"{'sha256 wall':>11} {'MB/s':>7} {'cpu':>6} | {'wall ratio':>10} {'cpu ratio':>9}")
for case in ("corpus", "media", "body"):
    path = os.path.join(tmp, case + ".json")
    if not os.path.exists(path):
        continue
    files = [l.rstrip("\n") for l in open(os.path.join(tmp, case + ".list")) if l.strip()]
    mb = sum(os.path.getsize(f) for f in files) / 1e6
    res = {r["command"]: r for r in json.load(open(path))["results"]}
    i, s = res["inspect"], res["sha256"]
    icpu, scpu = i["user"] + i["system"], s["user"] + s["system"]
    print(f"{case:<7} {len(files):>5} {mb:>7.1f} | {i['median']:>12.3f} {len(files) / i['median']:>8.1f} "
          f"{mb / i['median']:>7.1f} {icpu:>6.3f} | {s['median']:>11.3f} {mb / s['median']:>7.1f} {scpu:>6.3f} | "
          f"{i['median'] / s['median']:>10.2f} {icpu / scpu:>9.2f}")
PY
