#!/usr/bin/env python3
"""Checks many files over a Dask cluster with ordano-check and gathers one table.

Usage: dask_check.py (--scheduler ADDRESS | --local N) [--share K] [--program PATH]
                     [--files-from LIST [--null]] [--out FILE] [FILE...] [-- CHECK-OPTION...]

The file list is cut into shares of K files; each task runs `ordano-check --json` on one share
and the JSON Lines come back as a CSV table, one row per file in the order given. Everything
after `--` goes to ordano-check as it is (`-- -d tab --report`). Exit status as ordano-check's:
0 every file seems OK, 1 one differs, 2 one could not be checked or a task failed. Rows out
(--valid, --invalid, --rejects) are refused: every task would put its share's rows over the
same target.
"""

import argparse
import io
import json
import os
import subprocess
import sys

# Options that would break one-row-per-file or the way the names are handed over.
REFUSED = {"--summary", "--files-from", "--null", "-0", "--json", "-j"}
# Rows out: each share is its own run, which would put its rows in place over the same target
# as every other share, so that only the last share's rows were kept.
ROWS_OUT = {"--valid", "--invalid", "--rejects", "--sync"}


def check_share(names, program, options, cwd):
    """Runs on a worker: one ordano-check over one share, names on standard input."""
    listing = b"".join(os.fsencode(n) + b"\0" for n in names)
    # Relative names mean the client's folder when the worker sees it too (a shared filesystem).
    run = subprocess.run(
        [program, "--json", "--quiet", *options, "--files-from", "-", "--null"],
        input=listing,
        capture_output=True,
        cwd=cwd if os.path.isdir(cwd) else None,
    )
    return run.returncode, run.stdout, run.stderr.decode("utf-8", "replace")


def parse_share(returncode, stdout, stderr):
    """The share's rows, or a RuntimeError that says why the task counts as failed."""
    # 0, 1 and 2 are answers; anything else (a signal, a crash) is not.
    if returncode not in (0, 1, 2):
        raise RuntimeError(f"ordano-check exited with status {returncode}: {stderr.strip()}")
    try:
        rows = [json.loads(line) for line in stdout.decode("utf-8").splitlines() if line]
    except (UnicodeDecodeError, json.JSONDecodeError) as e:
        raise RuntimeError(f"ordano-check printed something that is not JSON Lines: {e}")
    # A usage error answers no file at all.
    if returncode == 2 and not rows:
        raise RuntimeError(stderr.strip() or "ordano-check answered no file")
    return rows


def read_list(path, null):
    data = sys.stdin.buffer.read() if path == "-" else open(path, "rb").read()
    sep = b"\0" if null else b"\n"
    return [os.fsdecode(n) for n in data.split(sep) if n]


def shown(name):
    # As ordano-check's JSON shows a name that is not UTF-8.
    return os.fsencode(name).decode("utf-8", "replace")


def flat(value):
    # Nested figures of --report stay JSON text in their cell.
    if isinstance(value, (dict, list)):
        return json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    return value


def table(rows):
    import pandas as pd

    columns = []
    for row in rows:
        columns.extend(k for k in row if k not in columns)
    # object keeps ints as ints next to nulls, instead of floats that print as 2.0.
    return pd.DataFrame([{k: flat(r.get(k)) for k in columns} for r in rows],
                        columns=columns, dtype=object)


def parse_args(argv):
    check_options = []
    if "--" in argv:
        at = argv.index("--")
        argv, check_options = argv[:at], argv[at + 1:]
    p = argparse.ArgumentParser(
        prog="dask_check.py",
        usage="%(prog)s (--scheduler ADDRESS | --local N) [options] [FILE...] [-- CHECK-OPTION...]",
        description="Checks files over a Dask cluster with ordano-check --json; "
        "options after -- go to ordano-check.")
    where = p.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="join the cluster at ADDRESS")
    where.add_argument("--local", metavar="N", type=int, help="start a local cluster of N workers")
    p.add_argument("--share", metavar="K", type=int, default=50, help="files per task (default 50)")
    p.add_argument("--program", metavar="PATH", default="ordano-check",
                   help="ordano-check as the workers find it (default: ordano-check on PATH)")
    p.add_argument("--files-from", metavar="LIST",
                   help="check the files named in LIST too, one a line; - is standard input")
    p.add_argument("--null", "-0", action="store_true",
                   help="with --files-from: the names are separated by NUL bytes")
    p.add_argument("--out", metavar="FILE",
                   help="write the CSV table to FILE (default: standard output)")
    p.add_argument("files", nargs="*", metavar="FILE")
    args = p.parse_args(argv)
    if args.local is not None and args.local < 1:
        p.error("--local needs at least one worker")
    if args.share < 1:
        p.error("--share needs at least one file")
    refused = [o for o in check_options if o.split("=")[0] in REFUSED]
    if refused:
        p.error(f"{refused[0]} cannot be passed to ordano-check here")
    rows_out = [o for o in check_options if o.split("=")[0] in ROWS_OUT]
    if rows_out:
        p.error(f"{rows_out[0]} cannot be passed to ordano-check here: each task would write "
                "its share's rows over the same file; run ordano-check itself for rows out")
    args.check_options = check_options
    return args


def run(args, names):
    from distributed import Client, LocalCluster

    shares = [names[i:i + args.share] for i in range(0, len(names), args.share)]
    cluster = None
    if args.local is not None:
        cluster = LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True,
                               dashboard_address=None, host="127.0.0.1")
    try:
        with Client(cluster if cluster is not None else args.scheduler) as client:
            futures = client.map(check_share, shares, program=args.program,
                                 options=args.check_options, cwd=os.getcwd(), pure=False)
            rows, status = [], 0
            for n, (share, future) in enumerate(zip(shares, futures)):
                try:
                    returncode, stdout, stderr = future.result()
                    share_rows = parse_share(returncode, stdout, stderr)
                    # ordano-check's own words, a loop found under -L say.
                    sys.stderr.write(stderr)
                    status = max(status, returncode)
                except Exception as e:
                    # The share's files still get their rows, so the table stays one per name.
                    first = n * args.share + 1
                    print(f"dask_check.py: task {n + 1} (files {first}-{first + len(share) - 1}, "
                          f"{share[0]} first) failed: {e}", file=sys.stderr)
                    share_rows = [{"file": shown(name), "outcome": "task-failed",
                                   "message": str(e)} for name in share]
                    status = 2
                rows.extend(share_rows)
    finally:
        if cluster is not None:
            cluster.close()
    return rows, status


def main(argv):
    args = parse_args(argv)
    names = list(args.files)
    if args.files_from is not None:
        names += read_list(args.files_from, args.null)
    if not names:
        print("dask_check.py: no FILE given", file=sys.stderr)
        return 2
    rows, status = run(args, names)
    text = io.StringIO()
    table(rows).to_csv(text, index=False)
    data = text.getvalue().encode("utf-8")
    if args.out:
        with open(args.out, "wb") as out:
            out.write(data)
    else:
        sys.stdout.buffer.write(data)
    return status


# The guard matters: the local cluster's workers are new processes that import this file.
if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
