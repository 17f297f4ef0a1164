"""The Debian package, installed on this machine with apt-get as a person
would: the files land where desktops, man and bash look for them, and what
they say holds when those consumers read them.

scripts/test builds the package, installs it, runs these tests and removes
it again (root only). Run by hand after `apt-get install ./build/blandify_*.deb`:
    /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/package
"""
import os
import pathlib
import shutil
import subprocess
import sys
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("BLANDIFY_BUILD_DIR", ROOT / "build"))
APP_ID = "org.blandify.Blandify"
DESKTOP_FILE = pathlib.Path(f"/usr/share/applications/{APP_ID}.desktop")
OFFICE_AND_PDF = [
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/pdf",
]
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def run(*args, env=None, check=True, **kwargs):
    proc = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=120, env=env,
                          stdin=subprocess.DEVNULL, **kwargs)
    if check:
        assert proc.returncode == 0, f"{args}: exit {proc.returncode}\n{proc.stdout}\n{proc.stderr}"
    return proc


def no_display_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(extra)
    return env


@pytest.fixture(scope="module")
def packaged_files():
    proc = run("dpkg-query", "-L", "blandify", check=False)
    if proc.returncode != 0:
        pytest.fail("the blandify package is not installed: apt-get install ./build/blandify_*.deb first")
    return {p for p in proc.stdout.splitlines() if p and os.path.isfile(p)}


def desktop_entry():
    entry = {}
    for line in DESKTOP_FILE.read_text().splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key] = value
    return entry


def test_package_holds_what_a_plain_install_puts_under_the_prefix(packaged_files, tmp_path):
    expected = {"/usr/bin/blandify", str(DESKTOP_FILE), f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
                "/usr/share/man/man1/blandify.1.gz", "/usr/share/bash-completion/completions/blandify",
                "/usr/share/doc/blandify/copyright", "/usr/share/doc/blandify/changelog.gz",
                *(f"/usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES)}
    assert expected <= packaged_files
    [module] = [p for p in packaged_files if p.endswith("/blandify-window.so")]
    assert module.startswith("/usr/lib/")
    # The same install rules, run by hand, give the same files.
    run("cmake", "--install", BUILD, "--prefix", tmp_path / "usr")
    installed = {"/" + str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file()}
    assert installed == packaged_files


def test_dependencies_are_read_off_the_binaries():
    depends = run("dpkg-query", "-W", "-f=${Depends}", "blandify").stdout
    for library in ("libqpdf29", "libwebkit2gtk-4.1-0", "libgtk-3-0", "libre2-9", "libexpat1"):
        assert library in depends, depends


def test_commands_and_window_work_from_the_installed_files(tmp_path):
    assert shutil.which("blandify") == "/usr/bin/blandify"
    assert run("blandify", "version").stdout == "4.2.0\n"
    # The window module is found beside the installed executable and loads:
    # only the missing display stops the window.
    proc = run("blandify", env=no_display_env(HOME=str(tmp_path)), check=False)
    assert proc.returncode == 1
    assert proc.stderr.startswith("Error: cannot open a display"), proc.stderr


def test_menu_entry_and_open_with(tmp_path):
    entry = desktop_entry()
    assert entry["Name"] == "Blandify"
    assert entry["Comment"] == "Clean metadata. Human files."
    assert entry["Categories"] == "Office;Utility;"
    assert set(entry["MimeType"].rstrip(";").split(";")) == set(OFFICE_AND_PDF)
    assert entry["Icon"] == APP_ID
    assert entry["StartupWMClass"] == APP_ID  # the window's class (see the window tests)
    validation = run("desktop-file-validate", DESKTOP_FILE, check=False)
    assert validation.returncode == 0 and "error" not in validation.stdout, validation.stdout
    # "Open with" lists it for every type it takes.
    for mime in OFFICE_AND_PDF:
        listed = run("gio", "mime", mime).stdout
        assert f"{APP_ID}.desktop" in listed.split("Registered applications:", 1)[1], listed


def test_open_with_starts_the_window_with_the_chosen_files(tmp_path):
    # GIO launches the entry as a file manager does; a stand-in first on
    # PATH records the command line it builds, which the real executable
    # then runs: it must be the window with the files, never a command.
    record = tmp_path / "argv"
    stand_in = tmp_path / "bin" / "blandify"
    stand_in.parent.mkdir()
    stand_in.write_text(f'#!/bin/sh\nfor a in "$@"; do printf "%s\\0" "$a"; done > "{record}"\n')
    stand_in.chmod(0o755)
    chosen = [tmp_path / "Quarterly report.docx", tmp_path / "--json"]
    for path in chosen:
        path.write_bytes(b"")
    script = (
        "import sys, time\n"
        "from gi.repository import Gio\n"
        f"app = Gio.DesktopAppInfo.new_from_filename({str(DESKTOP_FILE)!r})\n"
        "files = [Gio.File.new_for_path(p) for p in sys.argv[1:]]\n"
        "assert app.launch(files, None)\n"
    )
    env = no_display_env(PATH=f"{stand_in.parent}:{os.environ['PATH']}")
    run("/usr/bin/python3", "-c", script, *chosen, env=env)
    for _ in range(100):
        if record.exists() and record.stat().st_size:
            break
        time.sleep(0.05)
    argv = record.read_text().split("\0")[:-1]
    assert argv == ["--window", *map(str, chosen)]
    proc = run("/usr/bin/blandify", *argv, env=no_display_env(HOME=str(tmp_path)), check=False)
    assert proc.returncode == 1 and proc.stderr.startswith("Error: cannot open a display"), proc.stderr


def test_appstream_metadata_is_valid_and_matches_the_entry(tmp_path):
    metainfo = f"/usr/share/metainfo/{APP_ID}.metainfo.xml"
    proc = run("appstreamcli", "validate", "--no-net", "--explain", metainfo, check=False)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    text = pathlib.Path(metainfo).read_text()
    assert f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>' in text
    assert '<release version="4.2.0"' in text


def test_manual_page_is_found_and_renders_cleanly():
    assert run("man", "-w", "blandify").stdout.strip() == "/usr/share/man/man1/blandify.1.gz"
    proc = run("man", "--warnings", "blandify", env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat",
                                                         PAGER="cat"))
    assert proc.stderr == ""
    assert "blandify" in proc.stdout.splitlines()[0].lower()
    whatis = run("whatis", "blandify", check=False)
    assert whatis.returncode == 0 and "blandify (1)" in whatis.stdout, whatis.stdout + whatis.stderr


def test_bash_loads_the_completion_on_demand():
    script = ("source /usr/share/bash-completion/bash_completion; "
              "__load_completion blandify; complete -p blandify; "
              "COMP_WORDS=(blandify cl); COMP_CWORD=1; COMP_LINE='blandify cl'; COMP_POINT=${#COMP_LINE}; "
              "_blandify blandify cl blandify; printf '%s\\n' \"${COMPREPLY[@]}\"")
    out = run("bash", "--norc", "--noprofile", "-c", script).stdout.splitlines()
    assert out[0] == "complete -F _blandify blandify"
    assert out[1:] == ["clean"]


def test_icons_are_the_windows_artwork():
    from PIL import Image
    for n in ICON_SIZES:
        with Image.open(f"/usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png") as icon:
            assert icon.size == (n, n) and icon.mode == "RGBA"
    largest = pathlib.Path(f"/usr/share/icons/hicolor/256x256/apps/{APP_ID}.png").read_bytes()
    assert largest == (ROOT / "frontend" / "public" / "icon.png").read_bytes()


if __name__ == "__main__":
    sys.exit(pytest.main([__file__, "-q"]))
