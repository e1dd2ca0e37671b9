"""Private resize: the truncated Laplace noise and the private LIMIT rewrite."""

import json
import math
import os
import re
import subprocess
import sys

import pytest

import _cloakweave as cw

MAX_COUNT = 2**63 - 1
# With so large an epsilon the noise is 0 on every draw, which makes the
# noisy count equal to the true count and the rewrite deterministic.
NO_NOISE = 1000.0

EPSILON = "truncated_laplace: epsilon must be > 0"
DELTA = "truncated_laplace: delta must be in (0, 1)"
SENSITIVITY = "truncated_laplace: sensitivity must be > 0"
TRUE_COUNT = "dp_resize: true_count must be >= 0"
INF = math.inf
NAN = math.nan


def raises_value_error(call, message):
    with pytest.raises(ValueError) as caught:
        call()
    assert str(caught.value) == message


@pytest.mark.parametrize(
    ("args", "message"),
    [
        ((0, 0.5), EPSILON),
        ((-0.0, 0.5), EPSILON),
        ((-1e-300, 0.5), EPSILON),
        ((-INF, 0.5), EPSILON),
        ((1, 0), DELTA),
        ((1, -0.0), DELTA),
        ((1, 1), DELTA),
        ((1, INF), DELTA),
        ((1, -INF), DELTA),
        ((1, 0.5, 0), SENSITIVITY),
        ((1, 0.5, -0.0), SENSITIVITY),
        ((1, 0.5, -INF), SENSITIVITY),
        # The first failing check decides the message.
        ((0, 0, 0), EPSILON),
        ((1, 2, -1), DELTA),
        # NaN is no valid parameter: it would make the noise 0 and leak the count.
        ((NAN, 0.5), EPSILON),
        ((1, NAN), DELTA),
        ((1, 0.5, NAN), SENSITIVITY),
    ],
)
def test_invalid_noise_parameters(args, message):
    raises_value_error(lambda: cw.truncated_laplace(*args), message)
    raises_value_error(lambda: cw.dp_resize("SELECT 1", 5, *args), message)


def test_true_count_is_checked_first():
    raises_value_error(lambda: cw.dp_resize("q", -1, 0, 0, 0), TRUE_COUNT)
    raises_value_error(lambda: cw.dp_resize("q", -(2**63), 1, 0.5), TRUE_COUNT)
    assert cw.dp_resize("q", 0, NO_NOISE, 0.5) == "q LIMIT 0"


@pytest.mark.parametrize(
    "args",
    [
        (1, 0.5),
        (True, 0.5, True),  # bool counts as 1
        (1, 5e-324),
        (1, 1 - 2**-53),
        (INF, 0.5),
        (1e-300, 0.5, 1e-300),
    ],
)
def test_accepted_noise_parameters(args):
    assert 0 <= cw.truncated_laplace(*args) <= MAX_COUNT


@pytest.mark.parametrize(
    ("args", "results"),
    [
        # An infinite epsilon leaves nothing to hide: no noise.
        ((INF, 1e-5), {0}),
        ((INF, 1e-5, INF), {0}),
        # e^(epsilon/sensitivity) overflows: the shift is -infinity.
        ((800, 1e-5), {0}),
        # A tiny epsilon puts the shift beyond the count range: saturated.
        ((1e-20, 1e-12), {MAX_COUNT}),
        # An infinite scale sensitivity/epsilon, or an infinite shift, saturates on
        # every draw; an infinite shift plus an infinite draw must never give 0.
        ((1.0, 1e-5, INF), {MAX_COUNT}),
        ((1.0, 0.5, INF), {MAX_COUNT}),
        ((5e-324, 1e-5), {MAX_COUNT}),
        ((0.1, 1e-5, 1e308), {MAX_COUNT}),
        ((10.0, 1e-5, 1e308), {MAX_COUNT}),
    ],
)
def test_extreme_parameters(args, results):
    assert {cw.truncated_laplace(*args) for _ in range(1_000)} == results


def test_noise_bounds():
    draws = [cw.truncated_laplace(1.0, 1e-5) for _ in range(20_000)]
    assert min(draws) >= 0 and max(draws) <= 38


def shift(epsilon, delta, sensitivity):
    return sensitivity - math.log((math.exp(epsilon / sensitivity) + 1) * delta) * sensitivity / epsilon


def laplace_cdf(z):
    return 0.5 * math.exp(z) if z < 0 else 1 - 0.5 * math.exp(-z)


