#!/usr/bin/python3
"""What one Blandify process costs before it does any work, and how much of
that QPDF's libraries add.

Times, as the median of --runs runs each (wall, from fork to exit):
  empty        a C++ program that returns at once, linked to the C++ runtime
               (the floor of any process of ours)
  qpdf libs    the same program linked to libqpdf as well, with the libraries
               it pulls in (what loading QPDF only for PDFs could save)
  version      `blandify version`
  inspect      `blandify inspect --json` of one small .docx
  inspect pdf  `blandify inspect --json` of one small .pdf

Environment: BLANDIFY_BIN (default build/blandify), BLANDIFY_CORPUS (default
../shared/corpus). Run: /usr/bin/python3 bench/startup.py [--runs N]
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
CORPUS = pathlib.Path(os.environ.get("BLANDIFY_CORPUS", ROOT.parent / "shared" / "corpus"))


def wall(cmd, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=200)
    args = ap.parse_args()
    binary = pathlib.Path(os.environ.get("BLANDIFY_BIN", ROOT / "build" / "blandify")).resolve()
    docx = sorted((CORPUS / "docx").glob("*.docx"), key=lambda p: p.stat().st_size)[0]
    pdf = sorted((CORPUS / "pdf").glob("*.pdf"), key=lambda p: p.stat().st_size)[len(list((CORPUS / "pdf").glob("*.pdf"))) // 2]
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "empty.cpp"
        src.write_text("int main() { return 0; }\n")
        empty, linked = pathlib.Path(tmp) / "empty", pathlib.Path(tmp) / "qpdf-libs"
        runtime = ["-Wl,--no-as-needed", "-lstdc++", "-lm", "-lgcc_s"]
        subprocess.run(["g++", "-O2", str(src), "-o", str(empty)] + runtime, check=True)
        subprocess.run(["g++", "-O2", str(src), "-o", str(linked)] + runtime + ["-lqpdf"], check=True)
        cases = [
            ("empty", [str(empty)]),
            ("qpdf libs", [str(linked)]),
            ("version", [str(binary), "version"]),
            ("inspect docx", [str(binary), "inspect", "--json", str(docx)]),
            ("inspect pdf", [str(binary), "inspect", "--json", str(pdf)]),
        ]
        for _, cmd in cases:  # warm the page cache
            wall(cmd, 3)
        results = {name: wall(cmd, args.runs) for name, cmd in cases}
    print(f"{binary}; {args.runs} runs each; load {os.getloadavg()[0]:.2f}")
    print(f"small docx: {docx.name} ({docx.stat().st_size} bytes); pdf: {pdf.name} ({pdf.stat().st_size} bytes)")
    print("| case | median wall ms |")
    print("|---|---|")
    for name, t in results.items():
        print(f"| {name} | {t * 1000:.2f} |")
    print(f"QPDF's libraries add {1000 * (results['qpdf libs'] - results['empty']):.2f} ms to a process")
    return 0


if __name__ == "__main__":
    sys.exit(main())
