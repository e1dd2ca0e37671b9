"""Typed calls of every function of _cloakweave, checked by mypy --strict.

tests/test_typing.py type-checks this file against the installed stubs and
then runs it, so every call that the stubs accept here is also one the module
accepts. The calls in rejected() are type errors: with --strict (which warns
about unused ignores) each ignore must be needed, so the stubs must refuse them.
"""

from collections.abc import Callable
from fractions import Fraction
from typing import assert_type

import _cloakweave as cw

NO_NOISE = 1000.0  # the noise is 0 on every draw, so results are exact


class Count:
    """A user type that converts to an integer count."""

    def __index__(self) -> int:
        return 7


def padding() -> list[str]:
    functions: list[Callable[[str | bytes | bytearray], str]] = [
        cw.pad_query,
        cw.pad_column,
        cw.pad_aggregate,
        cw.pad_cte,
        cw.pad_join,
        cw.pad_orderby,
        cw.pad_subquery,
        cw.pad_insert,
        cw.pad_update,
        cw.pad_delete,
    ]
    results = [function(sql) for function in functions for sql in ("SELECT 1", b"SELECT 1")]
    return results + [
        assert_type(cw.pad_query(sql="SELECT 1"), str),
        assert_type(cw.pad_column(b"SELECT * FROM t"), str),
        assert_type(cw.pad_aggregate(bytearray(b"SELECT AVG(salary) as avg_salary")), str),
        assert_type(cw.pad_cte(sql=b"WITH a AS (SELECT 1) SELECT * FROM a"), str),
        assert_type(cw.pad_join("SELECT 1"), str),
        assert_type(cw.pad_orderby("SELECT a FROM t ORDER BY a"), str),
        assert_type(cw.pad_subquery("SELECT AVG(price) FROM products"), str),
        assert_type(cw.pad_insert(b"INSERT INTO t (a) VALUES (1)"), str),
        assert_type(cw.pad_update("UPDATE t SET a = 1"), str),
        assert_type(cw.pad_delete(sql="DELETE FROM t WHERE a = 1"), str),
    ]


def noise() -> list[int]:
    return [
        assert_type(cw.truncated_laplace(1.0, 1e-5), int),
        assert_type(cw.truncated_laplace(1, 0.5, 2), int),
        assert_type(cw.truncated_laplace(epsilon=0.5, delta=1e-3, sensitivity=1.0), int),
        assert_type(cw.truncated_laplace(Fraction(1, 2), delta=0.5), int),
    ]


def resize() -> list[str]:
    return [
        assert_type(cw.dp_resize("SELECT 1", 7, NO_NOISE, 0.5), str),
        assert_type(cw.dp_resize(b"SELECT 1 LIMIT 3;", Count(), NO_NOISE, 0.5, 1.0), str),
        assert_type(
            cw.dp_resize(sql=bytearray(b"SELECT 1"), true_count=True, epsilon=NO_NOISE, delta=0.5),
            str,
        ),
        assert_type(cw.dp_resize("SELECT 1", 7, epsilon=1, delta=1e-5, sensitivity=Fraction(1)), str),
    ]


def rejected() -> None:
    """Calls the stubs must refuse; never run."""
    cw.pad_query(1)  # type: ignore[arg-type]
    cw.pad_query(memoryview(b"SELECT 1"))  # type: ignore[arg-type]
    cw.pad_join(text="SELECT 1")  # type: ignore[call-arg]
    cw.truncated_laplace("1.0", 0.5)  # type: ignore[arg-type]
    cw.truncated_laplace(1.0)  # type: ignore[call-arg]
    cw.dp_resize("SELECT 1", "7", 1.0, 0.5)  # type: ignore[arg-type]
    length: int = cw.pad_query("SELECT 1")  # type: ignore[assignment]
    text: str = cw.truncated_laplace(1.0, 0.5)  # type: ignore[assignment]
    del length, text


def main() -> None:
    # What the stubs promise statically, the module delivers at run time.
    assert all(type(result) is str for result in padding() + resize())
    assert all(type(result) is int for result in noise())
    # Results used as text and as numbers.
    limit = int(cw.dp_resize("SELECT 1", 7, NO_NOISE, 0.5).rsplit(" LIMIT ", 1)[1])
    assert limit + cw.truncated_laplace(NO_NOISE, 0.5) == 7


if __name__ == "__main__":
    main()