def analytic_cdf(k, epsilon, delta, sensitivity):
    """Pr[result <= k] for an integer k >= 0; the noise is calibrated for ceil(sensitivity)."""
    calibrated = math.ceil(sensitivity)
    scale = calibrated / epsilon
    return laplace_cdf((k + 0.5 - shift(epsilon, delta, calibrated)) / scale)


def test_analytic_reference_values():
    assert analytic_cdf(0, 1, 0.5, 1) == pytest.approx(0.557, abs=1e-3)
    assert analytic_cdf(1, 1, 0.5, 1) == pytest.approx(0.837, abs=1e-3)
    assert analytic_cdf(2, 1, 0.5, 1) == pytest.approx(0.940, abs=1e-3)
    assert analytic_cdf(10, 1, 1e-5, 1) == pytest.approx(0.248, abs=1e-3)
    assert analytic_cdf(11, 1, 1e-5, 1) == pytest.approx(0.630, abs=1e-3)
    assert analytic_cdf(0, 1, 0.01, 1) == pytest.approx(0.01 * math.cosh(0.5), rel=1e-9)


DRAWS = 200_000
# Dvoretzky-Kiefer-Wolfowitz: the empirical distribution function of n draws
# strays further than this from the true one with probability at most 1e-6.
DKW_BOUND = math.sqrt(math.log(2 / 1e-6) / (2 * DRAWS))


@pytest.mark.parametrize(
    ("epsilon", "delta", "sensitivity"),
    [
        (1.0, 1e-5, None),
        (0.5, 1e-5, 1.0),
        (1.0, 0.5, 1.0),
        (1.0, 0.01, 1.0),
        (2.0, 1e-3, 3.0),
        (1.0, 1e-5, 0.1),
        (1.0, 1e-5, 0.4),
        (1.0, 1e-3, 1.3),
    ],
)
def test_distribution_matches_the_analytic_cdf(epsilon, delta, sensitivity):
    if sensitivity is None:  # the default must act as 1.0
        draws = [cw.truncated_laplace(epsilon, delta) for _ in range(DRAWS)]
        sensitivity = 1.0
    else:
        draws = [cw.truncated_laplace(epsilon, delta, sensitivity) for _ in range(DRAWS)]
    counts = [0] * (max(draws) + 1)
    for draw in draws:
        counts[draw] += 1
    seen = 0
    for k, count in enumerate(counts):
        seen += count
        gap = abs(seen / DRAWS - analytic_cdf(k, epsilon, delta, sensitivity))
        assert gap < DKW_BOUND, f"at k={k}"
    mean = sum(draws) / DRAWS
    if delta == 1e-5 and epsilon == 1.0:
        assert mean == pytest.approx(11.2, abs=0.05)


@pytest.mark.parametrize("sensitivity", [0.1, 0.4, 1.0, 1.3, 3.0])
def test_noise_falls_below_the_sensitivity_with_the_stated_probability(sensitivity):
    """Pr[noise < sensitivity] = delta * cosh(epsilon / (2 * ceil(sensitivity)))."""
    epsilon, delta, draws = 1.0, 1e-3, 400_000
    expected = delta * math.cosh(epsilon / (2 * math.ceil(sensitivity)))
    assert analytic_cdf(math.ceil(sensitivity) - 1, epsilon, delta, sensitivity) == pytest.approx(expected)
    below = sum(cw.truncated_laplace(epsilon, delta, sensitivity) < sensitivity for _ in range(draws))
    # Five standard deviations of the count either way: about 105 of some 430.
    assert abs(below - draws * expected) < 5 * math.sqrt(draws * expected)


