"""The package cloakweave: its re-exports, pad's arguments and text handling,
and its types. Where each element lands is tested in C++
(tests/cpp/structure_test.cpp) and on real engines (test_structure_engines.py).
"""

import ast
import importlib.metadata
import importlib.resources
import pathlib
import subprocess
import sys

import pytest

import _cloakweave
import cloakweave

TYPED_USAGE = pathlib.Path(__file__).with_name("typed_package_usage.py")
LITERAL_FUNCTIONS = [name for name in vars(_cloakweave) if not name.startswith("__")]


def test_reexports_the_module_functions_unchanged():
    assert len(LITERAL_FUNCTIONS) == 12
    for name in LITERAL_FUNCTIONS:
        assert getattr(cloakweave, name) is getattr(_cloakweave, name)
    assert sorted(cloakweave.__all__) == sorted(
        [*LITERAL_FUNCTIONS, "pad", "ELEMENTS", "DUMMY_COLUMNS", "__version__"]
    )


def test_constants_and_version():
    assert cloakweave.ELEMENTS == (
        "query", "column", "aggregate", "cte", "join", "orderby", "subquery", "insert", "update", "delete",
    )
    assert cloakweave.DUMMY_COLUMNS == frozenset({"pad_col", "pad_agg", "dummy"})
    assert cloakweave.__version__ == importlib.metadata.version("cloakweave")


# Statements where an element's structural place is the literal function's
# target: both must write the same text there.
@pytest.mark.parametrize(
    ("element", "literal", "sql"),
    [
        ("query", "pad_query", "SELECT 1;"),
        ("column", "pad_column", "SELECT * FROM t"),
        ("aggregate", "pad_aggregate", "SELECT AVG(salary) as avg_salary FROM employees"),
        ("cte", "pad_cte", "WITH a AS (SELECT 1) SELECT * FROM a"),
        ("join", "pad_join", "SELECT a FROM t"),
        ("subquery", "pad_subquery", "SELECT * FROM (SELECT AVG(price) FROM products) a"),
        ("update", "pad_update", "UPDATE t SET a = 1"),
        ("delete", "pad_delete", "DELETE FROM t WHERE a = 1"),
    ],
)
def test_dummy_texts_are_the_literal_functions(element, literal, sql):
    assert cloakweave.pad(sql, element) == getattr(cloakweave, literal)(sql)


SELECT = "select a, count(*) from t where b group by a order by a"


def test_default_elements_are_all_but_insert_and_update():
    default = set(cloakweave.ELEMENTS) - {"insert", "update"}
    assert cloakweave.pad(SELECT) == cloakweave.pad(SELECT, *default)
    update = "update t set a = 1 where b"
    assert cloakweave.pad(update) == cloakweave.pad(update, *default) != cloakweave.pad(update, "update")


def test_element_order_and_repetition_do_not_matter():
    assert cloakweave.pad(SELECT, "join", "orderby") == cloakweave.pad(SELECT, "orderby", "join", "join")


@pytest.mark.parametrize("name", ["Query", "order_by", "", "pad_join"])
def test_unknown_element_raises_value_error_naming_it(name):
    with pytest.raises(ValueError, match=f"unknown padding element {name!r}"):
        cloakweave.pad(SELECT, "query", name)


@pytest.mark.parametrize("bad", [1, None, b"query"])
def test_element_names_must_be_str(bad):
    with pytest.raises(TypeError, match=f"padding element names are str, not {type(bad).__name__}$"):
        cloakweave.pad(SELECT, bad)


class Name(str):
    pass


# Names are told apart by the object first, and the interned names of
# ELEMENTS are not the only objects that spell them.
@pytest.mark.parametrize("name", ["".join(["jo", "in"]), Name("join")])
def test_element_names_are_read_by_their_text(name):
    assert name is not sys.intern("join")
    assert cloakweave.pad(SELECT, "delete", name) == cloakweave.pad(SELECT, "delete", "join")


# Calls that pad's parameters refuse, whichever way in they take.
@pytest.mark.parametrize(
    ("args", "kwargs"),
    [((), {}), ((1,), {}), ((None, "join"), {}), ((), {"elements": "join"}), (("select 1",), {"x": 1})],
)
def test_refused_calls_raise_type_error(args, kwargs):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cloakweave.pad(*args, **kwargs)


def test_sql_as_str_bytes_or_bytearray_with_non_ascii_text():
    sql = "select 'é€😀' as x, \"naïve\" from t where y = 'ü'"
    expected = (
        "select 'é€😀' as x, \"naïve\" from t LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 "
        "/* cloakweave join */ where 1=1 /* cloakweave */ AND y = 'ü'"
    )
    for text in (sql, sql.encode(), bytearray(sql.encode())):
        assert cloakweave.pad(text, "join", "delete") == expected
    assert cloakweave.pad(sql=sql) == cloakweave.pad(sql)
    with pytest.raises(UnicodeDecodeError):
        cloakweave.pad(b"select '\xff'", "query")
    # A str of 1-, 2- or 4-byte characters is planned on a form of its own:
    # the places must be those found in its UTF-8 bytes.
    for character in ("é", "€", "😀"):
        text = f"select '{character}' as x from t where a = 1"
        assert cloakweave.pad(text) == cloakweave.pad(text.encode())
    # Nothing placed: the very same object comes back.
    unchanged = "values ('€')"
    assert cloakweave.pad(unchanged, "column") is unchanged


def test_statement_by_statement():
    padded = cloakweave.pad("select a from t; delete from u where b;", "join", "delete")
    assert padded == (
        "select a from t LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */;"
        " delete from u where 1=1 /* cloakweave */ AND b;"
    )


def run(*command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True)


def test_package_is_typed(tmp_path):
    assert (importlib.resources.files("cloakweave") / "py.typed").is_file()
    result = run(sys.executable, "-m", "mypy.stubtest", "cloakweave", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.startswith("Success: no issues found in 2 modules")


def test_docstring_signature_is_the_stubs():
    # stubtest sees no signature on a compiled function; the docstring's
    # first line is what help() and editors show.
    stub = ast.parse((importlib.resources.files("cloakweave") / "_structure.pyi").read_text())
    stubbed = next(node for node in stub.body if isinstance(node, ast.FunctionDef))
    line = cloakweave.pad.__doc__.split("\n", 1)[0]
    documented = ast.parse(f"def {line}: ...").body[0]
    assert [arg.arg for arg in documented.args.args] == [arg.arg for arg in stubbed.args.args]
    assert documented.args.vararg.arg == stubbed.args.vararg.arg == "elements"
    for documented_type, stubbed_type in [
        (documented.args.vararg.annotation, stubbed.args.vararg.annotation),
        (documented.returns, stubbed.returns),
    ]:
        assert ast.unparse(documented_type) == ast.unparse(stubbed_type)


def test_strict_typed_usage(tmp_path):
    result = run(
        sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"),
        str(TYPED_USAGE), cwd=tmp_path,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    result = run(sys.executable, str(TYPED_USAGE), cwd=tmp_path)
    assert result.returncode == 0, result.stderr
