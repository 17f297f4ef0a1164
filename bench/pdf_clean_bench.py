#!/usr/bin/python3
"""PDF cleaning speed next to QPDF's own rewrite.

Makes a large PDF (many pages, one image each, Info, XMP and bookmarks) unless
--big names one, then times on it and on every PDF of ../shared/corpus/pdf:

  clean      cleanPDF in process (read, strip, write, byte pass, write + fsync)
  qpdf lib   QPDF in process, same reader and writer settings, nothing else
  qpdf cli   `qpdf --object-streams=disable in out`, best of --repeat runs

and prints MB/s for each with the ratio of clean to the library floor. The
in-process numbers come from bench/pdf_clean_bench.cpp (Google Benchmark),
built here into --build with -DBLANDIFY_BENCH=ON when it is missing.

Run: /usr/bin/python3 bench/pdf_clean_bench.py [--pages 500] [--repeat 3]
"""
import argparse
import json
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[1]
CORPUS = pathlib.Path(os.environ.get("BLANDIFY_CORPUS", ROOT.parent / "shared" / "corpus"))
MB = 1_000_000


def make_big_pdf(path, pages, seed=7):
    """Pages of text, each with a distinct 320x320 RGB image (~230 KB), plus
    an Info dictionary, catalog XMP and one bookmark every ten pages."""
    import pikepdf

    rng = random.Random(seed)
    pdf = pikepdf.new()
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name.Helvetica))
    width, height = 320, 320
    for n in range(pages):
        # Noise with flat bands compresses a little, like a photo would not.
        rows = [rng.randbytes(width * 3) if r % 4 else bytes([n % 256]) * (width * 3) for r in range(height)]
        image = pikepdf.Stream(pdf, zlib.compress(b"".join(rows), 1))
        image.Type, image.Subtype = pikepdf.Name.XObject, pikepdf.Name.Image
        image.Width, image.Height, image.BitsPerComponent = width, height, 8
        image.ColorSpace, image.Filter = pikepdf.Name.DeviceRGB, pikepdf.Name.FlateDecode
        content = (f"q 400 0 0 450 100 250 cm /Im0 Do Q BT /F1 14 Tf 72 120 Td (Page {n + 1} of the "
                   f"benchmark report) Tj ET").encode()
        page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                                  Contents=pdf.make_stream(content),
                                  Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font),
                                                               XObject=pikepdf.Dictionary(Im0=image)))
        pdf.pages.append(pikepdf.Page(page))
    pdf.trailer.Info = pdf.make_indirect(pikepdf.Dictionary(
        Title=pikepdf.String("Benchmark report"), Author=pikepdf.String("Bench Author"),
        Producer=pikepdf.String("Bench Producer 1.0"), Creator=pikepdf.String("Bench Creator")))
    xmp = pdf.make_stream(b'<?xpacket begin=""?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF><dc:creator>'
                          b'Bench Author</dc:creator></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')
    xmp.Type, xmp.Subtype = pikepdf.Name.Metadata, pikepdf.Name.XML
    pdf.Root.Metadata = xmp
    with pdf.open_outline() as outline:
        for n in range(0, pages, 10):
            outline.root.append(pikepdf.OutlineItem(f"Section {n // 10 + 1}", n))
    pdf.save(path, static_id=True, fix_metadata_version=False)


def ensure_bench_binary(build):
    binary = build / "pdf_clean_bench"
    if not binary.exists():
        subprocess.run([str(ROOT / "scripts" / "build"), str(build), "-DBLANDIFY_BENCH=ON", "-DBLANDIFY_TESTS=OFF"],
                       check=True)
    return binary


