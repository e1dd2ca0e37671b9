"""Padded statements on real databases: SQLite, DuckDB and PostgreSQL.

Every statement of the corpus (tests/corpus/statements.tsv) runs on each
engine as written and as rewritten by its function, each in a transaction that
is rolled back, and what the rewritten statement does (the same result rows and
table contents, other ones, or the engine's error) must be what the corpus
expects for that engine, so that any change of behaviour shows.
"""

import pathlib

import pytest

import engines

CASES = engines.load_corpus()
README = pathlib.Path(__file__).resolve().parents[1] / "README.md"


@pytest.fixture(scope="session")
def postgres_server():
    with engines.PostgresServer() as server:
        yield server


@pytest.fixture(scope="session")
def sqlite_engine():
    engine = engines.SQLite()
    yield engine
    engine.close()


@pytest.fixture(scope="session")
def duckdb_engine():
    engine = engines.DuckDB()
    yield engine
    engine.close()


@pytest.fixture(scope="session")
def postgres_engine(postgres_server):
    engine = engines.PostgreSQL(postgres_server)
    yield engine
    engine.close()


@pytest.fixture(params=engines.ENGINES)
def engine(request):
    return request.getfixturevalue(f"{request.param}_engine")


@pytest.mark.parametrize("case", CASES, ids=[case.id for case in CASES])
def test_corpus_statement(engine, case):
    measured = engine.measure(case)
    expected = case.expected[engine.name]
    assert expected.admits(measured), (
        f"{engines.STATEMENTS.name}:{case.line}: expected {expected}, measured {measured}\n"
        f"as written: {case.statement!r}\nrewritten:  {measured.rewritten!r}"
    )


@pytest.mark.parametrize(
    ("statement", "rewritten", "kind"),
    [
        # Only the padding's own columns are left out.
        ("SELECT id, total FROM orders", "SELECT id, 1 AS pad_col, total, 2 AS dummy FROM orders", "same"),
        ("SELECT id, total FROM orders", "SELECT id, total, 0 AS extra FROM orders", "differs"),
        ("SELECT id FROM orders WHERE id < 5", "SELECT id FROM orders WHERE id < 4", "differs"),
        # Order counts where the statement sets one, not in a window or a subquery.
        ("SELECT id FROM orders", "SELECT id FROM orders ORDER BY total DESC", "same"),
        ("SELECT id FROM orders ORDER BY total", "SELECT id FROM orders ORDER BY total DESC", "differs"),
        (
            "SELECT id, RANK() OVER (ORDER BY total) AS r FROM (SELECT * FROM orders ORDER BY id) o",
            "SELECT id, RANK() OVER (ORDER BY total) AS r FROM orders ORDER BY id DESC",
            "same",
        ),
        # Table contents count, and the count of affected rows.
        ("DELETE FROM orders WHERE id = 1", "DELETE FROM orders WHERE id = 2", "differs"),
        ("UPDATE orders SET note = 'x' WHERE id = 1", "UPDATE orders SET note = 'y' WHERE id = 1", "differs"),
        ("UPDATE orders SET pad_col = 0 WHERE id < 3", "UPDATE orders SET pad_col = 0 WHERE id < 4", "differs"),
        ("DELETE FROM orders WHERE id = 1", "DELETE FROM orders WHERE id + 0 = 1", "same"),
        ("SELECT id FROM orders", "SELECT id FROM no_such_table", "error"),
    ],
)
def test_comparison(engine, statement, rewritten, kind):
    before = engine.run("SELECT 1").tables
    assert engine.compare(statement, lambda _: rewritten).kind == kind
    assert engine.run("SELECT 1").tables == before  # rolled back


def test_rewriter_gets_the_row_count(engine):
    counts = []

    def rewriter(count):
        counts.append(count)
        return "SELECT 1"

    engine.compare("SELECT id FROM orders WHERE total > 100", rewriter)
    assert counts == [3]


def test_readme_table_is_the_corpus_table():
    if not README.exists():
        pytest.skip("README.md is not beside the tests (the suite runs on the installed wheel)")
    begin, end = "<!-- compat-table -->\n", "<!-- /compat-table -->"
    text = README.read_text()
    assert begin in text and end in text, "README.md has no compatibility table"
    table = text.split(begin, 1)[1].split(end, 1)[0]
    assert table == engines.compat_table(engines.expected_outcomes(CASES))
