"""Comment lines and spaces after the delimiter against Python's csv module and pandas.

Spaces: generated files with spaces before quotes, inside and after fields; for each, the records
that Python's csv reads with skipinitialspace=True and the report of `ordano-check --csv
--skip-initial-space --json --report` must agree: the count of non-empty records, their spread by
field count, and the line each shown differing record starts on.

Comments: records written by Python's csv writer (quoted fields with breaks and '#' in them), with
comment lines (quotes in them too) between records. ordano-check --comment '#' must read them as
Python reads the same file with each comment line made empty, and count the comment lines apart.

Real files: numpy's test tables (python3-numpy), '#' lines above and inside the table, as pandas
reads them with comment='#'.

Usage: dialect_vs_python.py ORDANO_CHECK
"""

import collections
import csv
import glob
import io
import os
import random
import sys
import tempfile

from quoted_vs_python import ordano_report, python_records

TOKENS = ['a', 'bc', ',', ',', ', ', ', ', ',  ', ' ', '"', ' "', '""', '"x"', ' "a,b"', ' "x\ny"',
          '\n', '\r\n', '\t"', '"r" s', 'é', '5" x']


def compare(where, report, records, open_quote):
    """Whether the report agrees with Python's records; False when there is nothing to compare."""
    if open_quote:
        if report['open_quote_line'] is None:
            raise SystemExit(f'{where}: Python finds a quote left open, ordano-check none')
        return False
    if report['open_quote_line'] is not None:
        raise SystemExit(f'{where}: ordano-check finds an open quote, Python none')
    if not records:
        return False
    counts = collections.Counter(fields for _, fields in records)
    got = {d['value']: d['lines'] for d in report['distribution']}
    if got != dict(counts):
        raise SystemExit(f'{where}: field counts {got} against Python\'s {dict(counts)}')
    expected = records[0][1]
    differing = [line for line, fields in records if fields != expected]
    shown = [d['line'] for d in report['first_differing']]
    if shown != differing:
        raise SystemExit(f'{where}: differing records start on {shown}, Python {differing}')
    return True


def spaces(program, folder, rng):
    compared = 0
    for round_ in range(300):
        text = ''.join(rng.choice(TOKENS) for _ in range(rng.randrange(1, 120)))
        path = os.path.join(folder, f'spaces{round_}.csv')
        with open(path, 'w', encoding='utf-8', newline='') as out:
            out.write(text)
        records, open_quote = python_records(text, skipinitialspace=True)
        report = ordano_report(program, path, '--csv', '--skip-initial-space')
        compared += compare(f'round {round_}: {text!r}', report, records, open_quote)
    if compared < 150:
        raise SystemExit(f'only {compared} files with spaces compared')
    return compared


def comments(program, folder, rng):
    compared = 0
    fields = ['a', '#b', 'c,d', 'e\n#f', '"g"', '', ' h', 'i\r\nj']
    notes = ['#', '# a,b,c', '#"', '# "open,', '#,,,,,']
    for round_ in range(200):
        width = rng.randrange(1, 5)
        lines = []  # (text, is comment)
        for _ in range(rng.randrange(1, 30)):
            if rng.random() < 0.3:
                lines.append((rng.choice(notes) + rng.choice(['\n', '\r\n']), True))
                continue
            n = width if rng.random() < 0.8 else rng.randrange(1, 6)
            row = io.StringIO()
            # A record whose line starts with '#' would be a comment: the writer leaves #b bare.
            record = [rng.choice(fields) for _ in range(n)]
            if record[0].startswith('#'):
                record[0] = 'a'
            csv.writer(row, lineterminator=rng.choice(['\n', '\r\n'])).writerow(record)
            lines.append((row.getvalue(), False))
        text = ''.join(t for t, _ in lines)
        blanked = ''.join((t[len(t.rstrip('\r\n')):] if c else t) for t, c in lines)
        path = os.path.join(folder, f'comments{round_}.csv')
        with open(path, 'w', encoding='utf-8', newline='') as out:
            out.write(text)
        records, open_quote = python_records(blanked)
        report = ordano_report(program, path, '--csv', '--comment', '#')
        where = f'round {round_}: {text!r}'
        if report['comment_lines'] != sum(c for _, c in lines):
            raise SystemExit(f'{where}: {report["comment_lines"]} comment lines')
        compared += compare(where, report, records, open_quote)
    if compared < 150:
        raise SystemExit(f'only {compared} files with comments compared')
    return compared


def numpy_tables(program):
    """numpy's tables, where pandas is there to read them."""
    try:
        import pandas  # pylint: disable=import-outside-toplevel
    except ImportError:
        return 0
    paths = sorted(glob.glob('/usr/lib/python3/dist-packages/numpy/core/tests/data/'
                             'umath-validation-set-*.csv'))
    for path in paths:
        frame = pandas.read_csv(path, comment='#')
        report = ordano_report(program, path, '--comment', '#')
        where = os.path.basename(path)
        if report['outcome'] != 'ok' or report['expected']['value'] != frame.shape[1]:
            raise SystemExit(f'{where}: {report["message"]}; pandas reads {frame.shape}')
        # The header is a record too.
        if report['non_empty_lines'] != frame.shape[0] + 1:
            raise SystemExit(f'{where}: {report["non_empty_lines"]} records; pandas {frame.shape}')
        with open(path, encoding='utf-8') as lines:
            commented = any(line.startswith('#') for line in lines)
        plain = ordano_report(program, path)
        if commented and plain['outcome'] == 'ok':
            raise SystemExit(f'{where}: seems OK without --comment too')
    return len(paths)


def main():
    program = sys.argv[1]
    rng = random.Random(11)
    with tempfile.TemporaryDirectory() as folder:
        with_spaces = spaces(program, folder, rng)
        with_comments = comments(program, folder, rng)
    tables = numpy_tables(program)
    print(f'{with_spaces} files with spaces and {with_comments} with comments agree with Python\'s '
          f'csv module; {tables} of numpy\'s tables with pandas')


if __name__ == '__main__':
    main()
