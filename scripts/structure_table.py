"""Runs the structural padding corpus (tests/corpus/structure.sql) on SQLite,
DuckDB and PostgreSQL and prints README.md's table: for each element and
engine, the statements that the engine runs in which pad placed the element,
and how many of those gave the same rows and table contents with it.

    python scripts/structure_table.py [--rows]

--rows also prints each padding's outcome. Outcomes other than the corpus's
promise (the same result everywhere the statement runs) are listed on
standard error, and the exit status is then 1. `bash scripts/structure.sh`
installs what this needs and runs it.
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))

import engines  # noqa: E402
import structure_corpus  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", action="store_true", help="print each padding's outcome")
    args = parser.parse_args()
    cases = structure_corpus.load()
    results = {}
    versions = {}
    with engines.PostgresServer() as server:
        for engine in engines.open_engines(server):
            try:
                versions[engine.name] = engine.version()
                for case in cases:
                    results[case.id, engine.name] = structure_corpus.measure(engine, case)
            finally:
                engine.close()

    failures = []
    for case in cases:
        for name in engines.ENGINES:
            outcomes = results[case.id, name]
            if (outcomes is None) != (name in case.not_on):
                failures.append(f"{case.id} on {name}: runs as written: {outcomes is not None}")
            for outcome in outcomes or ():
                if args.rows:
                    print(f"{case.id}\t{name}\t{','.join(outcome.elements) or 'default'}\t"
                          f"{outcome.kind} {outcome.message}")
                if outcome.kind != "same":
                    failures.append(f"{case.id} on {name}, {outcome.elements or 'default'}: "
                                    f"{outcome.kind} {outcome.message}\n    {outcome.padded!r}")
    print("Measured on " + ", ".join(
        f"{engines.ENGINE_NAMES[name]} {versions[name]}" for name in engines.ENGINES
    ) + ": placed / same.\n")
    sys.stdout.write(structure_corpus.table(results, cases))
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
