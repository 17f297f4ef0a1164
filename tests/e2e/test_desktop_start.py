"""Starting the desktop window where no display can be opened."""
import os
import subprocess

import pytest

from conftest import check_sanitizer_report

pytestmark = pytest.mark.posix_only("the window is built for Linux only")


@pytest.mark.parametrize("args", [[], ["--window"], ["--window", "--", "--json", "report.docx"]],
                         ids=["no arguments", "window", "window with files"])
def test_no_display_is_an_error_not_a_hang(blandify_bin, tmp_path, args):
    # "--window FILE..." (what "Open with" runs) is the window too: never a
    # command, whatever the files are called.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(HOME=str(tmp_path), XDG_CONFIG_HOME=str(tmp_path / "config"), XDG_CACHE_HOME=str(tmp_path / "cache"),
               BLANDIFY_CONFIG_DIR=str(tmp_path / "blandify"))
    # The bound only keeps a window that opened anyway from stalling the suite.
    proc = subprocess.run([blandify_bin, *args], capture_output=True, text=True, timeout=30, env=env,
                          stdin=subprocess.DEVNULL, cwd=tmp_path)
    check_sanitizer_report(proc.returncode, proc.stderr)
    assert proc.returncode == 1
    assert proc.stdout == ""
    assert proc.stderr.startswith("Error: cannot open a display"), proc.stderr


def test_missing_window_module_is_an_error_and_the_commands_still_work(blandify_bin, tmp_path):
    # The command line never needs the window's module; without it, only
    # the window is unavailable.
    alone = tmp_path / "blandify"
    alone.write_bytes(open(blandify_bin, "rb").read())
    alone.chmod(0o755)
    proc = subprocess.run([str(alone)], capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    check_sanitizer_report(proc.returncode, proc.stderr)
    assert (proc.returncode, proc.stdout) == (1, "")
    assert proc.stderr == ('Error: the desktop window is not installed with this build; '
                           'run "blandify help" for the commands\n')
    version = subprocess.run([str(alone), "version"], capture_output=True, text=True, timeout=30)
    assert (version.returncode, version.stdout) == (0, "4.2.0\n")
