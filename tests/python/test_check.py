"""ordano.check against ordano-check --json on the same files: every outcome, paths, bytes and
file objects, usage errors."""

import gzip
import io
import os
import pathlib

import pytest

import ordano
from conftest import command

GZIPPED = gzip.compress(b"a,b\n" * 1000)

# name, content, keywords, the outcome.
CASES = [
    ("ok.csv", b"a,b,c\n1,2,3\n", {}, "ok"),
    ("differs.csv", b"a,b,c\n1,2,3\n4,5\n6,7,8\n", {}, "line-differs"),
    ("nodelim.csv", b"abc\n1,2\n", {}, "first-line-no-delimiter"),
    ("unclosed.csv", b'a,b\n"1,2\n3,4\n', {"quote": '"'}, "unclosed-quote"),
    ("quoted.csv", b'a,b\n"1\n,x",2\n', {"quote": '"'}, "ok"),
    ("escaped.csv", b'a,b\n"1\\",x",2\n', {"quote": '"', "escape": "\\"}, "ok"),
    ("semi.csv", b"a;b\n1;2\n3\n", {"delimiter": ";"}, "line-differs"),
    ("tab.tsv", b"a\tb\n1\t2\n", {"delimiter": "\t"}, "ok"),
    ("fixed.txt", b"abc\ndef\n\ngh\n", {"fixed_width": True}, "line-differs"),
    ("utf16.csv", "\ufeffa,b\n1,2\n3\n".encode("utf-16-le"), {}, "line-differs"),
    ("packed.csv.gz", GZIPPED, {}, "ok"),
    ("cut.csv.gz", GZIPPED[:-9], {}, "read-error"),
    ("empty.csv", b"", {}, "ok"),
    ("auto.csv", b"id;name\n1;ann\n2;bob\n3;cy\n4\n", {"delimiter": "auto"}, "line-differs"),
    ("csvauto.csv", b"a|'b|c'\n1|'2|3'\n4|5\n", {"quote": "auto"}, "ok"),
    ("header.csv", b'id,"na""me",x\n1,2,3\n4,5\n"6,7\n', {"quote": '"', "header": True,
                                                            "report": True}, "line-differs"),
    ("common.csv", b"a\n1,2\n3,4\n5,6\n7\n", {"report": True, "expect": "common"},
     "line-differs"),
    ("strayquote.csv", b'a,b\nx"y,2\n"p"q,3\n', {"quote": '"', "findings": True}, "ok"),
]
# Each case again with the report, its figures and its findings.
CASES += [(f"report-{name}", content, dict(keywords, report=True), outcome)
          for name, content, keywords, outcome in CASES if not keywords.get("report")]


def arguments(keywords):
    return ordano._arguments(**keywords)


@pytest.mark.parametrize("name,content,keywords,outcome", CASES, ids=[c[0] for c in CASES])
def test_each_source_equals_the_command(folder, name, content, keywords, outcome):
    path = folder / name
    path.write_bytes(content)
    expected, _ = command(arguments(keywords), str(path))
    result = ordano.check(path, **keywords)
    assert result.outcome == outcome
    assert result.to_dict() == expected[0]
    # Bytes and a file object are standard input to the command: the same object, file "-".
    piped, _ = command(arguments(keywords), "-", stdin=content)
    assert ordano.check(content, **keywords).to_dict() == piped[0]
    assert ordano.check(bytearray(content), **keywords).to_dict() == piped[0]
    with open(path, "rb") as f:
        assert ordano.check(f, **keywords).to_dict() == piped[0]
    assert ordano.check(io.BytesIO(content), **keywords).to_dict() == piped[0]
    # Standard input cannot be read again for a suggested dialect; all else is the path's.
    apart = ("file", "suggested_dialect")
    assert {k: v for k, v in piped[0].items() if k not in apart} == \
        {k: v for k, v in expected[0].items() if k not in apart}


def test_files_that_cannot_be_checked_are_results(folder):
    long_name = folder / ("x" * 300)
    for path, outcome in [(folder / "absent.csv", "not-found"), (folder, "not-found"),
                          (long_name, "cannot-open")]:
        expected, _ = command([], str(path))
        result = ordano.check(path)
        assert (result.outcome, result.to_dict()) == (outcome, expected[0])
        assert not result.ok


