"""cloakweave.pad on real databases: every statement of corpus/structure.sql
that an engine runs still runs there, padded with the default elements and
with each placed element alone, and gives the same rows, column names and
table contents.
"""

import pathlib
import re

import pytest

import engines
import structure_corpus

CASES = structure_corpus.load()
README = pathlib.Path(__file__).resolve().parents[1] / "README.md"


@pytest.fixture(scope="module")
def engine_by_name():
    with engines.PostgresServer() as server:
        opened = {engine.name: engine for engine in engines.open_engines(server)}
        try:
            yield opened
        finally:
            for engine in opened.values():
                engine.close()


@pytest.mark.parametrize("case", CASES, ids=[case.id for case in CASES])
def test_elements_are_placed_where_the_corpus_says(case):
    assert structure_corpus.placed(case.statement) == case.placed, (
        f"{structure_corpus.CORPUS.name}:{case.line}"
    )


# String literals, quoted identifiers and comments, kept as they are; the
# white space between everything else.
_KEPT = r"'(?:[^']|'')*'|\"[^\"]*\"|--[^\n]*(?:\n|$)|/\*.*?\*/"
_LAYOUT = re.compile(rf"({_KEPT})|\s+", re.DOTALL)


def relaid(sql):
    """`sql` with every white space run between tokens made a line feed and two tabs."""
    return _LAYOUT.sub(lambda m: m.group(1) or "\n\t\t", sql)


@pytest.mark.parametrize("case", CASES, ids=[case.id for case in CASES])
def test_placement_does_not_depend_on_case_or_layout(case):
    for variant in (case.statement.upper(), case.statement.lower(), relaid(case.statement)):
        assert structure_corpus.placed(variant) == case.placed, variant


@pytest.mark.parametrize("name", engines.ENGINES)
@pytest.mark.parametrize("case", CASES, ids=[case.id for case in CASES])
def test_padded_statement_gives_the_same_result(engine_by_name, name, case):
    outcomes = structure_corpus.measure(engine_by_name[name], case)
    if name in case.not_on:
        assert outcomes is None, "the engine runs the statement as written: take it off | not:"
        return
    assert outcomes is not None, f"{structure_corpus.CORPUS.name}:{case.line}: does not run as written"
    failed = [outcome for outcome in outcomes if outcome.kind != "same"]
    assert not failed, "\n".join(
        f"{outcome.elements or 'default'}: {outcome.kind} {outcome.message}\n{outcome.padded}"
        for outcome in failed
    )


def test_every_element_is_placed_five_times_or_more():
    placed = {element: sum(element in case.placed for case in CASES)
              for element in structure_corpus.cloakweave.ELEMENTS}
    assert min(placed.values()) >= 5, placed


def test_readme_table_is_the_corpus_table():
    if not README.exists():
        pytest.skip("README.md is not beside the tests (the suite runs on the installed wheel)")
    begin, end = "<!-- structure-table -->\n", "<!-- /structure-table -->"
    text = README.read_text()
    assert begin in text and end in text, "README.md has no structural padding table"
    table = text.split(begin, 1)[1].split(end, 1)[0]
    assert table == structure_corpus.table(structure_corpus.expected_results(CASES), CASES)
