"""Hostile inputs through the real binary.

Every file of the corpus's hostile folder and every generated hostile file
(hostile_fixtures.py) goes through `inspect`, `inspect --json`, `report` and
`clean`. Whatever the file does, the run must end by itself within a time
bound and a memory bound, exit 0 or 1, name the file in a message of its own
(no library or exception text), leave the original byte-identical and, unless
it succeeded, write nothing at all beside it.

With BLANDIFY_SANITIZED=1 (a sanitizer build) the memory bound is not checked
and the time bound is five times longer.
"""
import hashlib
import json
import os
import pathlib
import shutil
import stat
import subprocess
import tempfile
import time
import zipfile

import pytest

import hostile_fixtures as hf
from conftest import CORPUS

SANITIZED = os.environ.get("BLANDIFY_SANITIZED") == "1"
TIME_LIMIT = 60 * (5 if SANITIZED else 1)
RSS_LIMIT_KIB = 400 * 1024
LEAKS = ("std::", "basic_string", "what():", "terminate", "exception", "Assertion", "qpdf", "QPDF",
         "AddressSanitizer", "runtime error")
COMMANDS = {
    "inspect": ["inspect"],
    "inspect-json": ["inspect", "--json"],
    "report": ["report"],
    "clean": ["clean"],
}

