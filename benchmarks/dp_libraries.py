"""Per-draw time of the private resize against other libraries' noise samplers.

Times, in one run: truncated_laplace and dp_resize (100 B texts) against the
binding floor, as benchmarks/run.py does; then one noise value from the secure
samplers of the differential-privacy libraries python-dp, OpenDP and
diffprivlib, each called from Python once per value as truncated_laplace is
(and OpenDP also on a vector, for its cost per value without the call). All
use epsilon 0.5 and sensitivity 1. A library that is not installed is left
out. Prints one Markdown table.

    python benchmarks/dp_libraries.py [--rounds 21]
"""

import argparse
import gc
import platform
import sys

import _cloakweave as cw
import run

EPSILON = 0.5
VECTOR = 10_000


def python_dp():
    from pydp.algorithms.numerical_mechanisms import LaplaceMechanism

    mechanism = LaplaceMechanism(epsilon=EPSILON, sensitivity=1.0)
    yield "python-dp `LaplaceMechanism.add_noise` (integer)", lambda: mechanism.add_noise(0), 1
    yield "python-dp `LaplaceMechanism.add_noise` (float)", lambda: mechanism.add_noise(0.0), 1


def opendp():
    import opendp.prelude as dp

    dp.enable_features("contrib")
    scale = 1.0 / EPSILON
    discrete = dp.m.make_laplace(dp.atom_domain(T=int), dp.absolute_distance(T=int), scale=scale)
    continuous = dp.m.make_laplace(
        dp.atom_domain(T=float, nan=False), dp.absolute_distance(T=float), scale=scale
    )
    vector = dp.m.make_laplace(
        dp.vector_domain(dp.atom_domain(T=int)), dp.l1_distance(T=int), scale=scale
    )
    zeros = [0] * VECTOR
    yield "OpenDP `make_laplace` (integer)", lambda: discrete(0), 1
    yield "OpenDP `make_laplace` (float)", lambda: continuous(0.0), 1
    yield f"OpenDP `make_laplace` (integer, vector of {VECTOR:,})", lambda: vector(zeros), VECTOR


def diffprivlib():
    from diffprivlib.mechanisms import Geometric, Laplace

    geometric = Geometric(epsilon=EPSILON, sensitivity=1)
    laplace = Laplace(epsilon=EPSILON, sensitivity=1.0)
    yield "diffprivlib `Geometric.randomise`", lambda: geometric.randomise(0), 1
    yield "diffprivlib `Laplace.randomise`", lambda: laplace.randomise(0.0), 1


LIBRARIES = {"python-dp": python_dp, "OpenDP": opendp, "diffprivlib": diffprivlib}


def version(distribution):
    from importlib.metadata import PackageNotFoundError
    from importlib.metadata import version as installed

    try:
        return installed(distribution)
    except PackageNotFoundError:
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=21, help="samples of each sampler")
    args = parser.parse_args()
    if run.floor is None:
        sys.exit("needs the binding floor _cloakweave_floor (bash scripts/bench.sh builds it)")

    gc.disable()
    print(f"CPython {platform.python_version()}; " + ", ".join(
        f"{name} {version(name)}" for name in ("python-dp", "opendp", "diffprivlib") if version(name)
    ))
    print()
    print("| noise source | per value | compared |")
    print("|---|---|---|")
    reference = None
    for function in ("truncated_laplace", "dp_resize"):
        for label, native, floor_call, _python in run.cases(function, ["100B"]):
            native_time, floor_time, ratio = run.compare(native, floor_call, args.rounds)
            reference = reference or native_time
            case = "" if function == "truncated_laplace" else f", {label.strip()}"
            print(f"| `{function}`{case} | {run.format_seconds(native_time).strip()} "
                  f"| {ratio:.2f}x the binding floor ({run.format_seconds(floor_time).strip()}) |",
                  flush=True)
    for name, samplers in LIBRARIES.items():
        try:
            rows = list(samplers())
        except ImportError as missing:
            print(f"| {name}: not installed ({missing}) | | |")
            continue
        for label, call, values in rows:
            per_value = run.best_time(call, args.rounds) / values
            print(f"| {label} | {run.format_seconds(per_value).strip()} "
                  f"| {per_value / reference:.1f}x `truncated_laplace` |", flush=True)

if __name__ == "__main__":
    main()
