"""Draws the figures of the private resize from real draws of the built module.

    python docs/plots.py [OUTPUT_DIR]

writes truncated_laplace.png (histograms of truncated_laplace against the
probabilities the mechanism should give) and limit_inflation.png (how many rows
dp_resize adds to the LIMIT, against epsilon) into OUTPUT_DIR, by default the
folder of this script. Needs the module installed, and matplotlib and numpy.
"""

import argparse
import math
import pathlib

import matplotlib

matplotlib.use("Agg")  # files only, no screen

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import _cloakweave as cw  # noqa: E402

# Sized for a README column of about 800 px: 8 in at 150 dpi is 1200 px, so
# the text stays legible once the browser scales the image down.
WIDTH = 8.0
DPI = 150
plt.rcParams.update({"font.size": 10, "axes.titlesize": 10.5, "legend.fontsize": 9})

HISTOGRAM_SETTINGS = [(1.0, 1e-5), (0.5, 1e-5), (1.0, 0.5), (0.25, 1e-3)]
HISTOGRAM_DRAWS = 200_000

INFLATION_DELTAS = [1e-3, 1e-5, 1e-7]
INFLATION_EPSILONS = np.geomspace(0.05, 5.0, 25)
INFLATION_DRAWS = 20_000
TRUE_COUNT = 1_000


def math_number(value):
    """0.5 as "0.5", 1e-05 as "10^-5" in mathtext."""
    exponent = math.log10(value)
    if value < 0.01 and exponent == round(exponent):
        return f"$10^{{{round(exponent)}}}$"
    return f"{value:g}"


def shift(epsilon, delta, sensitivity=1.0):
    """eta_0: where the Laplace distribution is centred before rounding and clamping."""
    return sensitivity - math.log((math.exp(epsilon / sensitivity) + 1) * delta) * sensitivity / epsilon


def laplace_cdf(z):
    return np.where(z < 0, 0.5 * np.exp(np.minimum(z, 0)), 1 - 0.5 * np.exp(-np.maximum(z, 0)))


def analytic_probabilities(ks, epsilon, delta, sensitivity=1.0):
    """Pr[truncated_laplace(...) = k]: the draw rounded to the nearest integer, negatives to 0."""
    scale = sensitivity / epsilon
    eta0 = shift(epsilon, delta, sensitivity)
    upper = laplace_cdf((ks + 0.5 - eta0) / scale)
    lower = np.where(ks == 0, 0.0, laplace_cdf((ks - 0.5 - eta0) / scale))
    return upper - lower


def plot_truncated_laplace(path):
    fig, axes = plt.subplots(2, 2, figsize=(WIDTH, 5.8), layout="constrained")
    for ax, (epsilon, delta) in zip(axes.flat, HISTOGRAM_SETTINGS, strict=True):
        draws = np.fromiter(
            (cw.truncated_laplace(epsilon, delta) for _ in range(HISTOGRAM_DRAWS)),
            dtype=np.int64,
            count=HISTOGRAM_DRAWS,
        )
        ks = np.arange(draws.max() + 1)
        observed = np.bincount(draws) / HISTOGRAM_DRAWS
        ax.bar(ks, observed, width=1.0, color="#9ecae1", edgecolor="#6baed6", linewidth=0.4,
               label=f"{HISTOGRAM_DRAWS:,} draws")
        ax.plot(ks, analytic_probabilities(ks, epsilon, delta), "o", color="#d94801",
                markersize=3.2, label="analytic Pr[result = k]")
        ax.axvline(shift(epsilon, delta), color="0.35", linestyle=":", linewidth=1,
                   label="shift $\\eta_0$")
        ax.set_title(f"$\\varepsilon$ = {epsilon:g}, $\\delta$ = {math_number(delta)}: "
                     f"$\\eta_0$ = {shift(epsilon, delta):.1f}, mean {draws.mean():.1f}")
        ax.set_xlim(-0.8, ks[-1] + 0.8)
        ax.set_xlabel("noise k (rows added to the LIMIT)")
        ax.set_ylabel("probability")
    # The panel with the narrowest distribution has room for the legend.
    axes[1, 0].legend(loc="upper right", frameon=False)
    fig.suptitle("truncated_laplace(epsilon, delta), sensitivity 1: observed vs. analytic",
                 fontsize=11.5)
    fig.savefig(path, dpi=DPI, pil_kwargs={"optimize": True})
    plt.close(fig)


def limit_inflation(epsilon, delta):
    """Rows that dp_resize adds to the LIMIT, over many real rewrites."""
    added = np.empty(INFLATION_DRAWS, dtype=np.int64)
    for i in range(INFLATION_DRAWS):
        rewritten = cw.dp_resize("SELECT * FROM t LIMIT 10", TRUE_COUNT, epsilon, delta)
        added[i] = int(rewritten.rsplit(" LIMIT ", 1)[1]) - TRUE_COUNT
    return added


def plot_limit_inflation(path):
    fig, (mean_ax, tail_ax) = plt.subplots(1, 2, figsize=(WIDTH, 4.4), sharey=True,
                                           layout="constrained")
    colours = ["#1b9e77", "#d95f02", "#7570b3"]
    for delta, colour in zip(INFLATION_DELTAS, colours, strict=True):
        samples = [limit_inflation(epsilon, delta) for epsilon in INFLATION_EPSILONS]
        label = f"$\\delta$ = {math_number(delta)}"
        mean_ax.plot(INFLATION_EPSILONS, [s.mean() for s in samples], "-o", color=colour,
                     markersize=3, linewidth=1.6, label=label)
        tail_ax.plot(INFLATION_EPSILONS, [np.percentile(s, 99) for s in samples], "-o",
                     color=colour, markersize=3, linewidth=1.6, label=label)
    ticks = [1, 2, 5, 10, 20, 50, 100, 200, 500]
    for ax, title in [(mean_ax, "mean"), (tail_ax, "99th percentile")]:
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xticks([0.05, 0.1, 0.2, 0.5, 1, 2, 5], ["0.05", "0.1", "0.2", "0.5", "1", "2", "5"])
        ax.set_yticks(ticks, [str(t) for t in ticks])
        ax.minorticks_off()
        ax.grid(True, color="0.88", linewidth=0.8)
        ax.set_xlabel("privacy budget $\\varepsilon$ (log scale)")
        ax.set_title(title)
    mean_ax.set_ylabel("rows added: LIMIT $-$ true count (log scale)")
    mean_ax.legend(loc="upper right")
    fig.suptitle(f"How far dp_resize raises the LIMIT (sensitivity 1; "
                 f"{INFLATION_DRAWS:,} rewrites per point)", fontsize=11.5)
    fig.savefig(path, dpi=DPI, pil_kwargs={"optimize": True})
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output_dir", nargs="?", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent,
                        help="where to write the PNG files (default: the folder of this script)")
    output = parser.parse_args().output_dir
    output.mkdir(parents=True, exist_ok=True)
    for name, plot in [("truncated_laplace.png", plot_truncated_laplace),
                       ("limit_inflation.png", plot_limit_inflation)]:
        plot(output / name)
        print(output / name)


if __name__ == "__main__":
    main()