# Generated cases: id -> generator(folder) -> path of the hostile file.
GENERATED = {
    # Decompression bombs: an honest 3 GiB declaration, lies below and just under the
    # streaming limit, a bomb in a media part and in a property part, a package inside a
    # package, and thousands of central records that share one bomb.
    "bomb-main-honest": lambda d: hf.bomb_docx(d),
    "bomb-main-declared-small": lambda d: hf.bomb_docx(d, declared=4096),
    "bomb-main-declared-under-limit": lambda d: hf.bomb_docx(d, declared=500 << 20),
    "bomb-media-declared-under-limit": lambda d: hf.bomb_docx(d, "word/media/image1.png", declared=500 << 20),
    "bomb-core-declared-small": lambda d: hf.bomb_docx(d, "docProps/core.xml", declared=100),
    "bomb-core-declared-under-limit": lambda d: hf.bomb_docx(d, "docProps/core.xml", declared=16 << 20),
    "bomb-nested": hf.nested_bomb_docx,
    "bomb-overlapping-records": hf.overlapping_docx,
    "entries-100k": hf.many_entries_docx,
    # Sizes, checksums and names that disagree between the central directory, the
    # local header and the data.
    "size-declared-smaller": lambda d: hf.lying_docx(d, usize=20),
    "size-declared-larger": lambda d: hf.lying_docx(d, usize=len(hf.DOCUMENT) + 1000),
    "size-local-header-differs": lambda d: hf.lying_docx(d, local_usize=7, local_csize=3),
    "size-compressed-beyond-file": lambda d: hf.lying_docx(d, csize=1 << 30, local_csize=1 << 30),
    "size-core-declared-smaller": lambda d: hf.lying_core_docx(d, usize=10),
    "crc-mismatch-main": lambda d: hf.lying_docx(d, crc=0x12345678),
    "crc-mismatch-core": lambda d: hf.lying_core_docx(d, crc=0x12345678),
    "name-local-differs": lambda d: hf.lying_docx(d, local_name=b"word/other.xml"),
    "offset-beyond-file": lambda d: hf.lying_docx(d, offset=1 << 31),
    "offset-into-other-entry": lambda d: hf.lying_docx(d, offset=10),
    "method-unknown": lambda d: hf.lying_docx(d, method=99),
    "encrypted-flag": lambda d: hf.lying_docx(d, flags=1),
    "fake-end-record-in-comment": hf.fake_end_record_docx,
    "end-record-directory-beyond-file": lambda d: hf.end_record_docx(d, "directory-beyond-file"),
    "zip64-end-record-huge-counts": lambda d: hf.end_record_docx(d, "zip64-huge-counts"),
    "zip64-locator-beyond-file": lambda d: hf.end_record_docx(d, "zip64-locator-beyond-file"),
    "truncated-central-directory": lambda d: hf.truncated_cd_docx(d, 40),
    "truncated-end-record": lambda d: hf.truncated_cd_docx(d, 10),
    "central-directory-short": hf.short_cd_docx,
    "entry-name-nul": lambda d: hf.named_docx(d, b"word/a\x00b.xml"),
    "entry-name-dotdot": lambda d: hf.named_docx(d, b"../../evil.xml"),
    "entry-name-absolute": lambda d: hf.named_docx(d, b"/etc/evil.xml"),
    "entry-name-64k": lambda d: hf.named_docx(d, b"word/" + b"n" * 65520 + b".xml"),
    "entry-name-not-utf8": lambda d: hf.named_docx(d, b"word/\xff\xfe.xml"),
    # XML that is deep, holds one token that never ends, or gives countless values.
    "deep-core": lambda d: hf.deep_docx(d, "docProps/core.xml", 2 << 20),
    "deep-main": lambda d: hf.deep_docx(d, "word/document.xml", 20 << 20),
    "endless-attribute-core": lambda d: hf.endless_token_docx(d, "docProps/core.xml", "attribute", 15 << 20),
    "endless-comment-core": lambda d: hf.endless_token_docx(d, "docProps/core.xml", "comment", 15 << 20),
    "endless-text-core": lambda d: hf.endless_token_docx(d, "docProps/core.xml", "text", 15 << 20),
    "endless-attribute-main": lambda d: hf.endless_token_docx(d, "word/document.xml", "attribute", 400 << 20),
    "endless-comment-main": lambda d: hf.endless_token_docx(d, "word/document.xml", "comment", 400 << 20),
    "endless-name-main": lambda d: hf.endless_token_docx(d, "word/document.xml", "name", 400 << 20),
    "endless-text-main": lambda d: hf.endless_token_docx(d, "word/document.xml", "text", 100 << 20),
    "many-core-values": lambda d: hf.many_values_docx(d, "docProps/core.xml"),
    "many-custom-value-pieces": lambda d: hf.many_values_docx(d, "docProps/custom.xml"),
    "non-utf8-properties": hf.non_utf8_docx,
    "single-byte-charset-properties": hf.latin1_docx,
    # PDF structures that loop, and streams that explode.
    "pdf-xref-prev-loop": hf.pdf_xref_prev_loop,
    "pdf-kids-cycle": hf.pdf_kids_cycle,
    "pdf-outline-cycle": hf.pdf_outline_cycle,
    "pdf-info-reference-loop": hf.pdf_info_ref_loop,
    "pdf-stream-bomb-content": hf.pdf_stream_bomb,
    "pdf-stream-bomb-metadata": lambda d: hf.pdf_stream_bomb(d, as_metadata=True),
    "pdf-deep-info": hf.pdf_deep_info,
    "pdf-non-utf8-info": hf.pdf_non_utf8_info,
    "pdf-size-two-billion": lambda d: hf.write(d, "size.pdf", hf.pdf_bytes(
        hf.PAGE_OBJECTS, b"/Root 1 0 R /Info 4 0 R").replace(b"/Size 5", b"/Size 2000000000")),
    "pdf-truncated": lambda d: hf.write(d, "cut.pdf", hf.pdf_bytes(hf.PAGE_OBJECTS, b"/Root 1 0 R")[:120]),
    # File names: the longest a folder entry can be, and bytes that are not UTF-8.
    "filename-255-bytes-docx": lambda d: hf.office_named(d, "n" * 250 + ".docx"),
    "filename-255-bytes-pdf": lambda d: hf.pdf(d, "p" * 251 + ".pdf"),
    "filename-not-utf8-docx": lambda d: hf.office_named(d, os.fsdecode(b"caf\xe9-\xff.docx")),
    "filename-not-utf8-pdf": lambda d: hf.pdf(d, os.fsdecode(b"caf\xe9-\xff.pdf")),
    "empty-docx": lambda d: hf.write(d, "empty.docx", b""),
    "empty-pdf": lambda d: hf.write(d, "empty.pdf", b""),
}


def hostile_corpus_names():
    folder = CORPUS / "hostile"
    return sorted(p.name for p in folder.iterdir() if p.is_file()) if folder.is_dir() else []


@pytest.fixture(scope="module")
def generated(tmp_path_factory):
    """Each generated file is made once and copied into each test's own folder."""
    made = {}

    def get(case):
        if case not in made:
            folder = tmp_path_factory.mktemp("gen")
            made[case] = GENERATED[case](folder)
        return made[case]

    return get


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def run_bounded(args, cwd):
    """Runs the binary, returning (exit code or -signal, stdout, stderr, peak RSS in KiB)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        deadline = time.monotonic() + TIME_LIMIT
        pause = 0.001
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                proc.kill()
                os.wait4(proc.pid, 0)
                proc.returncode = -9
                pytest.fail(f"{args}: still running after {TIME_LIMIT} s")
            time.sleep(pause)
            pause = min(pause * 2, 0.05)
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return (proc.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace"),
                usage.ru_maxrss)


def shown_name(path):
    """The part of the file's name that any message must carry: its leading printable ASCII."""
    name = os.fsencode(pathlib.Path(path).name)
    end = 0
    while end < len(name) and 0x20 <= name[end] < 0x7F:
        end += 1
    return name[:min(end, 40)].decode()