def in_process_times(binary, files, min_time):
    """Median seconds per run, keyed by (kind, file name)."""
    env = dict(os.environ, BLANDIFY_BENCH_PDFS="\n".join(str(f) for f in files))
    proc = subprocess.run([str(binary), "--benchmark_format=json", f"--benchmark_min_time={min_time}",
                           "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                          env=env, capture_output=True, text=True, check=True)
    times = {}
    for b in json.loads(proc.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median" or b.get("error_occurred"):
            continue
        kind, name = b["run_name"].removesuffix("/real_time").split("/", 1)
        times[(kind, name)] = b["real_time"] / 1000.0  # milliseconds
    return times


def cli_time(source, out, repeat):
    best = None
    for _ in range(repeat):
        if os.path.exists(out):
            os.remove(out)
        start = time.perf_counter()
        code = subprocess.run(["qpdf", "--object-streams=disable", str(source), out],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        elapsed = time.perf_counter() - start
        if code not in (0, 3):
            return None
        best = elapsed if best is None else min(best, elapsed)
    return best


def startup_time(repeat):
    runs = []
    for _ in range(max(repeat, 5)):
        start = time.perf_counter()
        subprocess.run(["qpdf", "--version"], stdout=subprocess.DEVNULL)
        runs.append(time.perf_counter() - start)
    return statistics.median(runs)


def rate(size, seconds):
    return f"{size / MB / seconds:10.1f}" if seconds else "       n/a"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build-bench"), help="bench build folder")
    parser.add_argument("--big", help="use this large PDF instead of generating one")
    parser.add_argument("--pages", type=int, default=500, help="pages of the generated PDF (~0.23 MB each)")
    parser.add_argument("--repeat", type=int, default=3, help="runs of the qpdf CLI per file (best counts)")
    parser.add_argument("--min-time", type=float, default=0.05, help="Google Benchmark min time per run")
    args = parser.parse_args()
    if not shutil.which("qpdf"):
        sys.exit("qpdf not installed")
    binary = ensure_bench_binary(pathlib.Path(args.build))

    with tempfile.TemporaryDirectory(prefix="blandify-pdf-bench-") as work:
        big = pathlib.Path(args.big) if args.big else pathlib.Path(work) / "big.pdf"
        if not args.big:
            start = time.perf_counter()
            make_big_pdf(big, args.pages)
            print(f"generated {big.name}: {big.stat().st_size / MB:.1f} MB, {args.pages} pages "
                  f"in {time.perf_counter() - start:.1f}s", flush=True)
        corpus = sorted((CORPUS / "pdf").glob("*.pdf")) if (CORPUS / "pdf").is_dir() else []
        times = in_process_times(binary, [big] + corpus, args.min_time)
        out = os.path.join(work, "cli-out.pdf")
        cli = {f.name: cli_time(f, out, args.repeat) for f in [big] + corpus}
        startup = startup_time(args.repeat)

        print(f"\n{'file':<32}{'MB':>8}{'clean':>10}{'qpdf lib':>10}{'qpdf cli':>10}{'clean/lib':>11}   (MB/s)")

        def row(label, size, clean, lib, cli_seconds):
            ratio = f"{clean / lib:10.2f}x" if clean and lib else "        n/a"
            print(f"{label:<32}{size / MB:8.1f}{rate(size, clean)}{rate(size, lib)}{rate(size, cli_seconds)}{ratio}")

        size = big.stat().st_size if big.exists() else 0
        row(big.name[:31], size, times.get(("clean", big.name)), times.get(("qpdf", big.name)), cli[big.name])
        if corpus:
            names = [f.name for f in corpus if ("clean", f.name) in times and ("qpdf", f.name) in times and cli[f.name]]
            total = sum((CORPUS / "pdf" / n).stat().st_size for n in names)
            clean = sum(times[("clean", n)] for n in names)
            lib = sum(times[("qpdf", n)] for n in names)
            cli_total = sum(cli[n] for n in names)
            row(f"corpus/pdf ({len(names)} files)", total, clean, lib, cli_total)
            row("  qpdf cli without startup", total, clean, lib, max(cli_total - startup * len(names), 1e-9))
            slowest = sorted(names, key=lambda n: times[("clean", n)] / times[("qpdf", n)], reverse=True)[:3]
            for n in slowest:
                s = (CORPUS / "pdf" / n).stat().st_size
                row("  " + n[:30], s, times[("clean", n)], times[("qpdf", n)], cli[n])
        print(f"\nqpdf start-up: {startup * 1000:.0f} ms a run; clean includes fsync of the output, the others do not")


if __name__ == "__main__":
    main()
