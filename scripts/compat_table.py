"""Runs the statement corpus on SQLite, DuckDB and PostgreSQL, as written and as
rewritten, and prints the compatibility table in Markdown: for each function
and engine, how many statements give the same result (same), another result
(differs) or an error (error) once rewritten.

    python scripts/compat_table.py             measure and print the table
    python scripts/compat_table.py --rows      also print each statement's outcome
    python scripts/compat_table.py --expected  the table of the corpus's expected
                                               outcomes, without running anything

Rows whose measured outcome is not the one the corpus expects are listed on
standard error, and the exit status is then 1. `bash scripts/compat.sh`
installs what this needs and runs it.
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))

import engines  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", action="store_true", help="print each statement's outcome too")
    parser.add_argument("--expected", action="store_true",
                        help="print the table of expected outcomes; run nothing")
    args = parser.parse_args()
    cases = engines.load_corpus()

    if args.expected:
        sys.stdout.write(engines.compat_table(engines.expected_outcomes(cases)))
        return 0

    outcomes = {}
    mismatches = []
    versions = {}
    with engines.PostgresServer() as server:
        for engine in engines.open_engines(server):
            try:
                versions[engine.name] = engine.version()
                for case in cases:
                    measured = engine.measure(case)
                    outcomes[case.id, engine.name] = measured.kind
                    if args.rows:
                        print(f"{case.id}\t{engine.name}\t{measured}")
                    if not case.expected[engine.name].admits(measured):
                        mismatches.append((case, engine.name, measured))
            finally:
                engine.close()

    if args.rows:
        print()
    print("Measured on " + ", ".join(
        f"{engines.ENGINE_NAMES[name]} {versions[name]}" for name in engines.ENGINES
    ) + ": same / differs / error.\n")
    sys.stdout.write(engines.compat_table(outcomes))
    for case, name, measured in mismatches:
        print(f"{engines.STATEMENTS.name}:{case.line}: {case.id} on {name}: expected "
              f"{case.expected[name]}, measured {measured}\n    {measured.rewritten!r}",
              file=sys.stderr)
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
