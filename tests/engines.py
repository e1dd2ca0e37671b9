"""Three real SQL engines, and the corpus of statements that runs on them.

SQLite comes through Python's sqlite3, DuckDB from its Python package, and
PostgreSQL is a server of its own (Debian's postgresql package) that
`PostgresServer` starts in a temporary directory, listening only on a Unix
socket there, and stops by its process id. Each engine holds the schema and
data of corpus/schema.sql.

The corpus, corpus/statements.tsv, holds ordinary statements, one a line, with
the outcome expected on each engine when the statement is rewritten by its
function: `same` (the rewritten statement runs and gives the same result rows
and table contents), `differs`, `error: <part of the engine's message>`, or
`n/a` (the engine does not accept the statement as written, so there is
nothing to compare).

Used by tests/test_engines.py and scripts/compat_table.py.
"""

from __future__ import annotations

import collections
import csv
import dataclasses
import glob
import os
import pathlib
import pwd
import re
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
from collections.abc import Callable, Iterator, Sequence
from typing import Any

import duckdb
import psycopg

import _cloakweave as cw

CORPUS = pathlib.Path(__file__).with_name("corpus")
SCHEMA = CORPUS / "schema.sql"
STATEMENTS = CORPUS / "statements.tsv"

FUNCTIONS = (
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
    "dp_resize",
)
ENGINES = ("sqlite", "duckdb", "postgres")
ENGINE_NAMES = {"sqlite": "SQLite", "duckdb": "DuckDB", "postgres": "PostgreSQL"}
KINDS = ("same", "differs", "error", "n/a")

# Result columns that only the padding adds (or that the padding column fills
# in a table that has one); they are left out of the comparison.
PADDING_COLUMNS = frozenset({"pad_col", "pad_agg", "dummy"})
# With so large an epsilon the noise is 0 on every draw, so dp_resize makes
# the statement's true row count its final LIMIT and the rows stay the same.
NO_NOISE = 1000.0
DELTA = 1e-5

TABLES = tuple(re.findall(r"^CREATE TABLE (\w+)", SCHEMA.read_text(), re.MULTILINE))


# The corpus ------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Expected:
    kind: str
    fragment: str = ""  # for an error: part of the engine's message

    @classmethod
    def parse(cls, cell: str) -> Expected:
        kind, _, fragment = cell.partition(":")
        kind, fragment = kind.strip(), fragment.strip()
        if kind not in KINDS or bool(fragment) != (kind == "error"):
            raise ValueError(f"not an expected outcome: {cell!r}")
        return cls(kind, fragment)

    def admits(self, measured: Measured) -> bool:
        return measured.kind == self.kind and self.fragment.lower() in measured.message.lower()

    def __str__(self) -> str:
        return f"{self.kind}: {self.fragment}" if self.fragment else self.kind


@dataclasses.dataclass(frozen=True)
class Case:
    function: str
    number: int  # 1, 2, ... within its function
    line: int  # in the corpus file
    statement: str
    expected: dict[str, Expected]

    @property
    def id(self) -> str:
        return f"{self.function}-{self.number:02d}"


def unescape(text: str) -> str:
    r"""The statement column writes a line feed as \n, a tab as \t and a backslash as \\."""
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t", "\\": "\\"}[m.group(1)], text)


def load_corpus(path: pathlib.Path = STATEMENTS) -> list[Case]:
    cases: list[Case] = []
    numbers: collections.Counter[str] = collections.Counter()
    header: list[str] | None = None
    with path.open(newline="", encoding="utf-8") as file:
        for line, row in enumerate(csv.reader(file, delimiter="\t", quoting=csv.QUOTE_NONE), 1):
            if not row or row[0].startswith("#"):
                continue
            if header is None:
                header = row
                if header != ["function", *ENGINES, "statement"]:
                    raise ValueError(f"{path}:{line}: unexpected header {header}")
                continue
            if len(row) != len(header):
                raise ValueError(f"{path}:{line}: {len(row)} cells, {len(header)} expected")
            function, *cells, statement = row
            if function not in FUNCTIONS:
                raise ValueError(f"{path}:{line}: unknown function {function!r}")
            numbers[function] += 1
            expected = {engine: Expected.parse(cell) for engine, cell in zip(ENGINES, cells)}
            cases.append(Case(function, numbers[function], line, unescape(statement), expected))
    return cases


