"""Shared fixtures for the end-to-end tests of the real blandify binary."""
import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = pathlib.Path(os.environ.get("BLANDIFY_CORPUS", ROOT.parent / "shared" / "corpus"))


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: needs real consumers or the whole corpus")
    config.addinivalue_line("markers", "unprivileged: needs file permissions enforced, so skips as root "
                                       "(scripts/test runs these again as nobody)")
    config.addinivalue_line("markers", "posix_only(reason): cannot apply to the Windows build run under wine "
                                       "(tests/e2e/wine_blandify); skipped there with the reason")


# Set when the suite runs the Windows build through tests/e2e/wine_blandify.
WINDOWS = bool(os.environ.get("BLANDIFY_WINDOWS_EXE"))


def pytest_runtest_setup(item):
    posix_only = item.get_closest_marker("posix_only")
    if posix_only and WINDOWS:
        pytest.skip("not on Windows: " + (posix_only.args[0] if posix_only.args else "POSIX behaviour"))
    if item.get_closest_marker("unprivileged") and os.geteuid() == 0:
        pytest.skip("root ignores file permissions; scripts/test runs this as nobody")


# Figures a test wants seen in every run, passing or not (summary fixture).
# They travel in the test's report, since the output of a pytest-xdist
# worker is never shown, and are printed once the results are in.
SUMMARIES = []


def pytest_runtest_logreport(report):
    if report.when == "call":
        SUMMARIES.extend(value for name, value in report.user_properties if name == "summary")


def pytest_terminal_summary(terminalreporter):
    for text in SUMMARIES:
        terminalreporter.write_line(text)


@pytest.fixture
def summary(record_property):
    """summary(text): text printed after the results of the run."""
    return lambda text: record_property("summary", text)


@pytest.fixture(scope="session")
def blandify_bin():
    path = os.environ.get("BLANDIFY_BIN", str(ROOT / "build" / "blandify"))
    if not os.path.exists(path):
        pytest.fail(f"blandify binary not found at {path}; build first (scripts/build)")
    return path


@pytest.fixture(scope="session")
def corpus():
    if not CORPUS.is_dir():
        pytest.skip(f"shared corpus not found at {CORPUS}; skipped")
    return CORPUS


# Under a sanitizer build (BLANDIFY_SANITIZED=1, set by scripts/test) these
# exit codes and report lines mean a memory fault, undefined behaviour or a
# leak; the runtime would otherwise exit 1, which is an ordinary failure here.
SANITIZED = os.environ.get("BLANDIFY_SANITIZED") == "1"
SANITIZER_EXIT_CODES = (86, 87)
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def check_sanitizer_report(code, err):
    if not SANITIZED:
        return
    text = err if isinstance(err, str) else (err or b"").decode("utf-8", "replace")
    if code in SANITIZER_EXIT_CODES or any(m in text for m in SANITIZER_MARKERS):
        pytest.fail(f"sanitizer report (exit {code}):\n{text[-4000:]}")


class Run:
    def __init__(self, proc):
        check_sanitizer_report(proc.returncode, proc.stderr)
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def json(self):
        return json.loads(self.out)


@pytest.fixture
def run(blandify_bin):
    """run(*args, timeout=60, cwd=None) -> Run with code, out, err."""

    def _run(*args, timeout=60, cwd=None, binary=None):
        proc = subprocess.run([binary or blandify_bin, *map(str, args)], capture_output=True,
                              text=True, timeout=timeout, cwd=cwd, stdin=subprocess.DEVNULL)
        return Run(proc)

    return _run
