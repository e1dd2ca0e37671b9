"""Per-call times of the _cloakweave functions against plain Python.

Each function is timed, case by case (its target absent, or near the end of
the text where the search reads all of it), on SQL-like text and on text of
one repeated byte, against the pure-Python code a user would otherwise write
(pure_python.py: str.replace(target, replacement, 1), concatenation, a
re-based LIMIT rewrite) and, when the benchmark-only module _cloakweave_floor
is importable, against one memcpy of the text into a new str: the physical
floor of a call that returns a new text of that size.

The calls of a case are timed in turn, in samples of a fixed number of calls,
many rounds over, so that drift of the machine's speed touches them alike.
Times are medians of the samples; "speed-up" is the median, over rounds, of
the Python code's time over the function's (above 1: the module is faster);
"/ memcpy" the median of the function's time over the floor's. "faults" are
the page faults of one call (minor faults of the process, per call).

    python benchmarks/run.py [--functions dp_resize,pad_column] [--sizes 100B,1MB]
"""

import argparse
import gc
import platform
import resource
import statistics
import sys
import time

import _cloakweave as cw
import pure_python

try:
    import _cloakweave_floor as floor
except ImportError:
    floor = None

SIZES = {"100B": 100, "1KB": 1 << 10, "10KB": 10 << 10, "1MB": 1 << 20, "64MB": 64 << 20}
PADDING_TARGETS = {name: target for name, (target, _) in pure_python.PADDING_EDITS.items()}
FUNCTIONS = [
    "pad_query", "pad_column", "pad_aggregate", "pad_cte", "pad_join", "pad_orderby",
    "pad_subquery", "pad_insert", "pad_update", "pad_delete", "truncated_laplace", "dp_resize",
]
# Words that hold none of the padding targets and no line break.
FILLER = (
    "SELECT o.id, c.name, SUM(o.total) AS spent FROM orders o JOIN customers c ON "
    "c.id = o.customer_id AND o.created_at > '2024-01-01' GROUP BY o.id, c.name "
    "HAVING COUNT(o.id) > 2 UNION ALL "
)
TEXTS = {
    "sql": lambda size: (FILLER * (size // len(FILLER) + 1))[:size],
    "repeated": lambda size: "x" * size,  # a byte that starts and ends no target
}
RESIZE_ARGS = (42, 0.5, 1e-5, 1.0)


class Case:
    """One row of the table: a function on one text, and the Python code it is compared with."""

    def __init__(self, function, case, reference, text_kind, size_label, text, native, python):
        self.function, self.case, self.reference = function, case, reference
        self.text_kind, self.size_label, self.text = text_kind, size_label, text
        self.native, self.python = native, python


def text_of(kind, size, tail):
    return TEXTS[kind](max(size - len(tail), 0)) + tail


def cases(function, sizes, text_kinds):
    if function == "truncated_laplace":
        yield Case(function, "", "Python", "-", "-", None,
                   lambda: cw.truncated_laplace(0.5, 1e-5, 1.0),
                   lambda: pure_python.truncated_laplace(0.5, 1e-5, 1.0))
        return
    # (case, tail of the text, what the function is compared with, that call on a text);
    # every call is a closure over its text, made alike for both sides.
    if function == "dp_resize":
        count, epsilon, delta, sensitivity = RESIZE_ARGS
        native = lambda t: lambda: cw.dp_resize(t, count, epsilon, delta, sensitivity)
        rewrite = lambda t: lambda: pure_python.dp_resize(t, count, epsilon, delta, sensitivity)
        variants = [
            ("no LIMIT", "", "re rewrite", rewrite),
            ("no LIMIT", "", "concatenation", lambda t: lambda: pure_python.append_limit(t, count)),
            ("final LIMIT", " LIMIT 10;", "re rewrite", rewrite),
        ]
    else:
        pad, python = getattr(cw, function), pure_python.PADDING[function]
        native = lambda t: lambda: pad(t)
        equivalent = lambda t: lambda: python(t)
        if function in PADDING_TARGETS:
            tail = " " + PADDING_TARGETS[function]
            variants = [("absent", "", "str.replace", equivalent),
                        ("at end", tail, "str.replace", equivalent)]
        else:
            variants = [("", "", "concatenation", equivalent)]
    for case, tail, reference, python_call in variants:
        for text_kind in text_kinds:
            for size_label in sizes:
                text = text_of(text_kind, SIZES[size_label], tail)
                yield Case(function, case, reference, text_kind, size_label, text,
                           native(text), python_call(text))


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def sample(call, number):
    """(seconds per call, page faults per call) over `number` calls."""
    faults = minor_faults()
    start = time.perf_counter()
    for _ in range(number):
        call()
    elapsed = time.perf_counter() - start
    return elapsed / number, (minor_faults() - faults) / number


def calls_per_sample(call, seconds):
    """How many calls of `call` take about `seconds`, at least one."""
    call()  # warm up: first-call costs and caches
    number = 1
    while True:
        elapsed = sample(call, number)[0] * number
        if elapsed >= seconds or number >= 1 << 24:
            return max(1, round(number * seconds / max(elapsed, 1e-9)))
        number *= 10


def measure(calls, rounds, min_rounds, budget, sample_seconds):
    """Median time and faults of each call, and the per-round times, timed in turn."""
    numbers = {name: calls_per_sample(call, sample_seconds) for name, call in calls.items()}
    times = {name: [] for name in calls}
    faults = {name: [] for name in calls}
    names = list(calls)
    started = time.perf_counter()
    for round_ in range(rounds):
        order = names[round_ % len(names):] + names[:round_ % len(names)]
        for name in order:
            seconds, fault_count = sample(calls[name], numbers[name])
            times[name].append(seconds)
            faults[name].append(fault_count)
        if round_ + 1 >= min_rounds and time.perf_counter() - started > budget:
            break
    return times, {name: statistics.median(values) for name, values in faults.items()}


def median_ratio(numerators, denominators):
    return statistics.median(a / b for a, b in zip(numerators, denominators))


def format_seconds(seconds):
    for unit, factor in (("s", 1), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= factor:
            return f"{seconds / factor:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def format_faults(count):
    return f"{count:.0f}" if count >= 1 or count == 0 else f"{count:.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--functions", default=",".join(FUNCTIONS))
    parser.add_argument("--sizes", default="100B,10KB,1MB,64MB")
    parser.add_argument("--texts", default=",".join(TEXTS))
    parser.add_argument("--rounds", type=int, default=21, help="samples of each call, at most")
    parser.add_argument("--min-rounds", type=int, default=5,
                        help="samples of each call, at least, when a case runs past its budget")
    parser.add_argument("--budget", type=float, default=10.0,
                        help="seconds a case may take before it stops at --min-rounds")
    parser.add_argument("--sample", type=float, default=0.01, help="seconds of one sample")
    parser.add_argument("--markdown", action="store_true",
                        help="also print the speed-ups as Markdown tables, one per text")
    args = parser.parse_args()
    sizes = args.sizes.split(",")
    text_kinds = args.texts.split(",")
    for chosen, known, what in ((sizes, SIZES, "sizes"), (text_kinds, TEXTS, "texts")):
        unknown = set(chosen) - set(known)
        if unknown:
            parser.error(f"unknown {what} {sorted(unknown)}; choose from {list(known)}")

    print(f"# {platform.python_implementation()} {platform.python_version()},"
          f" {cw.__file__}")
    columns = (f"{'function':<18} {'case':<12} {'vs':<14} {'text':<9} {'size':>5}"
               f" {'call':>9} {'faults':>6} {'Python':>9} {'faults':>6} {'speed-up':>8}")
    if floor:
        columns += f" {'memcpy':>9} {'/ memcpy':>8}"
    print(columns)
    print("-" * len(columns))
    gc.disable()
    started = time.perf_counter()
    results = {}  # text kind -> row label -> size -> (speed-up, / memcpy, faults, Python's faults)
    for function in args.functions.split(","):
        for case in cases(function, sizes, text_kinds):
            calls = {"native": case.native, "python": case.python}
            if floor and case.text is not None:
                calls["floor"] = (lambda t: lambda: floor.copy(t))(case.text)
            times, faults = measure(calls, args.rounds, args.min_rounds, args.budget, args.sample)
            native, python = statistics.median(times["native"]), statistics.median(times["python"])
            speed_up = median_ratio(times["python"], times["native"])
            row = (f"{case.function:<18} {case.case:<12} {case.reference:<14} {case.text_kind:<9}"
                   f" {case.size_label:>5} {format_seconds(native):>9}"
                   f" {format_faults(faults['native']):>6} {format_seconds(python):>9}"
                   f" {format_faults(faults['python']):>6} {speed_up:>7.2f}x")
            to_floor = None
            if "floor" in times:
                to_floor = median_ratio(times["native"], times["floor"])
                row += f" {format_seconds(statistics.median(times['floor'])):>9} {to_floor:>7.2f}x"
            print(row, flush=True)
            label = f"`{case.function}` | {case.case} | {case.reference}"
            results.setdefault(case.text_kind, {}).setdefault(label, {})[case.size_label] = (
                speed_up, to_floor, faults["native"], faults["python"])
    print(f"\n({time.perf_counter() - started:.0f} s in all)")
    if args.markdown:
        print_markdown(results, sizes)


def print_markdown(results, sizes):
    """The speed-ups as Markdown tables, one per text, with the largest size's floor and faults."""
    largest = sizes[-1]
    for text_kind, rows in results.items():
        print(f"\nSpeed-up over Python, {text_kind} text:\n")
        print("| function | case | vs | " + " | ".join(sizes)
              + f" | / memcpy at {largest} | faults per call at {largest}: module, Python |")
        print("|---|---|---|" + "---|" * len(sizes) + "---|---|")
        for label, cells in rows.items():
            speed_ups = [f"{cells[size][0]:.2f}x" if size in cells else "" for size in sizes]
            last = cells.get(largest) or cells.get("-")
            to_floor = f"{last[1]:.2f}x" if last and last[1] is not None else ""
            fault_counts = (f"{format_faults(last[2])}, {format_faults(last[3])}"
                            if last and largest in cells else "")
            if "-" in cells:  # no text: one cell
                speed_ups = [f"{cells['-'][0]:.2f}x"] + [""] * (len(sizes) - 1)
            print(f"| {label} | " + " | ".join(speed_ups) + f" | {to_floor} | {fault_counts} |")

if __name__ == "__main__":
    sys.exit(main())
