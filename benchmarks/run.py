"""Per-call times of the _cloakweave functions on texts of growing size.

Each function is timed against the pure-Python code a user would otherwise
write and, when the benchmark-only module _cloakweave_floor is installed,
against the binding floor: functions bound the same way that only return
their text. Times are the best of several repeats, each of enough calls to
last about 0.2 s; the compared functions are measured in turn on the same
text, so that a drift of the machine hits them alike.

    python benchmarks/run.py [--functions dp_resize,pad_column] [--sizes 1KB,1MB]
"""

import argparse
import gc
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
RESIZE_ARGS = (42, 0.5, 1e-5, 1.0)


def sql_text(size, tail=""):
    """A single-line SQL-like text of `size` bytes that ends in `tail`."""
    body_size = max(size - len(tail), 0)
    body = FILLER * (body_size // len(FILLER) + 1)
    return body[:body_size] + tail


def cases(function, sizes):
    """(label, native call, floor call, Python call) for each benchmark case."""
    if function == "truncated_laplace":
        args = RESIZE_ARGS[1:]
        yield "-", lambda: cw.truncated_laplace(*args), floor and (
            lambda: floor.truncated_laplace(*args)
        ), lambda: pure_python.truncated_laplace(*args)
        return
    if function == "dp_resize":
        tails = {"no LIMIT": "", "LIMIT": " LIMIT 10;"}
    elif function in PADDING_TARGETS:
        tails = {"absent": "", "at end": " " + PADDING_TARGETS[function]}
    else:
        tails = {"-": ""}
    for size_label in sizes:
        for tail_label, tail in tails.items():
            text = sql_text(SIZES[size_label], tail)
            native = getattr(cw, function)
            floor_function = floor and getattr(floor, function)
            python = getattr(pure_python, function, None) or pure_python.PADDING[function]
            extra = RESIZE_ARGS if function == "dp_resize" else ()
            yield (
                f"{size_label:>5} {tail_label}",
                lambda native=native, text=text: native(text, *extra),
                floor_function and (lambda f=floor_function, text=text: f(text, *extra)),
                lambda python=python, text=text: python(text, *extra),
            )


def per_call_seconds(calls, repeats):
    """Best per-call time of each callable, measured in turn."""
    timers = [timeit.Timer(call) for call in calls]
    numbers = [max(1, timer.autorange()[0] // 2) for timer in timers]
    best = [float("inf")] * len(calls)
    for _ in range(repeats):
        for i, (timer, number) in enumerate(zip(timers, numbers)):
            best[i] = min(best[i], timer.timeit(number) / number)
    return best


def format_seconds(seconds):
    for unit, factor in (("s", 1), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= factor:
            return f"{seconds / factor:7.2f} {unit}"
    return f"{seconds / 1e-9:7.2f} ns"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--functions", default=",".join(FUNCTIONS))
    parser.add_argument("--sizes", default="100B,10KB,1MB,64MB")
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    sizes = args.sizes.split(",")
    unknown = set(sizes) - set(SIZES)
    if unknown:
        parser.error(f"unknown sizes {sorted(unknown)}; choose from {list(SIZES)}")

    header = f"{'function':<18} {'text':<14} {'per call':>10}"
    if floor:
        header += f" {'/ floor':>8}"
    header += f" {'Python':>10} {'speed-up':>9}"
    print(header)
    print("-" * len(header))
    gc.disable()
    started = time.perf_counter()
    for function in args.functions.split(","):
        for label, native, floor_call, python in cases(function, sizes):
            calls = [native, python] + ([floor_call] if floor_call else [])
            times = per_call_seconds(calls, args.repeats)
            row = f"{function:<18} {label:<14} {format_seconds(times[0]):>10}"
            if floor_call:
                row += f" {times[0] / times[2]:>7.2f}x"
            row += f" {format_seconds(times[1]):>10} {times[1] / times[0]:>8.1f}x"
            print(row, flush=True)
    print(f"\n(best of {args.repeats} repeats; {time.perf_counter() - started:.0f} s in all)")


if __name__ == "__main__":
    main()
