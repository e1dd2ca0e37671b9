"""Memory stays flat: no growth over a million calls, no references kept on errors,
no call holding more than its input and its result."""

import gc
import itertools
import os
import subprocess
import sys
import tracemalloc

import pytest

import _cloakweave as cw

# Under AddressSanitizer freed memory sits in quarantine, so the resident size
# says nothing about leaks there; the sanitizer reports leaks of its own.
pytestmark = pytest.mark.skipif(
    bool(os.environ.get("CLOAKWEAVE_SANITIZED")), reason="resident size is meaningless under ASan"
)

PAGE = os.sysconf("SC_PAGE_SIZE")
MB = 1 << 20


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


SQL = "SELECT * FROM t WHERE a = 1 ORDER BY b LIMIT 10;"
CHEAP_CALLS = {
    **{
        name: (lambda pad: lambda: pad(SQL))(function)
        for name, function in vars(cw).items()
        if name.startswith("pad_")
    },
    "truncated_laplace": lambda: cw.truncated_laplace(1.0, 1e-5),
    "dp_resize": lambda: cw.dp_resize(SQL, 42, 1.0, 1e-5),
}


@pytest.mark.parametrize("name", CHEAP_CALLS)
def test_a_million_calls_keep_memory_flat(name):
    call = CHEAP_CALLS[name]
    for _ in itertools.repeat(None, 10_000):
        call()
    gc.collect()
    before = resident_bytes()
    for _ in itertools.repeat(None, 1_000_000):
        call()
    gc.collect()
    assert resident_bytes() - before < 2 * MB


def fresh_text(i):
    return f"SELECT {i} FROM t " + "x" * 100


FAILING_CALLS = {
    "dp_resize true_count": (ValueError, lambda s: cw.dp_resize(s, -1, 1.0, 0.5)),
    "dp_resize epsilon": (ValueError, lambda s: cw.dp_resize(s, 5, 0.0, 0.5)),
    "truncated_laplace delta": (ValueError, lambda s: cw.truncated_laplace(1.0, float(len(s)))),
    "pad_column list": (TypeError, lambda s: cw.pad_column([s])),
    "pad_query surrogate": (TypeError, lambda s: cw.pad_query(s + "\udc80")),
    "dp_resize float count": (TypeError, lambda s: cw.dp_resize(s, 1.5, 1.0, 0.5)),
    "dp_resize keyword": (TypeError, lambda s: cw.dp_resize(s, 1, 1.0, 0.5, sensitivty=1.0)),
}


@pytest.mark.parametrize("name", FAILING_CALLS)
def test_error_paths_keep_no_references(name):
    # Every call gets new argument objects of about 150 bytes: keeping a
    # reference to any of them, or to the exception, would add up to several MB.
    error, call = FAILING_CALLS[name]
    calls = 100_000

    def fail_many(start):
        for i in range(start, start + calls):
            try:
                call(fresh_text(i))
            except error:
                pass
            else:
                raise AssertionError("the call did not fail")

    tracemalloc.start()
    try:
        # The first round may build one-time caches; the second must add nothing.
        fail_many(0)
        gc.collect()
        rss_before = resident_bytes()
        traced_before = tracemalloc.get_traced_memory()[0]
        fail_many(calls)
        gc.collect()
        traced_growth = tracemalloc.get_traced_memory()[0] - traced_before
        rss_growth = resident_bytes() - rss_before
    finally:
        tracemalloc.stop()
    assert traced_growth < 64 * 1024
    assert rss_growth < 4 * MB


# One call on a text of about 16 Mi characters, in a child process of its own:
# the high-water mark of its resident memory, less what it held before the
# call, is the call's peak. Each text is joined from a few blocks, so that no
# temporary of any size raised the mark before the call.
PEAK_OF_ONE_CALL = r"""
import sys
import _cloakweave as cw

def resident(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith(field))

kind, function, case = sys.argv[1:]
piece = {"ascii": "SELECT 1 FROM t ", "latin-1": "SELECT 'caf\xe9' ",
         "2-byte": "SELECT '\u65e5\u672c' ", "4-byte": "SELECT '\U0001f600' "}[kind.split()[0]]
tail = {"absent": "", "at end": " SELECT * FROM t LIMIT 5;"}[case]
block = piece * (4096 // len(piece) * 16)
parts = [block] * ((16 << 20) // len(block)) + [tail]
if kind.endswith("bytes"):
    parts = [part.encode() for part in parts]
sql = parts[0][:0].join(parts)
del parts, block
call = {"pad_column": lambda: cw.pad_column(sql), "pad_join": lambda: cw.pad_join(sql),
        "dp_resize": lambda: cw.dp_resize(sql, 7, 1000.0, 0.5)}[function]
size = sys.getsizeof(sql)  # before the call, which may not grow it
before = resident("VmRSS:")
result = call()
peak = resident("VmHWM:") - before
print(size, 0 if result is sql else sys.getsizeof(result), peak)
"""


@pytest.mark.parametrize(
    ("kind", "function", "case"),
    [
        ("ascii", "pad_column", "at end"),
        ("ascii", "pad_join", "absent"),
        ("ascii", "dp_resize", "at end"),
        ("latin-1", "pad_column", "at end"),
        ("2-byte", "pad_column", "at end"),
        ("2-byte", "dp_resize", "absent"),
        ("4-byte", "pad_column", "at end"),
        ("4-byte", "pad_column", "absent"),
        ("ascii bytes", "pad_column", "at end"),
        ("latin-1 bytes", "dp_resize", "at end"),
        ("2-byte bytes", "pad_column", "absent"),
        ("ascii", "pad_column", "absent"),
        ("latin-1", "pad_column", "absent"),
    ],
)
def test_a_call_holds_no_more_than_its_input_and_result(kind, function, case):
    child = subprocess.run(
        [sys.executable, "-c", PEAK_OF_ONE_CALL, kind, function, case],
        capture_output=True, text=True, check=True,
    )
    size, result_size, peak = map(int, child.stdout.split())
    if result_size:
        # A new result, written once: no copy of the text on the way in or out.
        assert peak < result_size + 2 * MB
    elif kind in ("ascii", "latin-1"):
        # The argument itself, read where it lies: nothing at all.
        assert peak < 2 * MB
    else:
        # The argument itself, planned on a one-byte form of its 2- or 4-byte units.
        assert peak < size // 2 + 2 * MB


@pytest.mark.parametrize("sql", ["SELECT 1 FROM t " * 65536, "SELECT 'caf\xe9' " * 65536])
def test_absent_target_allocates_nothing(sql):
    cw.pad_column(sql)
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        before = tracemalloc.get_traced_memory()[0]
        result = cw.pad_column(sql)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert result is sql
    assert peak == before