# Statements and their results ------------------------------------------------

_LEXEME = re.compile(
    r"'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|--[^\n]*|/\*.*?\*/|[()]|\bORDER\s+BY\b",
    re.IGNORECASE | re.DOTALL,
)


def has_top_level_order_by(sql: str) -> bool:
    """Whether the statement sorts its result: ORDER BY outside parentheses,
    string literals, quoted identifiers and comments."""
    depth = 0
    for match in _LEXEME.finditer(sql):
        lexeme = match.group()
        if lexeme == "(":
            depth += 1
        elif lexeme == ")":
            depth -= 1
        elif depth == 0 and lexeme[0] in "oO":
            return True
    return False


def rewrite(function: str, sql: str, true_count: int) -> str:
    if function == "dp_resize":
        return cw.dp_resize(sql, true_count, NO_NOISE, DELTA)
    padded: str = getattr(cw, function)(sql)
    return padded


def _sort_key(row: tuple[Any, ...]) -> str:
    return repr(row)


@dataclasses.dataclass(frozen=True)
class Run:
    """What a statement returned and what the tables held right after it."""

    columns: tuple[str, ...]
    rows: list[tuple[Any, ...]]
    tables: dict[str, list[tuple[Any, ...]]]

    def _kept(self) -> list[int]:
        return [i for i, name in enumerate(self.columns) if name.lower() not in PADDING_COLUMNS]

    def result(self, ordered: bool) -> list[tuple[Any, ...]]:
        keep = self._kept()
        rows = [tuple(row[i] for i in keep) for row in self.rows]
        return rows if ordered else sorted(rows, key=_sort_key)

    def names(self) -> list[str]:
        """The result's column names, without the padding's."""
        return [self.columns[i] for i in self._kept()]


@dataclasses.dataclass(frozen=True)
class Measured:
    kind: str  # one of KINDS
    message: str = ""  # the engine's error message, for error and n/a
    rewritten: str | None = None

    def __str__(self) -> str:
        return f"{self.kind}: {self.message}" if self.message else self.kind


# Engines ----------------------------------------------------------------------


class Engine:
    """One connection, holding the corpus schema and data."""

    name: str
    errors: tuple[type[Exception], ...]

    def version(self) -> str:
        raise NotImplementedError

    def begin(self) -> None:
        raise NotImplementedError

    def rollback(self) -> None:
        raise NotImplementedError

    def execute(self, sql: str) -> tuple[tuple[str, ...], list[tuple[Any, ...]]]:
        """Runs one statement: its result columns and rows, or, for a
        statement that returns none, its count of affected rows."""
        raise NotImplementedError

    def close(self) -> None:
        raise NotImplementedError

    def run(self, sql: str) -> Run:
        """Runs the statement in a transaction that is rolled back, so that it
        leaves no trace; raises one of `errors` if the engine rejects it."""
        self.begin()
        try:
            columns, rows = self.execute(sql)
            tables = {
                table: sorted(self.execute(f"SELECT * FROM {table}")[1], key=_sort_key)
                for table in TABLES
            }
        finally:
            self.rollback()
        return Run(columns, rows, tables)

    def measure(self, case: Case) -> Measured:
        """Runs the corpus statement as written and as rewritten by its function."""
        return self.compare(
            case.statement, lambda true_count: rewrite(case.function, case.statement, true_count)
        )

    def compare(self, statement: str, rewriter: Callable[[int], str]) -> Measured:
        """Runs the statement, then the text that `rewriter` makes of it given
        the statement's count of result rows, and compares the two: the result
        rows, in order where the statement sets one, without the padding's own
        columns; and the contents of every table right after the statement."""
        try:
            original = self.run(statement)
        except self.errors as error:
            return Measured("n/a", message_of(error))
        rewritten = rewriter(len(original.rows))
        try:
            padded = self.run(rewritten)
        except self.errors as error:
            return Measured("error", message_of(error), rewritten)
        ordered = has_top_level_order_by(statement)
        same = original.result(ordered) == padded.result(ordered) and original.tables == padded.tables
        return Measured("same" if same else "differs", "", rewritten)


def message_of(error: Exception) -> str:
    """The first line of the engine's message, which names the fault."""
    lines = str(error).strip().splitlines()
    return lines[0] if lines else type(error).__name__


