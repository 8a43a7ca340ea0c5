"""The quoted-field mode against Python's csv module, the reader most loaders agree with.

Generated files with quotes in every position (at a field's start, in mid-field, after a closing
quote, doubled, before a break, at the end) in several encodings and line breaks; for each, the
records Python's csv reads and the report of `ordano-check --csv --json --report` must agree: the
count of non-empty records, their distribution by field count, and the line each shown
differing record starts on. A file that ends inside quotes must be an open quote for both.

Usage: quoted_vs_python.py ORDANO_CHECK
"""

import collections
import csv
import io
import json
import os
import random
import subprocess
import sys
import tempfile

TOKENS = ['a', 'bc', ',', ',', ',', '"', '"', '""', ' ', '\n', '\n', '\r\n', '\r', 'é', '5" x', '"q"',
          '"a,b"', '"x\ny"', '"p""q"', '"r"s', ';']


def python_records(text, **dialect):
    """Non-empty records as (first line, field count), and whether a quote is left open, as
    Python's csv reads the text with the dialect's arguments (none: its own default).

    The reader does not say whether the input ended inside quotes, so a line break and a
    sentinel follow the text: outside quotes they make a record of their own, inside they end
    up in the last field."""
    reader = csv.reader(io.StringIO(text + '\n\x01', newline=''), strict=False, **dialect)
    records = []
    last = None
    for row in reader:
        records.append((reader.line_num, row))
        last = row
    open_quote = last != ['\x01']
    if not open_quote:
        records.pop()
    # line_num is the last physical line a row took; the first is one past the row before's.
    starts = []
    before = 0
    for line, row in records:
        if row:
            starts.append((before + 1, len(row)))
        before = line
    return starts, open_quote


def ordano_report(program, path, *args):
    """The JSON report of `ordano-check ARGS` on the file."""
    done = subprocess.run([program, *args, '--json', '--report', '--max-lines', '1000', path],
                          capture_output=True, text=True, check=False)
    if done.returncode not in (0, 1):
        raise SystemExit(f'{path}: exit {done.returncode}: {done.stderr}')
    return json.loads(done.stdout)


def main():
    program = sys.argv[1]
    rng = random.Random(7)
    compared = 0
    with tempfile.TemporaryDirectory() as folder:
        for round_ in range(400):
            text = ''.join(rng.choice(TOKENS) for _ in range(rng.randrange(1, 160)))
            encoding = rng.choice(['utf-8', 'utf-8-sig', 'utf-16'])
            path = os.path.join(folder, f'{round_}.csv')
            with open(path, 'w', encoding=encoding, newline='') as out:
                out.write(text)
            records, open_quote = python_records(text)
            report = ordano_report(program, path, '--csv')
            where = f'round {round_} ({encoding}): {text!r}'
            if open_quote:
                if report['open_quote_line'] is None:
                    raise SystemExit(f'{where}: Python finds a quote left open, ordano-check none')
                continue
            if report['open_quote_line'] is not None:
                raise SystemExit(f'{where}: ordano-check finds an open quote, Python none')
            if not records:
                continue
            counts = collections.Counter(fields for _, fields in records)
            got = {d['value']: d['lines'] for d in report['distribution']}
            if got != dict(counts):
                raise SystemExit(f'{where}: field counts {got} against Python\'s {dict(counts)}')
            expected = records[0][1]
            differing = [line for line, fields in records if fields != expected]
            shown = [d['line'] for d in report['first_differing']]
            if shown != differing:
                raise SystemExit(f'{where}: differing records start on {shown}, Python {differing}')
            compared += 1
    if compared < 200:
        raise SystemExit(f'only {compared} files compared')
    print(f'{compared} files agree with Python\'s csv module')


if __name__ == '__main__':
    main()
