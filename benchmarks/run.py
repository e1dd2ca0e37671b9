"""Per-call times of the _cloakweave functions on texts of growing size.

Each function is timed against the pure-Python code a user would otherwise
write and, when the benchmark-only module _cloakweave_floor is installed,
against the binding floor: functions bound the same way that only return
their text. The machine's speed drifts, so the function and its floor are
timed in turn, in short samples of a fixed number of calls, many rounds over;
the ratio to the floor is the median of the ratios of samples taken back to
back, and the times shown are the best sample of each.

    python benchmarks/run.py [--functions dp_resize,pad_column] [--sizes 1KB,1MB]
"""

import argparse
import gc
import statistics
import time
import timeit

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


def sql_text(size, tail=""):
    """A single-line SQL-like text of `size` bytes that ends in `tail`."""
    body_size = max(size - len(tail), 0)
    body = FILLER * (body_size // len(FILLER) + 1)
    return body[:body_size] + tail


def bind(function, text):
    """A call of `function` on `text` with no argument handling of its own."""
    if function is None:
        return None
    if function.__name__ == "dp_resize":
        return lambda: function(text, 42, 0.5, 1e-5, 1.0)
    return lambda: function(text)


def cases(function, sizes):
    """(label, native call, floor call or None, Python call) for each benchmark case."""
    if function == "truncated_laplace":
        yield (
            "-",
            lambda: cw.truncated_laplace(0.5, 1e-5, 1.0),
            floor and (lambda: floor.truncated_laplace(0.5, 1e-5, 1.0)),
            lambda: pure_python.truncated_laplace(0.5, 1e-5, 1.0),
        )
        return
    if function == "dp_resize":
        tails = {"no LIMIT": "", "LIMIT": " LIMIT 10;"}
    elif function in PADDING_TARGETS:
        tails = {"absent": "", "at end": " " + PADDING_TARGETS[function]}
    else:
        tails = {"-": ""}
    python = pure_python.PADDING.get(function) or getattr(pure_python, function)
    for size_label in sizes:
        for tail_label, tail in tails.items():
            text = sql_text(SIZES[size_label], tail)
            yield (
                f"{size_label:>5} {tail_label}",
                bind(getattr(cw, function), text),
                bind(floor and getattr(floor, function), text),
                bind(python, text),
            )


def calls_per_sample(call, seconds=0.02):
    """How many calls of `call` take about `seconds`, at least one."""
    timer = timeit.Timer(call)
    number = 1
    while True:
        elapsed = timer.timeit(number)
        if elapsed >= seconds or number >= 1 << 24:
            return max(1, int(number * seconds / max(elapsed, 1e-9)))
        number *= 10


def sample(call, number):
    return timeit.Timer(call).timeit(number) / number


def compare(native, floor_call, rounds):
    """Best per-call times of `native` and `floor_call`, and the median ratio."""
    number = calls_per_sample(native)
    best_native = best_floor = float("inf")
    ratios = []
    for round_ in range(rounds):
        pair = [native, floor_call] if round_ % 2 == 0 else [floor_call, native]
        times = dict(zip(map(id, pair), (sample(call, number) for call in pair)))
        best_native = min(best_native, times[id(native)])
        best_floor = min(best_floor, times[id(floor_call)])
        ratios.append(times[id(native)] / times[id(floor_call)])
    return best_native, best_floor, statistics.median(ratios)


def best_time(call, rounds):
    number = calls_per_sample(call)
    return min(sample(call, number) for _ in range(rounds))


def format_seconds(seconds):
    for unit, factor in (("s", 1), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= factor:
            return f"{seconds / factor:7.2f} {unit}"
    return f"{seconds / 1e-9:7.2f} ns"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--functions", default=",".join(FUNCTIONS))
    parser.add_argument("--sizes", default="100B,10KB,1MB,64MB")
    parser.add_argument("--rounds", type=int, default=21, help="samples of each function")
    args = parser.parse_args()
    sizes = args.sizes.split(",")
    unknown = set(sizes) - set(SIZES)
    if unknown:
        parser.error(f"unknown sizes {sorted(unknown)}; choose from {list(SIZES)}")

    header = f"{'function':<18} {'text':<14} {'per call':>10}"
    if floor:
        header += f" {'floor':>10} {'ratio':>7}"
    header += f" {'Python':>10} {'speed-up':>9}"
    print(header)
    print("-" * len(header))
    gc.disable()
    started = time.perf_counter()
    for function in args.functions.split(","):
        for label, native, floor_call, python in cases(function, sizes):
            row = f"{function:<18} {label:<14}"
            if floor_call:
                native_time, floor_time, ratio = compare(native, floor_call, args.rounds)
                row += f" {format_seconds(native_time):>10} {format_seconds(floor_time):>10}"
                row += f" {ratio:>6.2f}x"
            else:
                native_time = best_time(native, args.rounds)
                row += f" {format_seconds(native_time):>10}"
            python_time = best_time(python, 3)
            row += f" {format_seconds(python_time):>10} {python_time / native_time:>8.1f}x"
            print(row, flush=True)
    print(f"\n({args.rounds} rounds; {time.perf_counter() - started:.0f} s in all)")


if __name__ == "__main__":
    main()
