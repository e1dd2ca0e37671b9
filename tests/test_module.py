"""The module's surface: docstrings, signatures, conversions, exports, loading."""

import glob
import importlib
import os
import shutil
import subprocess
import sys

import pytest

import _cloakweave as cw

PADDING = [
    "pad_query",
    "pad_column",
    "pad_aggregate",
    "pad_cte",
    "pad_join",
    "pad_orderby",
    "pad_subquery",
    "pad_insert",
    "pad_update",
    "pad_delete",
]
REGISTERED = [*PADDING, "truncated_laplace", "dp_resize"]

MODULE_DOC = (
    "\n"
    "        CloakWeave \u2014 SQL structural padding.\n"
    "\n"
    "        Wraps SQL statements with dummy clauses so an observer watching\n"
    "        query traffic cannot infer the true query shape from its syntax.\n"
    "        Each function targets a different AST node type.\n"
    "    "
)

# (first line, targets line, argument line, returns line) of each padding docstring
PADDING_DOCS = {
    "pad_query": (
        "Wrap the query with whitespace and SQL comment padding.",
        "Targets: outer query shell. No AST change \u2014 comments are stripped by the parser.",
        "sql (str): Input SQL string.",
        "str: SQL wrapped with padding comments.",
    ),
    "pad_column": (
        "Inject a dummy constant column into a SELECT * statement.",
        "Targets: AST targetList.",
        "sql (str): Input SQL string containing SELECT *.",
        "str: SQL with a dummy column appended to the SELECT list.",
    ),
    "pad_aggregate": (
        "Inject a dummy SUM(0) aggregate after an AVG() expression.",
        "Targets: AST targetList aggregate nodes.",
        "sql (str): Input SQL string containing AVG(...).",
        "str: SQL with a dummy aggregate appended.",
    ),
    "pad_cte": (
        "Prepend a dummy CTE to a WITH clause.",
        "Targets: AST withClause.",
        "sql (str): Input SQL string containing a WITH clause.",
        "str: SQL with a dummy CTE prepended.",
    ),
    "pad_join": (
        "Append a dummy LEFT JOIN subquery to the FROM clause.",
        "Targets: AST fromClause.",
        "sql (str): Input SQL string.",
        "str: SQL with a dummy LEFT JOIN appended.",
    ),
    "pad_orderby": (
        "Prepend a dummy ORDER BY 0 to an existing ORDER BY clause.",
        "Targets: AST sortClause.",
        "sql (str): Input SQL string containing ORDER BY.",
        "str: SQL with ORDER BY 0 prepended.",
    ),
    "pad_subquery": (
        "Inject a dummy column into an inner subquery SELECT list.",
        "Targets: nested AST SelectStmt targetList.",
        "sql (str): Input SQL string containing a subquery.",
        "str: SQL with a dummy column in the subquery.",
    ),
    "pad_insert": (
        "Inject a dummy column name into an INSERT statement's column list.",
        "Targets: AST InsertStmt targetList.",
        "sql (str): Input SQL INSERT string.",
        "str: INSERT with a dummy column appended.",
    ),
    "pad_update": (
        "Prepend a dummy assignment to an UPDATE SET clause.",
        "Targets: AST UpdateStmt targetList.",
        "sql (str): Input SQL UPDATE string.",
        "str: UPDATE with a dummy SET assignment prepended.",
    ),
    "pad_delete": (
        'Prepend "1=1 AND" to a DELETE WHERE clause.',
        "Targets: AST whereClause.",
        "sql (str): Input SQL DELETE string.",
        "str: DELETE with a dummy WHERE condition prepended.",
    ),
}


def docstring(*lines):
    """A docstring as stored: leading newline, lines as given, eight trailing spaces."""
    return "\n" + "".join(line + "\n" for line in lines) + " " * 8


def test_module_docstring():
    assert cw.__doc__ == MODULE_DOC
    assert len(cw.__doc__) == 253
    assert len(cw.__doc__.encode()) == 255


def test_registered_functions_in_order():
    names = [name for name in vars(cw) if not name.startswith("__")]
    assert names == REGISTERED
    assert all(callable(getattr(cw, name)) for name in names)


