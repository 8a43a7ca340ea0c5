#!/usr/bin/env python3
"""examples/dask_check.py against one local `ordano-check --json` over the same files: the
cluster's table has the same rows in the same order with the same values, and the same exit
status; a share that fails is named on stderr and exits 2.
Usage: dask_check_test.py ORDANO-CHECK EXAMPLE"""

import csv
import json
import os
import random
import subprocess
import sys
import tempfile

try:
    import distributed  # noqa: F401
    import pandas  # noqa: F401
except ImportError as e:
    print(f"SKIPPED: {e}")
    sys.exit(77)

program, example = (os.path.abspath(a) for a in sys.argv[1:3])
failures = []


def expect(what, ok, detail=""):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
        if detail:
            print(detail)


def make_files(folder):
    """A few hundred small CSV files in a shuffled order; the names of those that differ."""
    names = [f"f{i:03}.csv" for i in range(300)]
    # A space, a non-ASCII letter, a line break and a leading dash all need NUL-separated names.
    names[17], names[42] = "with space.csv", "café.csv"
    names[99], names[150] = "two\nlines.csv", "-dash.csv"
    for i, name in enumerate(names):
        lines = [f"{i},b,c"] * 4
        if i % 13 == 0:
            lines[i % 3 + 1] = "x,y"
        if i % 29 == 0:
            lines = ["nodelimiter"] * 2
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
    random.Random(5).shuffle(names)
    return names


def read_table(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def same_cell(cell, value):
    if isinstance(value, (dict, list)):
        return json.loads(cell) == value
    if value is None:
        return cell == ""
    return cell == str(value)


def compare(what, table, objects):
    columns = []
    for o in objects:
        columns.extend(k for k in o if k not in columns)
    if not table or table[0] != columns:
        return expect(what, False, f"header {table[:1]}, expected {columns}")
    rows = table[1:]
    if len(rows) != len(objects):
        return expect(what, False, f"{len(rows)} rows, expected {len(objects)}")
    for n, (row, o) in enumerate(zip(rows, objects)):
        bad = [c for c, cell in zip(columns, row) if not same_cell(cell, o.get(c))]
        if bad:
            return expect(what, False, f"row {n + 1} ({o['file']!r}) differs in {bad}: {row}")
    expect(what, True)


def run_example(folder, names, *options):
    listing = b"".join(os.fsencode(n) + b"\0" for n in names)
    out = os.path.join(folder, "table.csv")
    if os.path.exists(out):
        os.remove(out)
    run = subprocess.run([sys.executable, example, "--program", program, "--files-from", "-",
                          "--null", "--out", out, *options],
                         input=listing, capture_output=True, cwd=folder, timeout=240)
    table = read_table(out) if os.path.exists(out) else []
    return run.returncode, table, run.stderr.decode("utf-8", "replace")


def run_local(folder, names, *options):
    run = subprocess.run([program, "--json", "--quiet", *options, "--", *names],
                         capture_output=True, cwd=folder, timeout=120)
    return run.returncode, [json.loads(line) for line in run.stdout.decode().splitlines()]


def main():
    with tempfile.TemporaryDirectory() as folder:
        names = make_files(folder)
        names.insert(123, "missing.csv")

        # Shares of 7 do not divide the list, and two workers finish them out of order.
        status, table, stderr = run_example(folder, names, "--local", "2", "--share", "7",
                                            "--", "-d", ",", "--report")
        local_status, objects = run_local(folder, names, "-d", ",", "--report")
        expect("the local run answers every file, the missing one included",
               len(objects) == len(names) and local_status == 2
               and objects[123]["outcome"] == "not-found")
        compare("the cluster's table is the local run's JSON Lines, row for row", table, objects)
        expect("a missing file exits 2, as ordano-check does", status == 2, stderr)

        # Rows out from shares would each be put in place over one target: refused before any
        # task runs, and the target left as it was.
        target = os.path.join(folder, "good.csv")
        with open(target, "w") as f:
            f.write("kept\n")
        for option in ("--valid", "--invalid", "--rejects", "--valid=" + target):
            given = [option] if "=" in option else [option, target]
            status, table, stderr = run_example(folder, names[:3], "--local", "1", "--share", "1",
                                                "--", "--csv", *given)
            expect(f"{option} is refused with its reason",
                   status == 2 and "same file" in stderr and not table, stderr)
            with open(target) as f:
                expect(f"{option} leaves its target as it was", f.read() == "kept\n")

        from distributed import LocalCluster

        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None, host="127.0.0.1") as cluster:
            present = [n for n in names if n != "missing.csv"]
            status, table, stderr = run_example(folder, present, "--scheduler",
                                                cluster.scheduler_address, "--share", "40")
            local_status, objects = run_local(folder, present)
            compare("an existing cluster gives the same table", table, objects)
            expect("a differing file and none missing exits 1", status == 1 == local_status,
                   stderr)

            # ordano-check refuses the option, so every task fails.
            status, table, stderr = run_example(folder, present[:5], "--scheduler",
                                                cluster.scheduler_address, "--share", "2",
                                                "--", "--no-such-option")
            expect("a failed task exits 2 and is named on stderr",
                   status == 2 and stderr.count("failed") == 3 and "--no-such-option" in stderr,
                   stderr)
            expect("its files keep their rows, marked as failed",
                   [r[:2] for r in table[1:]] == [[n, "task-failed"] for n in present[:5]],
                   str(table))

    print(f"dask_check: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
