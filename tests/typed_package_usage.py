"""Typed use of the package cloakweave, checked by mypy --strict.

tests/test_structure.py type-checks this file against the installed package
and then runs it. The calls in rejected() are type errors: with --strict each
ignore must be needed, so the types must refuse them.
"""

from typing import assert_type

import cloakweave


def padded() -> list[str]:
    return [
        assert_type(cloakweave.pad("select a from t"), str),
        assert_type(cloakweave.pad(b"select a from t", "join", "orderby"), str),
        assert_type(cloakweave.pad(bytearray(b"update t set a = 1"), *cloakweave.ELEMENTS), str),
        assert_type(cloakweave.pad(sql="select 1"), str),
        assert_type(cloakweave.pad_query("select 1"), str),
        assert_type(cloakweave.dp_resize("select 1", 1, 1000.0, 0.5), str),
    ]


def dummy_columns(columns: list[str]) -> list[str]:
    return [name for name in columns if name not in cloakweave.DUMMY_COLUMNS]


def rejected() -> None:
    """Calls the types must refuse; never run."""
    cloakweave.pad(1)  # type: ignore[arg-type]
    cloakweave.pad("select 1", 2)  # type: ignore[arg-type]
    version: int = cloakweave.__version__  # type: ignore[assignment]
    del version


def main() -> None:
    assert all(type(result) is str for result in padded())
    assert dummy_columns(["id", "pad_col", "dummy", "pad_agg"]) == ["id"]


if __name__ == "__main__":
    main()