@pytest.mark.parametrize("name", PADDING)
def test_padding_docstring(name):
    first, targets, arg, returns = PADDING_DOCS[name]
    expected = docstring(
        " " * 8 + first,
        " " * 8 + targets,
        "",
        " " * 8 + "Args:",
        " " * 12 + arg,
        " " * 8 + "Returns:",
        " " * 12 + returns,
    )
    assert getattr(cw, name).__doc__ == f"{name}(sql: str) -> str\n\n{expected}\n"


FLOAT = "typing.SupportsFloat | typing.SupportsIndex"
INT = "typing.SupportsInt | typing.SupportsIndex"


def test_truncated_laplace_docstring():
    doc = cw.truncated_laplace.__doc__
    signature = (
        f"truncated_laplace(epsilon: {FLOAT}, delta: {FLOAT}, sensitivity: {FLOAT} = 1.0) -> int"
    )
    expected = docstring(
        " " * 8 + "Sample integer noise from the truncated Laplace mechanism of",
        " " * 8 + "private resizing, which shifts Laplace noise so that it falls below the sensitivity"
        " with probability about delta, then clamps and rounds it.",
        "",
        " " * 8 + "Returns a non-negative integer eta such that Pr[eta < sensitivity] <= delta,",
        " " * 8 + "drawn from a Laplace(scale=sensitivity/epsilon) centered at the shift eta_0",
        " " * 8 + "prescribed by the paper, then clamped to max(eta, 0).",
        "",
        " " * 8 + "Args:",
        " " * 12 + "epsilon     (float): Privacy budget for this release. Must be > 0.",
        " " * 12 + "delta       (float): Failure probability. Must be in (0, 1).",
        " " * 12 + "sensitivity (float): Query sensitivity Delta_c. Default 1.0 (counting query).",
        " " * 8 + "Returns:",
        " " * 12 + "int: Non-negative integer noise sample.",
    )
    assert doc == f"{signature}\n\n{expected}\n"


def test_dp_resize_docstring():
    doc = cw.dp_resize.__doc__
    signature = (
        f"dp_resize(sql: str, true_count: {INT}, epsilon: {FLOAT}, delta: {FLOAT},"
        f" sensitivity: {FLOAT} = 1.0) -> str"
    )
    expected = docstring(
        " " * 8 + "Rewrite a SQL query so its result size is bounded by a differentially-",
        " " * 8 + "private LIMIT, implementing the Resize step from private query processing,"
        " which bounds a result by its true size plus truncated Laplace noise,",
        " " * 8 + "at the SQL-text layer.",
        "",
        " " * 8 + "Computes c_tilde = true_count + truncated_laplace(epsilon, delta, sensitivity)",
        " " * 8 + "and appends `LIMIT c_tilde`. If the query already ends with a LIMIT, it is",
        " " * 8 + "replaced; trailing semicolons are preserved.",
        "",
        " " * 8 + "Args:",
        " " * 12 + "sql         (str):   Input SQL string.",
        " " * 12 + "true_count  (int):   True (non-private) result cardinality. Must be >= 0.",
        " " * 12 + "epsilon     (float): Privacy budget. Must be > 0.",
        " " * 12 + "delta       (float): Failure probability. Must be in (0, 1).",
        " " * 12 + "sensitivity (float): Sensitivity Delta_c of the cardinality query. Default 1.0.",
        " " * 8 + "Returns:",
        " " * 12 + "str: SQL string with a DP-noised LIMIT clause.",
    )
    assert doc == f"{signature}\n\n{expected}\n"
    assert doc.isascii()


@pytest.mark.parametrize(
    ("sql", "expected"),
    [
        (b"SELECT * FROM t", "SELECT *, /* cloakweave */ 1 as pad_col /* end */ FROM t"),
        (bytearray(b"SELECT * x"), "SELECT *, /* cloakweave */ 1 as pad_col /* end */ x"),
        (type("Sql", (str,), {})("SELECT *"), "SELECT *, /* cloakweave */ 1 as pad_col /* end */"),
        ("é SELECT *".encode(), "é SELECT *, /* cloakweave */ 1 as pad_col /* end */"),
        (b"a\x00b", "a\x00b"),
    ],
)
def test_text_conversions(sql, expected):
    result = cw.pad_column(sql)
    assert type(result) is str
    assert result == expected
    assert cw.pad_column(sql=sql) == expected