@pytest.mark.parametrize(
    ("sql", "expected"),
    [
        ("", " LIMIT 97"),
        ("   ", "    LIMIT 97"),
        (";", " LIMIT 97;"),
        (" \t; \n", " LIMIT 97;"),
        ("SELECT * FROM t LIMIT 10;", "SELECT * FROM t LIMIT 97;"),
        ("SELECT * FROM t LIMIT 10 ;", "SELECT * FROM t LIMIT 97;"),
        ("SELECT * FROM t LIMIT 10\n;", "SELECT * FROM t LIMIT 97;"),
        ("SELECT * FROM t LIMIT 10;  \n", "SELECT * FROM t LIMIT 97;"),
        ("SELECT 1 ;", "SELECT 1 LIMIT 97;"),
        ("SELECT 1;;", "SELECT 1 LIMIT 97;;"),
        ("SELECT * FROM t limit 10", "SELECT * FROM t LIMIT 97"),
        ("SELECT * FROM t LiMiT 10", "SELECT * FROM t LIMIT 97"),
        ("SELECT * FROM t   LIMIT\t10  ", "SELECT * FROM t LIMIT 97"),
        ("SELECT * FROM t LIMIT 0010", "SELECT * FROM t LIMIT 97"),
        ("SELECT * FROM t LIMIT 5", "SELECT * FROM t LIMIT 97"),
        ("SELECT * FROM t LIMIT ALL", "SELECT * FROM t LIMIT 97"),
        ("SELECT * FROM t LIMIT 5 OFFSET 10", "SELECT * FROM t LIMIT 97 OFFSET 10"),
        ("SELECT * FROM t LIMIT 5, 10", "SELECT * FROM t LIMIT 5, 97"),
        ("SELECT * FROM t FETCH FIRST 5 ROWS ONLY", "SELECT * FROM t FETCH FIRST 97 ROWS ONLY"),
        ("SELECT * FROM t LIMIT10", "SELECT * FROM t LIMIT10 LIMIT 97"),
        ("SELECT * FROM t LIMIT -5", "SELECT * FROM t LIMIT -5 LIMIT 97"),
        ("LIMIT 10", "LIMIT 10 LIMIT 97"),
        (" LIMIT 10", " LIMIT 97"),
        ("SELECT * FROM (SELECT * FROM t LIMIT 5) s", "SELECT * FROM (SELECT * FROM t LIMIT 5) s LIMIT 97"),
        (
            "SELECT * FROM t WHERE x IN (SELECT y FROM u LIMIT 5) LIMIT 10",
            "SELECT * FROM t WHERE x IN (SELECT y FROM u LIMIT 5) LIMIT 97",
        ),
        ("SELECT * FROM t LIMIT 5 LIMIT 10", "SELECT * FROM t LIMIT 5 LIMIT 97"),
        ("SELECT *\nFROM t\nLIMIT 10;", "SELECT *\nFROM t\nLIMIT 97;"),
        ("SELECT *\r\nFROM t\r\nLIMIT 10;", "SELECT *\r\nFROM t\r\nLIMIT 97;"),
        ("SELECT * FROM t\nLIMIT 10", "SELECT * FROM t LIMIT 97"),
        ("SELECT * FROM t\r\n LIMIT\n10\r\n", "SELECT * FROM t LIMIT 97"),
        ("SELECT * FROM t LIMIT 10  \n", "SELECT * FROM t LIMIT 97"),
        ("SELECT 1  \n", "SELECT 1  \n LIMIT 97"),
        ("SELECT 1; -- done", "SELECT 1 LIMIT 97; -- done"),
        ("SELECT 1 -- done", "SELECT 1 LIMIT 97 -- done"),
        ("SELECT * FROM t LIMIT 10; -- end", "SELECT * FROM t LIMIT 97; -- end"),
        # A line comment before the clause's line break must not take in the new clause.
        ("SELECT 1 -- c\n LIMIT 10", "SELECT 1 -- c\n LIMIT 97"),
        ("a\x00 LIMIT 1", "a\x00 LIMIT 97"),
        ("SELECT '\u65e5\u672c' LIMIT 3;", "SELECT '\u65e5\u672c' LIMIT 97;"),
        ("SELECT 1\u00a0LIMIT 3", "SELECT 1\u00a0LIMIT 3 LIMIT 97"),
    ],
)
def test_rewrite(sql, expected):
    assert cw.dp_resize(sql, 97, NO_NOISE, 0.5) == expected


def test_typical_call_adds_noise_within_its_bounds():
    seen = set()
    for _ in range(2_000):
        rewritten = cw.dp_resize("SELECT * FROM t LIMIT 10;", 42, 0.5, 1e-5)
        match = re.fullmatch(r"SELECT \* FROM t LIMIT (\d+);", rewritten)
        assert match, rewritten
        seen.add(int(match[1]))
    assert min(seen) >= 42 and max(seen) <= 42 + 76
    assert len(seen) > 10  # the noise really varies


def test_noisy_count_saturates_instead_of_wrapping():
    assert cw.dp_resize("SELECT 1", MAX_COUNT, 1.0, 1e-5) == f"SELECT 1 LIMIT {MAX_COUNT}"


