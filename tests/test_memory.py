"""Memory stays flat: no growth over a million calls, no references kept on errors."""

import gc
import itertools
import os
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