def test_invalid_utf8_bytes_fail_on_the_way_out():
    with pytest.raises(UnicodeDecodeError):
        cw.pad_query(b"SELECT \xff")


@pytest.mark.parametrize("bad", [None, "\udc80", 1, 1.5, memoryview(b"x"), ["SELECT *"]])
def test_refused_text(bad):
    with pytest.raises(TypeError, match=r"incompatible function arguments"):
        cw.pad_column(bad)


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [((), {}), (("a", "b"), {}), (("a",), {"sql": "b"}), ((), {"text": "a"})],
)
def test_argument_matching_errors(args, kwargs):
    with pytest.raises(TypeError):
        cw.pad_join(*args, **kwargs)


def exported_symbols(path, *flags):
    out = subprocess.run(
        ["nm", "-D", "--defined-only", *flags, path], check=True, capture_output=True, text=True
    ).stdout
    return [line.split(maxsplit=2)[2] for line in out.splitlines() if line.strip()]


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm from binutils")
def test_exported_symbols():
    raw = exported_symbols(cw.__file__)
    assert [name for name in raw if not name.startswith("_Z")] == ["PyInit__cloakweave"]
    demangled = set(exported_symbols(cw.__file__, "-C"))
    text = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"
    for name in PADDING:
        assert f"cloakweave_{name}({text} const&)" in demangled
    assert "cloakweave_truncated_laplace(double, double, double)" in demangled
    assert f"cloakweave_dp_resize({text} const&, long, double, double, double)" in demangled


def test_reimport_gives_the_same_module():
    functions = {name: getattr(cw, name) for name in REGISTERED}
    del sys.modules["_cloakweave"]
    try:
        again = importlib.import_module("_cloakweave")
    finally:
        sys.modules["_cloakweave"] = cw
    assert again is cw
    assert all(getattr(again, name) is function for name, function in functions.items())


def other_cpythons():
    """Interpreters of other CPython minor versions installed by pyenv."""
    roots = {os.environ.get("PYENV_ROOT", ""), os.path.expanduser("~/.pyenv")}
    found = {}
    for root in filter(None, roots):
        for python in glob.glob(os.path.join(root, "versions", "3.*", "bin", "python3")):
            version = os.path.basename(os.path.dirname(os.path.dirname(python)))
            minor = ".".join(version.split(".")[:2])
            if minor != "3.13" and version[len(minor) :].lstrip(".").isdigit():
                found.setdefault(minor, python)
    return sorted(found.values())


LOAD_UNDER_OTHER_VERSION = """
import importlib.machinery, importlib.util, os, sys
# Lazy binding lets the loader reach the module's entry point, which then makes
# its own version check; eager binding would fail earlier, on a symbol that
# only CPython 3.13 provides.
sys.setdlopenflags(os.RTLD_LAZY)
path = sys.argv[1]
loader = importlib.machinery.ExtensionFileLoader("_cloakweave", path)
module_spec = importlib.util.spec_from_file_location("_cloakweave", path, loader=loader)
try:
    importlib.util.module_from_spec(module_spec)
except ImportError as error:
    print(error)
    sys.exit(0)
sys.exit("loaded")
"""


@pytest.mark.parametrize("python", other_cpythons() or [None])
def test_refused_by_other_interpreter_versions(python):
    if python is None:
        pytest.skip("no CPython of another minor version installed with pyenv")
    result = subprocess.run(
        [python, "-c", LOAD_UNDER_OTHER_VERSION, cw.__file__],
        capture_output=True,
        text=True,
        check=True,
    )
    version = subprocess.run(
        [python, "-c", "import sys; print(sys.version)"], capture_output=True, text=True
    ).stdout.rstrip("\n")
    assert result.stdout == (
        "Python version mismatch: module was compiled for Python 3.13, but the interpreter"
        f" version is incompatible: {version}.\n"
    )