def test_a_name_that_is_not_utf8(folder):
    path = os.path.join(os.fsencode(folder), b"caf\xe9.csv")
    with open(path, "wb") as f:
        f.write(b"a,b\n1\n")
    expected, _ = command([], path)
    # bytes are data to check; the name goes as str (surrogate escapes) or a PathLike.
    assert ordano.check(os.fsdecode(path)).to_dict() == expected[0]
    assert ordano.check(pathlib.Path(os.fsdecode(path))).outcome == "line-differs"


def test_a_failing_file_object_is_a_read_error():
    class Failing(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, buffer):
            raise OSError(5, "the disk went away")

    result = ordano.check(Failing())
    assert result.outcome == "read-error"
    assert "the disk went away" in result.reason


@pytest.mark.parametrize("keywords,text", [
    ({"delimiter": "ab"}, "delimiter 'ab' is 2 characters"),
    ({"quote": '"', "escape": '"'}, "escape"),
    ({"fixed_width": True, "delimiter": ";"}, "fixed-width"),
    ({"expect": 3}, "--expect needs --report"),
])
def test_usage_errors_are_value_errors_with_the_commands_text(keywords, text):
    with pytest.raises(ValueError, match=None) as raised:
        ordano.check(b"a,b\n", **keywords)
    assert text in str(raised.value)
    assert "ordano-check:" not in str(raised.value)


def test_text_files_and_other_objects_are_refused(folder):
    path = folder / "t.csv"
    path.write_text("a,b\n")
    with open(path, encoding="utf-8") as f, pytest.raises(TypeError, match="'rb'"):
        ordano.check(f)
    with pytest.raises(TypeError):
        ordano.check(42)


def test_progress_is_told_to_the_end(folder):
    path = folder / "big.csv"
    path.write_bytes(b"a,b,c\n" * (8 << 20))
    calls = []
    result = ordano.check(path, fixed_width=True,
                          progress=lambda done, total: calls.append((done, total)))
    assert result.outcome == "ok"
    assert calls and calls[-1] == (path.stat().st_size, path.stat().st_size)
    assert all(done <= total for done, total in calls)


def test_the_stubs_name_every_field_and_function(folder):
    import ast
    stubs = ast.parse(open(os.path.join(os.path.dirname(ordano.__file__), "__init__.pyi")).read())
    functions = {n.name for n in stubs.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: {a.target.id for a in n.body if isinstance(a, ast.AnnAssign)}
               for n in stubs.body if isinstance(n, ast.ClassDef)}
    assert {"check", "check_many", "sniff", "split_rows"} <= functions
    path = folder / "r.csv"
    path.write_bytes(b'a,b\n1,2\n3\n"x,y\n')
    for keywords in ({"report": True, "quote": '"'}, {"report": True, "delimiter": "auto"}):
        assert set(ordano.check(path, **keywords).to_dict()) <= classes["Result"]
    assert set(ordano.sniff(path).to_dict()) <= classes["Dialect"]
    # The keywords of each function as it takes them (its **options are check's keywords).
    import inspect
    taken_by_options = set(inspect.signature(ordano._arguments).parameters)
    for node in stubs.body:
        if not isinstance(node, ast.FunctionDef):
            continue
        named = {a.arg for a in node.args.args + node.args.kwonlyargs}
        runtime = inspect.signature(getattr(ordano, node.name)).parameters
        taken = {n for n, p in runtime.items() if p.kind != p.VAR_KEYWORD}
        if any(p.kind == p.VAR_KEYWORD for p in runtime.values()):
            taken |= taken_by_options
        assert named == taken, node.name


@pytest.mark.parametrize("keywords", [{"encoding": "cp1252"}, {"comment": "#"}, {"skip": 1},
                                      {"skip_initial_space": True, "quote": '"'}],
                         ids=["encoding", "comment", "skip", "skip_initial_space"])
def test_the_newer_keywords_are_the_commands_options_or_refused(folder, keywords):
    path = folder / "n.csv"
    path.write_bytes(b'# note\ntitle\na, "b,c"\n1, 2\n\xe9,x\n')
    keyword = next(k for k in keywords if k != "quote")
    if not ordano._command_has(keyword):
        with pytest.raises(ValueError, match=f"{keyword}: not supported yet"):
            ordano.check(path, **keywords)
        return
    expected, _ = command(ordano._arguments(**keywords), str(path))
    assert ordano.check(path, **keywords).to_dict() == expected[0]