def check_run(blandify_bin, command, target, folder):
    """Runs one command on target and checks the invariants; returns (code, stdout, stderr)."""
    before = set(os.listdir(folder)) if folder else None
    original = digest(target) if target.is_file() else None
    code, out, err, rss = run_bounded([blandify_bin, *COMMANDS[command], str(target)], cwd=folder or "/")
    context = f"{command} {target.name!r}: exit {code}\nstdout: {out[-2000:]}\nstderr: {err[-2000:]}"
    assert code in (0, 1), context
    if not SANITIZED:
        assert rss < RSS_LIMIT_KIB, f"{context}\npeak RSS {rss} KiB"
    said = out + err  # the corpus names some files (and so their test folders) after their makers
    for own in filter(None, (str(target), folder and str(folder), target.stem)):
        said = said.replace(own, "")
    for leak in LEAKS:
        assert leak not in said, f"{context}\nleaks {leak!r}"
    assert shown_name(target) in out + err, context
    if code == 1:
        assert (out + err).strip(), context
    if original is not None:
        assert digest(target) == original, f"{context}\nthe original changed"
    if before is not None:
        new = set(os.listdir(folder)) - before
        if command == "clean" and code == 0:
            assert len(new) == 1 and ".blandified" in next(iter(new)), f"{context}\nwrote {new}"
            check_output(blandify_bin, folder / new.pop(), context)
        else:
            assert not new, f"{context}\nleft {new}"
    return code, out, err


def check_output(blandify_bin, output, context):
    """A cleaned copy of a hostile file must itself be sound: a complete archive, and readable."""
    if output.suffix != ".pdf":
        with zipfile.ZipFile(output) as z:
            assert z.testzip() is None, f"{context}\n{output.name} has a damaged entry"
    code, out, err, _ = run_bounded([blandify_bin, "inspect", "--json", str(output)], cwd=output.parent)
    assert code == 0 and json.loads(out)[0]["status"] == "Ready", f"{context}\noutput: {out}{err}"


@pytest.mark.parametrize("command", COMMANDS)
@pytest.mark.parametrize("name", hostile_corpus_names())
def test_hostile_corpus_file(blandify_bin, corpus, tmp_path, name, command):
    target = tmp_path / name
    shutil.copyfile(corpus / "hostile" / name, target)
    check_run(blandify_bin, command, target, tmp_path)


@pytest.mark.parametrize("command", COMMANDS)
@pytest.mark.parametrize("case", GENERATED)
def test_generated_hostile_file(blandify_bin, generated, tmp_path, case, command):
    source = generated(case)
    target = tmp_path / source.name
    shutil.copyfile(source, target)
    check_run(blandify_bin, command, target, tmp_path)


def test_fixture_generation_is_deterministic(tmp_path):
    for case in ("size-declared-smaller", "entry-name-nul", "pdf-xref-prev-loop"):
        a, b = tmp_path / "a" / case, tmp_path / "b" / case
        a.mkdir(parents=True)
        b.mkdir(parents=True)
        assert GENERATED[case](a).read_bytes() == GENERATED[case](b).read_bytes()


def special_file(kind, folder):
    if kind == "fifo-docx":
        target = folder / "x.docx"
        os.mkfifo(target)
    elif kind == "fifo-pdf":
        target = folder / "x.pdf"
        os.mkfifo(target)
    elif kind == "folder-docx":
        target = folder / "x.docx"
        target.mkdir()
    else:  # a link named like a document that leads to an endless device
        target = folder / ("zero" + kind.removeprefix("dev-zero-link"))
        target.symlink_to("/dev/zero")
    return target


@pytest.mark.parametrize("command", COMMANDS)
@pytest.mark.parametrize("kind", ["fifo-docx", "fifo-pdf", "folder-docx", "dev-zero-link.docx",
                                  "dev-zero-link.pdf"])
def test_non_regular_input_fails_fast(blandify_bin, tmp_path, kind, command):
    target = special_file(kind, tmp_path)
    code, _, _ = check_run(blandify_bin, command, target, tmp_path)
    assert code == 1
    if kind.startswith("fifo"):
        assert stat.S_ISFIFO(os.lstat(target).st_mode)


@pytest.mark.parametrize("command", COMMANDS)
def test_dev_zero_fails_fast(blandify_bin, command):
    code, _, _ = check_run(blandify_bin, command, pathlib.Path("/dev/zero"), None)
    assert code == 1
