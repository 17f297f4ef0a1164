"""Starting the desktop window where no display can be opened."""
import os
import subprocess

from conftest import check_sanitizer_report


def test_no_display_is_an_error_not_a_hang(blandify_bin, tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(HOME=str(tmp_path), XDG_CONFIG_HOME=str(tmp_path / "config"), XDG_CACHE_HOME=str(tmp_path / "cache"),
               BLANDIFY_CONFIG_DIR=str(tmp_path / "blandify"))
    # The bound only keeps a window that opened anyway from stalling the suite.
    proc = subprocess.run([blandify_bin], capture_output=True, text=True, timeout=30, env=env,
                          stdin=subprocess.DEVNULL)
    check_sanitizer_report(proc.returncode, proc.stderr)
    assert proc.returncode == 1
    assert proc.stdout == ""
    assert proc.stderr.startswith("Error: ") and proc.stderr.strip() != "Error:", proc.stderr