def test_single_line_text_of_fifty_megabytes():
    head = "SELECT " + "a" * (50 << 20)
    assert cw.dp_resize(head + " LIMIT 10;", 97, NO_NOISE, 0.5) == head + " LIMIT 97;"
    assert cw.dp_resize(head, 97, NO_NOISE, 0.5) == head + " LIMIT 97"


def test_keyword_calls():
    expected = "SELECT 1 LIMIT 97"
    assert cw.dp_resize(sensitivity=1.0, delta=0.5, epsilon=NO_NOISE, true_count=97, sql="SELECT 1") == expected
    assert cw.dp_resize("SELECT 1", 97, delta=0.5, epsilon=NO_NOISE) == expected
    assert 0 <= cw.truncated_laplace(delta=0.5, epsilon=1.0) <= 27


class Index:
    def __index__(self):
        return 97


@pytest.mark.parametrize(
    ("true_count", "expected"),
    [(True, "q LIMIT 1"), (Index(), "q LIMIT 97"), (2**63 - 1, f"q LIMIT {MAX_COUNT}")],
)
def test_true_count_conversions(true_count, expected):
    assert cw.dp_resize("q", true_count, NO_NOISE, 0.5) == expected


@pytest.mark.parametrize("true_count", [3.0, 2**63, -(2**63) - 1, "3", None])
def test_refused_true_count(true_count):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cw.dp_resize("q", true_count, 1.0, 0.5)


@pytest.mark.parametrize("epsilon", ["1.0", None, [1.0]])
def test_refused_double(epsilon):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cw.truncated_laplace(epsilon, 0.5)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs os.fork")
def test_forked_child_draws_its_own_noise():
    cw.truncated_laplace(0.01, 0.5)  # the block now holds words that the child inherits
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:  # child
        try:
            draws = [cw.truncated_laplace(0.01, 0.5) for _ in range(32)]
            os.write(write_end, json.dumps(draws).encode())
        finally:
            os._exit(0)
    os.close(write_end)
    parent_draws = [cw.truncated_laplace(0.01, 0.5) for _ in range(32)]
    with os.fdopen(read_end, "rb") as pipe:
        child_draws = json.loads(pipe.read())
    os.waitpid(pid, 0)
    assert len(child_draws) == 32
    assert child_draws != parent_draws


# Run in a child interpreter: a seccomp filter makes the kernel answer every
# getrandom call with ENOSYS, as a kernel without the call would, and the noise
# functions must then raise rather than release anything.
FAILING_GETRANDOM = r"""
import ctypes, struct
import _cloakweave as cw

GETRANDOM, AUDIT_ARCH_X86_64, ENOSYS = 318, 0xC000003E, 38
LOAD, JUMP_IF_EQUAL, RETURN = 0x20, 0x15, 0x06
ALLOW, ERRNO = 0x7FFF0000, 0x00050000
program = [
    (LOAD, 0, 0, 4),  # the call's architecture
    (JUMP_IF_EQUAL, 0, 2, AUDIT_ARCH_X86_64),
    (LOAD, 0, 0, 0),  # the call's number
    (JUMP_IF_EQUAL, 1, 0, GETRANDOM),
    (RETURN, 0, 0, ALLOW),
    (RETURN, 0, 0, ERRNO | ENOSYS),
]
code = b"".join(struct.pack("HBBI", *step) for step in program)
buffer = ctypes.create_string_buffer(code)
fprog = struct.pack("HxxxxxxQ", len(program), ctypes.addressof(buffer))
libc = ctypes.CDLL(None, use_errno=True)
PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP, SECCOMP_MODE_FILTER = 38, 22, 2
assert libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
assert libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.c_char_p(fprog), 0, 0) == 0

for call in (lambda: cw.truncated_laplace(1.0, 1e-5), lambda: cw.dp_resize("SELECT 1", 5, 1.0, 1e-5)):
    for _ in range(2):  # a failed fill is tried again, and fails again
        try:
            print("released", call())
        except RuntimeError as error:
            print("RuntimeError:", error)
"""


@pytest.mark.skipif(os.uname().machine != "x86_64", reason="the filter is written for x86-64")
def test_a_failing_randomness_source_raises_and_releases_nothing():
    result = subprocess.run([sys.executable, "-c", FAILING_GETRANDOM], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines == ["RuntimeError: getrandom: Function not implemented"] * 4
