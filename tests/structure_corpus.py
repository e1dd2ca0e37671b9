"""Structural padding on real engines: the corpus corpus/structure.sql, the
paddings each statement is run with, and the table of how many elements were
placed and kept the statement's result.

A statement passes on an engine when every padding of it runs there and
gives the same result rows and column names (without the dummy columns, rows
in order where the statement sets one) and table contents as the statement
as written. The paddings: the default elements, and each element that the
corpus says is placed, alone; for INSERT and UPDATE also all ten together.

Used by tests/test_structure_engines.py and scripts/structure_table.py.
"""

from __future__ import annotations

import collections
import dataclasses
import pathlib
from collections.abc import Iterable, Iterator

import cloakweave
import engines

CORPUS = pathlib.Path(__file__).with_name("corpus") / "structure.sql"
MARK = "-- @ "


@dataclasses.dataclass(frozen=True)
class Case:
    number: int
    line: int  # of its "-- @" line in the corpus
    statement: str
    placed: frozenset[str]  # the elements that pad places in it
    not_on: frozenset[str]  # engines that do not accept it as written

    @property
    def id(self) -> str:
        return f"structure-{self.number:02d}"

    def paddings(self) -> Iterator[tuple[str, ...]]:
        """The element lists that the statement is padded with: () for the defaults."""
        yield ()
        for element in cloakweave.ELEMENTS:
            if element in self.placed:
                yield (element,)
        if self.placed & {"insert", "update"}:
            yield cloakweave.ELEMENTS


def load(path: pathlib.Path = CORPUS) -> list[Case]:
    cases: list[Case] = []
    header: tuple[int, str] | None = None
    lines: list[str] = []

    def close() -> None:
        if header is None:
            return
        line, expectation = header
        names, _, engines_part = expectation.partition("| not:")
        placed = frozenset(names.split())
        not_on = frozenset(name.strip() for name in engines_part.split(",") if name.strip())
        unknown = (placed - set(cloakweave.ELEMENTS)) | (not_on - set(engines.ENGINES))
        statement = "\n".join(lines).strip()
        if unknown or not statement:
            raise ValueError(f"{path}:{line}: unknown names {sorted(unknown)} or no statement")
        cases.append(Case(len(cases) + 1, line, statement, placed, not_on))

    for number, text in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if text.startswith(MARK):
            close()
            header, lines = (number, text[len(MARK):]), []
        elif header is not None:
            lines.append(text)
    close()
    return cases


def placed(statement: str) -> frozenset[str]:
    """The elements that pad places in `statement`, each asked for alone."""
    return frozenset(e for e in cloakweave.ELEMENTS if cloakweave.pad(statement, e) != statement)


@dataclasses.dataclass(frozen=True)
class Outcome:
    elements: tuple[str, ...]
    kind: str  # same, differs or error
    message: str = ""
    padded: str = ""


def measure(engine: engines.Engine, case: Case) -> list[Outcome] | None:
    """Each padding's outcome on `engine`; None when the engine does not
    accept the statement as written."""
    try:
        original = engine.run(case.statement)
    except engine.errors:
        return None
    ordered = engines.has_top_level_order_by(case.statement)
    outcomes = []
    for elements in case.paddings():
        padded = cloakweave.pad(case.statement, *elements)
        try:
            run = engine.run(padded)
        except engine.errors as error:
            outcomes.append(Outcome(elements, "error", engines.message_of(error), padded))
            continue
        same = (original.result(ordered) == run.result(ordered)
                and original.names() == run.names() and original.tables == run.tables)
        outcomes.append(Outcome(elements, "same" if same else "differs", "", padded))
    return outcomes


def table(results: dict[tuple[str, str], list[Outcome] | None], cases: Iterable[Case]) -> str:
    """The Markdown table: for each element and engine, the corpus statements
    that the engine runs in which the element was placed, and how many of
    those kept their result with the element alone; then the same for the
    default elements together. `results` maps (case id, engine) to measure()'s
    value."""
    placed: dict[tuple[str, str], int] = collections.Counter()
    same: dict[tuple[str, str], int] = collections.Counter()
    for case in cases:
        for engine in engines.ENGINES:
            outcomes = results[case.id, engine]
            for outcome in outcomes or ():
                label = outcome.elements[0] if len(outcome.elements) == 1 else (
                    "default" if not outcome.elements else "all ten")
                placed[label, engine] += 1
                same[label, engine] += outcome.kind == "same"
    header = "| element | " + " | ".join(engines.ENGINE_NAMES[e] for e in engines.ENGINES) + " |"
    lines = [header, "|---" * (len(engines.ENGINES) + 1) + "|"]
    for label in (*cloakweave.ELEMENTS, "default", "all ten"):
        name = f"`{label}`" if label in cloakweave.ELEMENTS else f"{label} (statements)"
        cells = [f"{placed[label, e]} / {same[label, e]}" for e in engines.ENGINES]
        lines.append(f"| {name} | " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def expected_results(cases: Iterable[Case]) -> dict[tuple[str, str], list[Outcome] | None]:
    """What the corpus promises: every padding runs the same wherever the
    statement runs."""
    return {
        (case.id, engine): None if engine in case.not_on
        else [Outcome(elements, "same") for elements in case.paddings()]
        for case in cases
        for engine in engines.ENGINES
    }
