"""Times cloakweave.pad against the literal functions and against sqlglot, in
one run, and prints the table of README.md ("Padding by structure").

Texts: benchmarks/analytical.sql, a 2 KB analytical query (lower case,
tab-indented, a CTE, a derived table, nested subqueries, GROUP BY, HAVING, a
window, ORDER BY and LIMIT), and two 64 MB statements made from it: a SELECT
over the UNION ALL of copies of it, and an INSERT of many VALUES rows.

Per-call times are the best of several samples of back-to-back calls, each
timed as the call expression itself (timeit of "pad(sql, *ELEMENTS)" and so
on), so that no wrapper function adds a call of its own; a throughput is the
statement's size over that time. With --timing, the C++
program benchmarks/structure_timing.cpp times the planner and writer without
the binding layer, and the scanner's bare pass over the same text.

    python benchmarks/structure.py [--timing build/bench/structure_timing] [--quick]
"""

import argparse
import gc
import json
import pathlib
import subprocess
import tempfile
import timeit

import cloakweave

try:
    import _cloakweave_floor as floor
except ImportError:
    floor = None

try:
    import sqlglot
    from sqlglot import exp
except ImportError:
    sqlglot = None

STATEMENT = (pathlib.Path(__file__).with_name("analytical.sql")).read_text()
BIG = 64 << 20
ALL_TEN = 0x3FF
DEFAULTS = ALL_TEN & ~(1 << 7 | 1 << 8)
LITERAL = [
    cloakweave.pad_query, cloakweave.pad_column, cloakweave.pad_aggregate, cloakweave.pad_cte,
    cloakweave.pad_join, cloakweave.pad_orderby, cloakweave.pad_subquery, cloakweave.pad_insert,
    cloakweave.pad_update, cloakweave.pad_delete,
]


def big_select():
    """SELECT ... FROM (UNION ALL of parenthesized copies of the statement) t WHERE ..."""
    branch = "(" + STATEMENT.rstrip().rstrip(";") + ")"
    copies = BIG // (len(branch) + 11) + 1
    return (
        "select\n\tt.r_name,\n\tsum(t.revenue) as revenue\nfrom\n\t(\n"
        + "\n\tunion all\n".join([branch] * copies)
        + "\n\t) t\nwhere\n\tt.order_count > 0\ngroup by\n\tt.r_name\norder by\n\trevenue desc;"
    )


def big_insert():
    """INSERT INTO lineitem (...) VALUES (...), ... of about 64 MB."""
    row = "\n\t({0}, {1}, 17.00, 21168.23, 0.04, 'N', 'O', date '1996-03-13', 'deliver in person')"
    head = (
        "insert into lineitem\n\t(l_orderkey, l_linenumber, l_quantity, l_extendedprice, "
        "l_discount, l_returnflag, l_linestatus, l_shipdate, l_shipinstruct)\nvalues"
    )
    rows = []
    size = len(head)
    key = 0
    while size < BIG:
        key += 1
        text = row.format(key, key % 7 + 1)
        rows.append(text)
        size += len(text) + 1
    return head + ",".join(rows) + ";"


def best_seconds(statement, number, repeat, names):
    """The best time per run of `statement` (a call as a user writes it),
    with `names` as its globals: no wrapper function adds its own call."""
    gc.collect()
    return min(timeit.repeat(statement, number=number, repeat=repeat, globals=names)) / number


def literal_chain(sql):
    for function in LITERAL:
        sql = function(sql)
    return sql


