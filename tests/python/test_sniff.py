"""ordano.sniff against ordano-check --sniff --json, and its dialect read back by pandas and by
Python's csv module into the field count the sniffer found."""

import csv
import glob
import io

import pytest

import ordano
from conftest import command

pandas = pytest.importorskip("pandas")

ROWS = [["id", "name", "price", "when"]] + [
    [str(i), f"item {i}", f"{i * 1.5:.2f}", f"2024-01-{i % 28 + 1:02}"] for i in range(1, 40)]


def table(delimiter=",", rows=ROWS, end="\n"):
    return end.join(delimiter.join(row) for row in rows) + end


QUOTED = "".join(f'{i},"a, {i}","line\nbreak {i}",x\n' for i in range(30))
ESCAPED = "".join(f'{i},"say \\"{i}\\", ok",{i * 2}\n' for i in range(30))
TITLED = "Sales report\nexported 2024-05-01\n" + table(";")

# name, bytes: each should be found as a table.
FILES = [
    ("comma.csv", table().encode()),
    ("semicolon.csv", table(";").encode()),
    ("tab.tsv", table("\t").encode()),
    ("pipe.txt", table("|").encode()),
    ("colon.txt", table(":").encode()),
    ("crlf.csv", table(end="\r\n").encode()),
    ("cr.csv", table(end="\r").encode()),
    ("quoted.csv", QUOTED.encode()),
    ("escaped.csv", ESCAPED.encode()),
    ("titled.csv", TITLED.encode()),
    ("bom8.csv", b"\xef\xbb\xbf" + table(";").encode()),
    ("utf16.csv", table("\t").encode("utf-16")),
    ("cp1252.csv", table(";").replace("item", "caf\xe9 \u20ac").encode("cp1252")),
    ("section.csv", table("\u00a7").encode()),
    ("noheader.csv", table(rows=ROWS[1:]).encode()),
]


def fields_read_by_csv(path, dialect):
    with open(path, encoding=dialect.python_encoding, newline="") as f:
        for _ in range(dialect.skip):
            f.readline()
        return {len(row) for row in csv.reader(f, dialect.to_csv_dialect()) if row}


@pytest.mark.parametrize("name,content", FILES, ids=[f[0] for f in FILES])
def test_the_dialect_reads_back_into_its_field_count(tmp_path, name, content):
    path = tmp_path / name
    path.write_bytes(content)
    dialect = ordano.sniff(path)
    expected, _ = command(["--sniff"], str(path))
    assert dialect.to_dict() == expected[0]
    assert dialect.found, dialect.message
    frame = pandas.read_csv(path, **dialect.pandas_kwargs())
    assert frame.shape[1] == dialect.fields
    assert fields_read_by_csv(path, dialect) == {dialect.fields}
    assert ordano.sniff(content) == ordano.sniff(io.BytesIO(content))
    assert {k: v for k, v in ordano.sniff(content).to_dict().items() if k != "file"} == \
        {k: v for k, v in dialect.to_dict().items() if k != "file"}


def test_debian_tables(tmp_path):
    paths = sorted(glob.glob("/usr/share/distro-info/*.csv") + glob.glob("/usr/share/zoneinfo/*.tab"))
    if not paths:
        pytest.skip("no distro-info-data or tzdata tables here")
    found = 0
    for path in paths:
        dialect = ordano.sniff(path)
        if not dialect.found:
            continue
        found += 1
        frame = pandas.read_csv(path, **dialect.pandas_kwargs())
        assert frame.shape[1] == dialect.fields, path
    assert found > 0


def test_no_table_and_failures(tmp_path):
    prose = tmp_path / "prose.txt"
    prose.write_text("Just some words, and a comma.\nAnd more of them here\nwith, a, few, more.\n")
    dialect = ordano.sniff(prose)
    assert (dialect.outcome, dialect.found, dialect.delimiter) == ("no-table", False, None)
    with pytest.raises(ValueError, match="no dialect found"):
        dialect.pandas_kwargs()
    missing = ordano.sniff(tmp_path / "absent.csv")
    expected, _ = command(["--sniff"], str(tmp_path / "absent.csv"))
    assert (missing.outcome, missing.to_dict()) == ("not-found", expected[0])


def test_the_keywords_of_each_reader():
    dialect = ordano.sniff(ESCAPED.encode())
    assert dialect.pandas_kwargs()["escapechar"] == "\\"
    assert dialect.pandas_kwargs()["doublequote"] is False
    assert dialect.duckdb_kwargs() == {"delimiter": ",", "header": False, "skiprows": 0,
                                       "quotechar": '"', "escapechar": "\\"}
    titled = ordano.sniff(TITLED.encode())
    assert (titled.skip, titled.header, titled.fields) == (2, True, 4)
    assert titled.pandas_kwargs()["skiprows"] == 2 and titled.pandas_kwargs()["header"] == 0