def _affected(cursor: Any) -> tuple[tuple[str, ...], list[tuple[Any, ...]]]:
    if cursor.description is None:
        return ("affected rows",), [(cursor.rowcount,)]
    return tuple(column[0] for column in cursor.description), list(map(tuple, cursor.fetchall()))


class SQLite(Engine):
    name = "sqlite"
    errors = (sqlite3.Error,)

    def __init__(self) -> None:
        # No implicit transactions: begin() and rollback() say when.
        self.connection = sqlite3.connect(":memory:", isolation_level=None)
        self.connection.executescript(SCHEMA.read_text())

    def version(self) -> str:
        return sqlite3.sqlite_version

    def begin(self) -> None:
        self.connection.execute("BEGIN")

    def rollback(self) -> None:
        if self.connection.in_transaction:
            self.connection.execute("ROLLBACK")

    def execute(self, sql: str) -> tuple[tuple[str, ...], list[tuple[Any, ...]]]:
        cursor = self.connection.execute(sql)
        if cursor.description is None:
            # SQLite's own count of the rows that the INSERT, UPDATE or DELETE
            # changed: sqlite3's cursor.rowcount tells such a statement by its
            # first keyword and gives -1 for one that starts with WITH.
            return ("affected rows",), self.connection.execute("SELECT changes()").fetchall()
        return _affected(cursor)

    def close(self) -> None:
        self.connection.close()


class DuckDB(Engine):
    name = "duckdb"
    errors = (duckdb.Error,)

    def __init__(self) -> None:
        self.connection = duckdb.connect(":memory:")
        self.connection.execute(SCHEMA.read_text())

    def version(self) -> str:
        return duckdb.__version__

    def begin(self) -> None:
        self.connection.execute("BEGIN TRANSACTION")

    def rollback(self) -> None:
        try:
            self.connection.execute("ROLLBACK")
        except duckdb.TransactionException:
            pass  # no transaction left to roll back

    def execute(self, sql: str) -> tuple[tuple[str, ...], list[tuple[Any, ...]]]:
        # Statements without a result of their own return their count of
        # affected rows as a one-column result.
        result = self.connection.execute(sql)
        assert result.description is not None
        return tuple(column[0] for column in result.description), result.fetchall()

    def close(self) -> None:
        self.connection.close()


class PostgreSQL(Engine):
    name = "postgres"
    errors = (psycopg.Error,)

    def __init__(self, server: PostgresServer) -> None:
        self.connection = server.connect()
        with self.connection.transaction():
            self.connection.execute(SCHEMA.read_text())

    def version(self) -> str:
        row = self.connection.execute("SHOW server_version").fetchone()
        assert row is not None
        return str(row[0]).split()[0]

    def begin(self) -> None:
        pass  # the connection opens a transaction with the first statement

    def rollback(self) -> None:
        self.connection.rollback()

    def execute(self, sql: str) -> tuple[tuple[str, ...], list[tuple[Any, ...]]]:
        return _affected(self.connection.execute(sql))

    def close(self) -> None:
        self.connection.close()


# The PostgreSQL server ---------------------------------------------------------


def postgres_bindir() -> pathlib.Path:
    """The newest PostgreSQL server installed the Debian way."""
    found = sorted(
        glob.glob("/usr/lib/postgresql/*/bin/postgres"),
        key=lambda path: [int(part) if part.isdigit() else 0 for part in path.split("/")[4].split(".")],
    )
    if not found:
        raise RuntimeError(
            "no PostgreSQL server under /usr/lib/postgresql/*/bin: "
            "install Debian's postgresql package (bash scripts/system-deps.sh test)"
        )
    return pathlib.Path(found[-1]).parent