def sqlglot_pad(sql):
    """What a Python engineer would write with sqlglot: parse, add the dummy
    elements to the tree, render."""
    tree = sqlglot.parse_one(sql, read="postgres")
    tree.select("1 AS pad_col", "SUM(0) AS pad_agg", copy=False)
    derived = tree.find(exp.Subquery)
    if derived is not None and isinstance(derived.this, exp.Select):
        derived.this.select("0 AS pad_col", copy=False)
    tree.join("(SELECT 1 AS dummy) AS cw", join_type="left", on="1=1", copy=False)
    if tree.args.get("where") is not None:
        tree.where("1=1", copy=False)
    order = tree.args.get("order")
    if order is not None:
        order.set("expressions", [exp.Ordered(this=sqlglot.parse_one("0+0")), *order.expressions])
    tree.with_("dummy_cte", as_="SELECT 1 AS pad_col", copy=False)
    return "\n    -- cloakweave padding\n    " + tree.sql(dialect="postgres") + "\n    -- end padding\n"


def cpp_timing(program, sql, elements):
    with tempfile.NamedTemporaryFile("w", suffix=".sql", encoding="utf-8") as file:
        file.write(sql)
        file.flush()
        rounds = 20000 if len(sql) < 1 << 20 else 5
        out = subprocess.run([program, file.name, str(elements), str(rounds)],
                             check=True, capture_output=True, text=True).stdout
    result = json.loads(out)
    return result["pad_ns"] * 1e-9, result["scan_ns"] * 1e-9


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--timing", help="the structure_timing program (C++, no binding)")
    parser.add_argument("--quick", action="store_true", help="fewer samples")
    args = parser.parse_args()
    small_repeat, big_repeat = (5, 2) if args.quick else (25, 5)

    texts = {"2 KB statement": STATEMENT, "64 MB SELECT": big_select(), "64 MB INSERT": big_insert()}
    rows = {}  # row label -> {text label: seconds}

    def measure(label, text_label, statement, sql):
        small = len(sql) < 1 << 20
        number = 2000 if small else 1
        names = {"pad": cloakweave.pad, "ELEMENTS": cloakweave.ELEMENTS,
                 "literal_chain": literal_chain, "floor": floor, "sql": sql}
        rows.setdefault(label, {})[text_label] = best_seconds(
            statement, number, small_repeat if small else big_repeat, names
        )

    for text_label, sql in texts.items():
        measure("`pad(sql, *ELEMENTS)`: all ten", text_label, "pad(sql, *ELEMENTS)", sql)
        measure("`pad(sql, 'query', ..., 'delete')`: all ten, named in the call", text_label,
                "pad(sql, 'query', 'column', 'aggregate', 'cte', 'join', 'orderby', 'subquery', "
                "'insert', 'update', 'delete')", sql)
        measure("`pad(sql)`: the eight defaults", text_label, "pad(sql)", sql)
        measure("the ten literal functions, one after another", text_label, "literal_chain(sql)", sql)
        if floor is not None:
            measure("binding floor: one call that copies its text into a new str", text_label,
                    "floor.copy(sql)", sql)
        if args.timing:
            pad_s, scan_s = cpp_timing(args.timing, sql, ALL_TEN)
            rows.setdefault("C++, no binding: planner and writer, all ten", {})[text_label] = pad_s
            rows.setdefault("C++, no binding: the scanner's pass alone", {})[text_label] = scan_s
    if sqlglot is not None:
        label = "sqlglot: parse, transform, render"
        rows[label] = {"2 KB statement": best_seconds(
            "sqlglot_pad(sql)", 20, small_repeat, {"sqlglot_pad": sqlglot_pad, "sql": STATEMENT})}

    sizes = {label: len(sql.encode()) for label, sql in texts.items()}
    print("| | " + " | ".join(f"{label} ({size:,} B)" for label, size in sizes.items()) + " |")
    print("|---" * (len(texts) + 1) + "|")
    for label, times in rows.items():
        cells = []
        for text_label in texts:
            seconds = times.get(text_label)
            if seconds is None:
                cells.append("not run")
            elif sizes[text_label] < 1 << 20:
                cells.append(f"{seconds * 1e6:.2f} µs")
            else:
                cells.append(f"{seconds * 1e3:.0f} ms, {sizes[text_label] / seconds / 1e9:.2f} GB/s")
        print(f"| {label} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
