"""The manual page and the bash completion that ship with the binary.

The manual is checked against the binary's own listings (`blandify help`
and `blandify <command> -h`), so a flag, command, preset or exit code added
to the code without a word in the manual fails here.
"""
import os
import re
import shutil
import subprocess

import pytest

from conftest import ROOT

MANUAL = ROOT / "doc" / "blandify.1"
COMPLETION = ROOT / "dist" / "bash-completion" / "blandify"
BASH_COMPLETION_LIBRARY = "/usr/share/bash-completion/bash_completion"


def _tool(name):
    path = shutil.which(name)
    if not path:
        pytest.skip(f"{name} is not installed")
    return path


# ---------------------------------------------------------------------------
# The manual page


@pytest.mark.parametrize("command,expected", [
    (["man", "--warnings", "-E", "UTF-8", "-l"], "blandify clean"),
    (["groff", "-man", "-ww", "-z"], ""),
    # The whatis line lintian and mandb read from NAME.
    (["lexgrog"], '"blandify - clean metadata from Office documents and PDF files'),
], ids=["man", "groff", "whatis"])
def test_manual_renders_without_warnings(command, expected):
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    proc = subprocess.run([_tool(command[0]), *command[1:], str(MANUAL)], capture_output=True, text=True,
                          env=env, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == ""
    assert expected in proc.stdout
    if command[0] == "man":
        # Examples are set as written; one too long breaks badly in a terminal.
        too_wide = [line for line in proc.stdout.splitlines() if len(line) > 80]
        assert too_wide == []


def _plain(roff):
    """The page's source with the escapes that hide words removed."""
    for escape, text in (("\\-", "-"), ("\\&", ""), ("\\(lq", '"'), ("\\(rq", '"'), ("\\e", "\\")):
        roff = roff.replace(escape, text)
    return re.sub(r"\\f[BIRP]", "", roff)


def _sections(text):
    """Heading of every .SH and .SS -> the text up to the next heading."""
    parts = re.split(r"^\.S[HS] +(.*)$", text, flags=re.M)
    return {heading.strip('"'): body for heading, body in zip(parts[1::2], parts[2::2])}


def _tags(body):
    """The first word of every .TP tag in a section."""
    return set(re.findall(r"^\.TP\n\.[BIR]*\s+(\S+)", body, flags=re.M))


def _listed_flags(run, command):
    """name -> default, from the binary's own listing of a command's flags."""
    listing = run(command, "-h")
    assert listing.code == 2, listing.err
    flags = re.findall(r"^  -(\S+)(?: string)?\n    \t.*?(?: \(default \"(.*)\"\))?$", listing.err, flags=re.M)
    assert flags, listing.err
    return dict(flags)


def test_manual_documents_every_command_flag_preset_and_exit_code(run):
    usage = run("help")
    assert usage.code == 0
    commands = re.findall(r"^  blandify (\w+)", usage.out, flags=re.M)
    presets = re.search(r"\{(\w+(?:\|\w+)+)\}", usage.out).group(1).split("|")
    exit_codes = re.findall(r"^  (\d+)  ", usage.out.split("Exit codes:")[1], flags=re.M)
    assert {"inspect", "clean", "batch", "version"} <= set(commands) and exit_codes

    sections = _sections(_plain(MANUAL.read_text()))
    options = _tags(sections["OPTIONS"])
    for command in commands:
        assert command in sections, f"no subsection for {command}"
        if command == "version":
            continue
        for flag, default in _listed_flags(run, command).items():
            assert re.search(rf"--{re.escape(flag)}\b(?!-)", sections[command]), f"{command}: --{flag}"
            if default:
                assert default in sections[command], f"{command}: default of --{flag}"
            assert f"--{flag}" in options, f"--{flag} has no entry under OPTIONS"
    assert set(presets) <= _tags(sections["PRESETS"])
    assert set(exit_codes) <= _tags(sections["EXIT STATUS"])


# ---------------------------------------------------------------------------
# The bash completion

# Drives _blandify as readline would: COMP_WORDS split at white space and at
# "=" (one of bash's COMP_WORDBREAKS), the cursor at the end of the line.
DRIVER = r"""
[[ $1 == library ]] && source "$2"
source "$3"
shift 3
COMP_LINE=$1
COMP_POINT=${#COMP_LINE}
shift
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_blandify
printf '%s\n' "${COMPREPLY[@]}"
"""


def _comp_words(line):
    words = [piece for word in line.split() for piece in re.split(r"(=)", word) if piece]
    return words + [""] if line.endswith((" ", "=")) else words


DOCUMENTS = {"report.docx", "Deck.PPTX", "sub"}
PROCESS_FLAGS = {"--dry-run", "--json", "--name", "--output", "--overwrite", "--preset"}


@pytest.fixture(params=["plain", "library"])
def complete(request, tmp_path):
    """complete(line) -> the set of words offered at the end of line."""
    if request.param == "library" and not os.path.exists(BASH_COMPLETION_LIBRARY):
        pytest.skip("bash-completion is not installed")
    for name in ("report.docx", "Deck.PPTX", "notes.txt"):
        (tmp_path / name).write_bytes(b"")
    (tmp_path / "sub").mkdir()

    def _complete(line):
        words = _comp_words(line)
        proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", DRIVER, "driver", request.param,
                               BASH_COMPLETION_LIBRARY, str(COMPLETION), line, *words],
                              capture_output=True, text=True, cwd=tmp_path, timeout=30)
        assert proc.returncode == 0 and proc.stderr == "", proc.stderr
        return {word for word in proc.stdout.split("\n") if word}

    return _complete


COMPLETIONS = [
    ("blandify ", {"inspect", "report", "normalize", "clean", "batch", "version", "help", "--window"}),
    ("blandify cl", {"clean"}),
    ("blandify clean --", PROCESS_FLAGS | {"--privacy"}),
    ("blandify batch --", PROCESS_FLAGS | {"--recursive"}),
    ("blandify inspect -", {"--json"}),
    ("blandify report --preset ", {"morvantel", "personal", "privacy"}),
    ("blandify normalize report.docx --preset=p", {"personal", "privacy"}),
    ("blandify clean --preset=", {"privacy"}),
    ("blandify inspect ", DOCUMENTS),
    ("blandify clean report.docx -- ", DOCUMENTS),
    ("blandify clean -- -", set()),
    ("blandify batch ", {"sub"}),
    ("blandify batch sub --output ", {"sub"}),
    ("blandify clean report.docx --output ", DOCUMENTS | {"notes.txt"}),
    ("blandify normalize report.docx --name ", set()),
    ("blandify --window ", DOCUMENTS),
    ("blandify --window report.docx -", set()),
    ("blandify version ", set()),
]


@pytest.mark.parametrize("line,offered", COMPLETIONS, ids=[line for line, _ in COMPLETIONS])
def test_completion_offers(complete, line, offered):
    assert complete(line) == offered
