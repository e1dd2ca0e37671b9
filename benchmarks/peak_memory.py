"""Peak resident memory of one call, as a multiple of the size of its input.

Each call runs in a child process of its own, on a text built in one piece:
the high-water mark of the child's resident memory during the call, plus the
input, over the input. 2.0x is the input and a result of its size; 1.0x a
call that makes nothing new.

    python benchmarks/peak_memory.py [--size 256] (MiB of input)
"""

import argparse
import subprocess
import sys

CHILD = r"""
import sys
import _cloakweave as cw

def resident(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith(field))

kind, call, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
piece, width = {"ascii": ("SELECT 1 FROM t ", 1), "latin-1": ("SELECT 'caf\xe9' ", 1),
                "2-byte": ("SELECT '\u65e5\u672c' ", 2), "4-byte": ("SELECT '\U0001f600' ", 4)}[
    kind.split()[0]]
tail = " SELECT *" if call == "pad_column, at end" else ""
block = piece * ((1 << 16) // len(piece))
parts = [block] * (size // width // len(block)) + [tail]
if kind.endswith("bytes"):
    parts = [part.encode() for part in parts]
sql = parts[0][:0].join(parts)
del parts, block
function = {"pad_column, at end": cw.pad_column, "pad_column, absent": cw.pad_column,
            "pad_join": cw.pad_join}.get(call)
size = sys.getsizeof(sql)  # before the call, which may not grow it
before = resident("VmRSS:")
result = function(sql) if function else cw.dp_resize(sql, 7, 1.0, 1e-5)
print(size, resident("VmHWM:") - before)
"""

KINDS = ["ascii", "latin-1", "2-byte", "4-byte", "ascii bytes", "2-byte bytes"]
CALLS = ["pad_column, at end", "pad_column, absent", "pad_join", "dp_resize"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=256, help="MiB of input")
    args = parser.parse_args()
    print(f"{'input':<14}" + "".join(f"{call:>20}" for call in CALLS))
    for kind in KINDS:
        row = f"{kind:<14}"
        for call in CALLS:
            child = subprocess.run(
                [sys.executable, "-c", CHILD, kind, call, str(args.size << 20)],
                capture_output=True, text=True, check=True,
            )
            size, peak = map(int, child.stdout.split())
            row += f"{(size + peak) / size:>19.2f}x"
        print(row, flush=True)


if __name__ == "__main__":
    main()