class PostgresServer:
    """A throw-away PostgreSQL server: initdb in a new temporary directory,
    a postmaster that listens only on a Unix socket in that directory, stopped
    by its process id. As root, the server runs as the unprivileged postgres
    user, since PostgreSQL refuses to run as root."""

    PORT = 5432  # names the socket file only: nothing listens on a network port

    def __init__(self, startup_seconds: float = 60.0) -> None:
        self.startup_seconds = startup_seconds
        self.bindir = postgres_bindir()
        self.directory: pathlib.Path | None = None
        self.process: subprocess.Popen[bytes] | None = None

    def __enter__(self) -> PostgresServer:
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.stop()

    def _as_server_user(self) -> dict[str, Any]:
        if os.geteuid() != 0:
            return {}
        user = pwd.getpwnam("postgres")
        return {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}

    def start(self) -> None:
        self.directory = pathlib.Path(tempfile.mkdtemp(prefix="cloakweave-pg-"))
        as_user = self._as_server_user()
        if as_user:
            os.chown(self.directory, as_user["user"], as_user["group"])
        data = self.directory / "data"
        # A clean environment: no preloaded libraries (the sanitized test run
        # preloads its runtime into the interpreter), the C locale.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
        initdb = subprocess.run(
            [
                str(self.bindir / "initdb"), "-D", str(data), "-U", "postgres", "--auth=trust",
                "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions",
            ],
            cwd=self.directory, env=env, capture_output=True, text=True, **as_user,
        )
        if initdb.returncode != 0:
            raise RuntimeError(f"initdb failed ({initdb.returncode}):\n{initdb.stdout}{initdb.stderr}")
        self.log = self.directory / "server.log"
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                [
                    str(self.bindir / "postgres"), "-D", str(data), "-p", str(self.PORT),
                    "-k", str(self.directory), "-c", "listen_addresses=",
                    # A test server: nothing needs to survive a crash.
                    "-c", "fsync=off", "-c", "full_page_writes=off", "-c", "synchronous_commit=off",
                ],
                cwd=self.directory, env=env, stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, **as_user,
            )
        deadline = time.monotonic() + self.startup_seconds
        while True:
            if self.process.poll() is not None:
                raise RuntimeError(
                    f"postgres exited with {self.process.returncode}:\n{self.log.read_text()}"
                )
            try:
                self.connect().close()
                return
            except psycopg.OperationalError:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"postgres not ready after {self.startup_seconds} s:\n"
                                       f"{self.log.read_text()}") from None
                time.sleep(0.1)

    def connect(self) -> psycopg.Connection[Any]:
        assert self.directory is not None
        return psycopg.connect(
            host=str(self.directory), port=self.PORT, user="postgres", dbname="postgres",
            connect_timeout=10,
        )

    def stop(self) -> None:
        """Fast shutdown (SIGINT: sessions are ended, their transactions rolled
        back), then immediate shutdown (SIGQUIT), then SIGKILL, each sent to
        the server's process id when the one before has not ended it in time."""
        process, self.process = self.process, None
        if process is not None:
            for sig, seconds in ((signal.SIGINT, 30), (signal.SIGQUIT, 10), (signal.SIGKILL, None)):
                if process.poll() is not None:
                    break
                process.send_signal(sig)
                try:
                    process.wait(seconds)
                except subprocess.TimeoutExpired:
                    continue
        directory, self.directory = self.directory, None
        if directory is not None:
            shutil.rmtree(directory, ignore_errors=True)


# The compatibility table -------------------------------------------------------


def compat_table(outcomes: dict[tuple[str, str], str]) -> str:
    """The Markdown table of counts: `outcomes` maps (case id, engine) to a kind."""
    counts: dict[tuple[str, str], collections.Counter[str]] = collections.defaultdict(
        collections.Counter
    )
    for (case_id, engine), kind in outcomes.items():
        counts[case_id.rsplit("-", 1)[0], engine][kind] += 1
    header = "| function | " + " | ".join(ENGINE_NAMES[e] for e in ENGINES) + " |"
    lines = [header, "|---" * (len(ENGINES) + 1) + "|"]
    totals = {engine: collections.Counter[str]() for engine in ENGINES}
    for function in FUNCTIONS:
        cells = []
        for engine in ENGINES:
            count = counts[function, engine]
            totals[engine].update(count)
            cells.append(_cell(count))
        lines.append(f"| `{function}` | " + " | ".join(cells) + " |")
    lines.append("| all | " + " | ".join(_cell(totals[e]) for e in ENGINES) + " |")
    return "\n".join(lines) + "\n"


def _cell(count: collections.Counter[str]) -> str:
    cell = f"{count['same']} / {count['differs']} / {count['error']}"
    return cell + (f" ({count['n/a']} n/a)" if count["n/a"] else "")


def expected_outcomes(cases: Sequence[Case]) -> dict[tuple[str, str], str]:
    return {(case.id, engine): case.expected[engine].kind for case in cases for engine in ENGINES}


def open_engines(server: PostgresServer) -> Iterator[Engine]:
    yield SQLite()
    yield DuckDB()
    yield PostgreSQL(server)
