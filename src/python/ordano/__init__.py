"""Ordano's checks of delimited and fixed-width text files, from Python.

The engine and the plan of ``ordano-check``, one call away::

    import ordano
    result = ordano.check("data.csv", quote='"', report=True)
    result.outcome          # "ok", "line-differs", ...
    result.to_dict()        # exactly what ``ordano-check --json --report`` prints for the file
    dialect = ordano.sniff("data.csv")
    pandas.read_csv("data.csv", **dialect.pandas_kwargs())

A source is a path (``str`` or ``os.PathLike``), ``bytes`` in memory, or a binary file object
(read in blocks from where it stands, as standard input is). The file is read without the GIL;
Ctrl-C cancels a check within a tenth of a second.
"""

from __future__ import annotations

import io
import json
import os

from . import _ordano

# What a check needs and no more: the start of a script that checks one file is part of its
# time. The readers' helpers, check_many's pool and the type names are imported when used.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Union

__all__ = ["check", "check_many", "sniff", "split_rows", "Result", "Dialect", "Source"]


def __getattr__(name: str) -> Any:
    # Source and Progress, the type names of the stubs, for a caller's own annotations.
    if name in ("Source", "Progress"):
        from typing import Any, Callable, Optional, Union
        globals()["Source"] = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes,
                                    bytearray, memoryview, io.BufferedIOBase, io.RawIOBase, Any]
        globals()["Progress"] = Callable[[int, int], Optional[bool]]
        return globals()[name]
    raise AttributeError(f"module 'ordano' has no attribute {name!r}")


class _Fields:
    """A JSON object of the command's, its keys read as attributes."""

    __slots__ = ("_fields",)

    def __init__(self, fields: Dict[str, Any]) -> None:
        self._fields = fields

    def __getattr__(self, name: str) -> Any:
        try:
            return self._fields[name]
        except KeyError:
            raise AttributeError(name) from None

    def __dir__(self) -> List[str]:
        return sorted(set(super().__dir__()) | set(self._fields))


class Result(_Fields):
    """One file's answer: the fields of the command's ``--json`` object as attributes.

    ``outcome`` is ``"ok"``, ``"line-differs"``, ``"first-line-no-delimiter"``,
    ``"unclosed-quote"``, ``"no-delimiter"``, ``"not-found"``, ``"cannot-open"``,
    ``"read-error"`` or ``"cancelled"``; ``message`` the command's text, ``line`` its number
    (or None). With ``report=True`` every figure of the report and ``findings`` too.
    """

    __slots__ = ()

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Result) and self._fields == other._fields

    def __repr__(self) -> str:
        return f"Result(file={self._fields.get('file')!r}, outcome={self.outcome!r}, line={self.line!r})"

    @property
    def ok(self) -> bool:
        """Whether the file seems OK (the command's exit status 0)."""
        return self._fields["outcome"] == "ok"

    def to_dict(self) -> Dict[str, Any]:
        """The command's JSON object for the file, as ``json.loads`` gives it."""
        import copy
        return copy.deepcopy(self._fields)


def _is_path(source: Any) -> bool:
    return isinstance(source, (str, os.PathLike))


def _name(source: Any) -> bytes:
    # The name's bytes as the system takes them, also for names that are not UTF-8.
    return os.fsencode(os.fspath(source))


def _readable(source: Any) -> None:
    if isinstance(source, io.TextIOBase):
        raise TypeError("a binary file object is needed (open the file with 'rb')")
    if not (hasattr(source, "readinto") or hasattr(source, "read")):
        raise TypeError(f"cannot check a {type(source).__name__}: give a path, bytes or a "
                        "binary file object")


# The command's options that the keywords below stand for, and a value its parser takes; a
# build whose command lacks one refuses the keyword instead of ignoring it.
_NEWER_OPTIONS = {"encoding": ("--encoding", "utf-8"), "comment": ("--comment", "#"),
                  "skip": ("--skip", "1"), "skip_initial_space": ("--skip-initial-space",)}


_HAS: Dict[str, bool] = {}


def _command_has(keyword: str) -> bool:
    if keyword not in _HAS:
        option = _NEWER_OPTIONS[keyword]
        _HAS[keyword] = option[0] not in _ordano.usage_error(["--quote", '"', *option])
    return _HAS[keyword]


def _newer(keyword: str, value: Any) -> List[str]:
    if not _command_has(keyword):
        raise ValueError(f"{keyword}: not supported yet")
    option = _NEWER_OPTIONS[keyword][0]
    return [option] if value is True else [option, str(value)]


def _arguments(delimiter: Optional[str] = ",", quote: Optional[str] = None,
               escape: Optional[str] = None, fixed_width: bool = False, report: bool = False,
               findings: bool = False, header: bool = False,
               expect: Union[None, int, str] = None, encoding: Optional[str] = None,
               comment: Optional[str] = None, skip: Optional[int] = None,
               skip_initial_space: bool = False, max_lines: Optional[int] = None,
               decompress: bool = True) -> List[str]:
    """The command's arguments for these keywords; its parser checks them."""
    args: List[str] = []
    if fixed_width:
        args.append("--fixed-width")
        if delimiter not in (",", None):
            args += ["--delimiter", delimiter]
    elif quote == "auto":
        if delimiter not in (",", "auto", None):
            raise ValueError("quote='auto' finds the delimiter too: leave delimiter out")
        args += ["--csv", "auto"]
    elif delimiter is not None:
        args += ["--delimiter", delimiter]
    if quote is not None and quote != "auto":
        args += ["--quote", quote]
    if escape is not None:
        args += ["--escape", escape]
    if report or findings:
        args.append("--report")  # the JSON object has the findings with the report
    if header:
        args.append("--header")
    if expect is not None:
        if isinstance(expect, bool) or not isinstance(expect, (int, str)):
            raise ValueError("expect: give a number of fields (or characters) or 'common'")
        args += ["--expect", str(expect)]
    if max_lines is not None:
        args += ["--max-lines", str(max_lines)]
    if not decompress:
        args.append("--no-decompress")
    for keyword, value, default in (("encoding", encoding, None), ("comment", comment, None),
                                    ("skip", skip, None),
                                    ("skip_initial_space", skip_initial_space, False)):
        if value != default:
            args += _newer(keyword, value)
    return args


def check(source: Source, *, delimiter: Optional[str] = ",", quote: Optional[str] = None,
          escape: Optional[str] = None, fixed_width: bool = False, report: bool = False,
          findings: bool = False, header: bool = False, expect: Union[None, int, str] = None,
          encoding: Optional[str] = None, comment: Optional[str] = None,
          skip: Optional[int] = None, skip_initial_space: bool = False,
          max_lines: Optional[int] = None, decompress: bool = True,
          progress: Optional[Progress] = None) -> Result:
    """Checks one file as ``ordano-check --json`` does and returns its result.

    ``delimiter="auto"`` finds the delimiter, ``quote="auto"`` the delimiter and the quote
    (``--csv auto``). ``report`` (or ``findings``) reads the file to its end for every figure
    and the findings (``--report``). ``progress(done, total)`` is called a few times a second;
    returning False cancels the check (outcome ``"cancelled"``). A usage error is a
    ValueError with the command's text; a file that cannot be read is a result
    (``"not-found"``, ``"cannot-open"``, ``"read-error"``), not an exception.
    """
    args = _arguments(delimiter, quote, escape, fixed_width, report, findings, header, expect,
                      encoding, comment, skip, skip_initial_space, max_lines, decompress)
    return _check(source, args, progress)


def _usable_cpus() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def check_many(paths: Iterable[Source], *, jobs: Optional[int] = None,
               arguments: Optional[List[str]] = None, **options: Any) -> Iterator[Result]:
    """Checks many files side by side, as ``--jobs`` does, and yields one result per file in
    the order given. ``jobs`` defaults to one for each CPU the process may use. The keywords
    are those of ``check``; or ``arguments``, the command's own options as text (``["-d",
    "tab", "--report"]``), for a tool that passes them on. Closing the generator, or Ctrl-C,
    cancels the checks under way."""
    if "progress" in options:
        raise ValueError("check_many: progress is for one check; count the results instead")
    if arguments is not None:
        if options:
            raise ValueError("check_many: give the keywords or arguments, not both")
        args = [str(a) for a in arguments]
        error = _ordano.usage_error(args)
        if error:
            raise ValueError(error)
    else:
        args = _arguments(**options)
    if jobs is None:
        jobs = _usable_cpus()
    if isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1:
        raise ValueError("jobs: give a number of files to check at once, at least 1")
    return _many(iter(paths), args, jobs)


def _many(paths: Iterator[Source], args: List[str], jobs: int) -> Iterator[Result]:
    import collections
    import concurrent.futures
    stop = False

    def going(done: int, total: int) -> bool:
        return not stop

    # A window of files ahead of the one given out keeps every thread busy, in bounded memory.
    pending: "collections.deque[concurrent.futures.Future[Result]]" = collections.deque()
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
    try:
        for path in paths:
            pending.append(pool.submit(_check, path, args, going))
            if len(pending) >= 2 * jobs:
                yield pending.popleft().result()
        while pending:
            yield pending.popleft().result()
    finally:
        stop = True
        for future in pending:
            future.cancel()
        pool.shutdown(wait=True)


def _check(source: Source, args: List[str], progress: Optional[Progress]) -> Result:
    if _is_path(source):
        text = _ordano.check(_name(source), True, args, progress)
    else:
        if not isinstance(source, (bytes, bytearray, memoryview)):
            _readable(source)
        text = _ordano.check(source, False, args, progress)
    return Result(json.loads(text))


# The encodings of the sniffer as Python's codecs name them: with a byte-order mark the codec
# that reads past it.
_PYTHON_ENCODINGS = {
    ("UTF-8", False): "utf-8", ("UTF-8", True): "utf-8-sig",
    ("UTF-16LE", False): "utf-16-le", ("UTF-16LE", True): "utf-16",
    ("UTF-16BE", False): "utf-16-be", ("UTF-16BE", True): "utf-16",
    ("UTF-32LE", False): "utf-32-le", ("UTF-32LE", True): "utf-32",
    ("UTF-32BE", False): "utf-32-be", ("UTF-32BE", True): "utf-32",
}
_LINE_ENDINGS = {"lf": "\n", "crlf": "\r\n", "cr": "\r"}


class Dialect(_Fields):
    """A file's dialect as the sniffer found it: the fields of ``ordano-check --sniff --json``.

    ``outcome`` is ``"found"`` (a single column too: ``fields`` 1), ``"no-table"`` (free text:
    only ``line_break`` and ``encoding`` are known), ``"binary"`` or the failure's word
    (``"not-found"``...).
    ``delimiter``, ``quote`` and ``escape`` are characters (``quote``/``escape`` None when the
    file has none), ``line_break`` ``"lf"``, ``"crlf"``, ``"cr"`` or None, ``encoding`` the
    name the check reads it as (``"UTF-8"``, ``"UTF-16LE"``...; ``single_byte`` when the bytes
    are no UTF-8), ``header`` whether the first record names the columns, ``skip`` the lines
    above the table, ``fields`` the field count of its records, ``comment`` the character that
    starts comment lines or None, ``skip_initial_space`` whether spaces follow every delimiter,
    ``confidence`` from 0 to 1.
    """

    __slots__ = ()

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Dialect) and self._fields == other._fields

    def __repr__(self) -> str:
        if not self.found:
            return f"Dialect(outcome={self.outcome!r})"
        return (f"Dialect(delimiter={self.delimiter!r}, quote={self.quote!r}, "
                f"escape={self.escape!r}, header={self.header!r}, skip={self.skip!r}, "
                f"fields={self.fields!r})")

    @property
    def found(self) -> bool:
        """Whether the sample reads as a table."""
        return self._fields["outcome"] == "found"

    @property
    def python_encoding(self) -> str:
        """The encoding as Python's ``open()`` and pandas take it."""
        # Bytes of a code page that are not UTF-8: Windows-1252 is the common one.
        if self._fields.get("single_byte"):
            return "cp1252"
        key = (self._fields["encoding"], bool(self._fields["byte_order_mark"]))
        return _PYTHON_ENCODINGS.get(key, "utf-8")

    def to_dict(self) -> Dict[str, Any]:
        """The command's ``--sniff --json`` object for the file."""
        import copy
        return copy.deepcopy(self._fields)

    def _table(self) -> None:
        if not self.found:
            raise ValueError(f"no dialect to read with: {self._fields['message']}")

    def to_csv_dialect(self) -> type:
        """A ``csv.Dialect`` subclass for Python's ``csv.reader``; open the file with
        ``encoding=dialect.python_encoding, newline=""`` and pass ``skip`` lines first."""
        import csv
        self._table()
        quote, escape = self._fields["quote"], self._fields["escape"]
        attributes = {
            "delimiter": self._fields["delimiter"],
            "quotechar": quote,
            "escapechar": escape,
            "doublequote": quote is not None and escape is None,
            "skipinitialspace": bool(self._fields.get("skip_initial_space")),
            "lineterminator": _LINE_ENDINGS.get(self._fields["line_break"] or "", "\r\n"),
            "quoting": csv.QUOTE_MINIMAL if quote is not None else csv.QUOTE_NONE,
            "strict": False,
        }
        return type("SniffedDialect", (csv.Dialect,), attributes)

    def pandas_kwargs(self) -> Dict[str, Any]:
        """Arguments for ``pandas.read_csv`` that read the file as the sniffer found it."""
        import csv
        self._table()
        delimiter, quote = self._fields["delimiter"], self._fields["quote"]
        escape = self._fields["escape"]
        kwargs: Dict[str, Any] = {
            "sep": delimiter,
            "header": 0 if self._fields["header"] else None,
            "skiprows": self._fields["skip"],
            "encoding": self.python_encoding,
            "quoting": csv.QUOTE_MINIMAL if quote is not None else csv.QUOTE_NONE,
            "doublequote": quote is not None and escape is None,
        }
        if quote is not None:
            kwargs["quotechar"] = quote
        if escape is not None:
            kwargs["escapechar"] = escape
        if self._fields.get("single_byte"):
            kwargs["encoding_errors"] = "replace"
        if self._fields.get("comment") is not None:
            kwargs["comment"] = self._fields["comment"]
        if self._fields.get("skip_initial_space"):
            kwargs["skipinitialspace"] = True
        if self._fields["line_break"] == "cr":
            kwargs["lineterminator"] = "\r"
        # pandas' C parser takes a delimiter of one byte only.
        if len(delimiter.encode("utf-8")) > 1:
            kwargs["engine"] = "python"
        return kwargs

    def duckdb_kwargs(self) -> Dict[str, Any]:
        """Arguments for ``duckdb.read_csv`` (its Python API's names: ``delimiter``,
        ``quotechar``, ``escapechar``, ``skiprows``, ``lineterminator`` stand for SQL's
        ``delim``, ``quote``, ``escape``, ``skip``, ``new_line``). DuckDB reads UTF-8, UTF-16LE
        and Latin-1: another encoding is a ValueError (convert the file with iconv first)."""
        self._table()
        kwargs: Dict[str, Any] = {
            "delimiter": self._fields["delimiter"],
            "header": bool(self._fields["header"]),
            "skiprows": self._fields["skip"],
        }
        quote, escape = self._fields["quote"], self._fields["escape"]
        # No quote: DuckDB is left to its own default, which reads a file without quotes alike.
        if quote is not None:
            kwargs["quotechar"] = quote
            # A doubled quote is DuckDB's escape equal to the quote.
            kwargs["escapechar"] = quote if escape is None else escape
        if self._fields.get("comment") is not None:
            kwargs["comment"] = self._fields["comment"]
        if self._fields["line_break"] is not None:
            kwargs["lineterminator"] = _LINE_ENDINGS[self._fields["line_break"]]
        if self._fields.get("single_byte"):
            kwargs["encoding"] = "latin-1"
        elif self._fields["encoding"] == "UTF-16LE":
            kwargs["encoding"] = "utf-16"
        elif self._fields["encoding"] != "UTF-8":
            raise ValueError(f"DuckDB's read_csv reads UTF-8, UTF-16LE and Latin-1, not "
                             f"{self._fields['encoding']}: convert the file first")
        return kwargs


def sniff(source: Source) -> Dialect:
    """The dialect of a file, from its first bytes (at most 256 KiB), as
    ``ordano-check --sniff --json`` finds it."""
    if _is_path(source):
        text = _ordano.sniff(_name(source), True)
    else:
        if not isinstance(source, (bytes, bytearray, memoryview)):
            _readable(source)
        text = _ordano.sniff(source, False)
    return Dialect(json.loads(text))


def split_rows(path: Union[str, "os.PathLike[str]"], *, valid: Optional[Any] = None,
               invalid: Optional[Any] = None, rejects: Optional[Any] = None,
               progress: Optional[Progress] = None, **options: Any) -> Result:
    """Checks a file and writes its good rows to ``valid``, the rows that differ to
    ``invalid`` and a JSON line for each of those to ``rejects``, exactly as ``--valid``,
    ``--invalid`` and ``--rejects`` do: each OUT is written beside its target and renamed
    over it at the end, and only when the file could be read to its end. A write error is an
    OSError; the keywords are those of ``check``."""
    if not _is_path(path):
        raise ValueError("split_rows reads a path (rows out need a file that stays in place)")
    args = _arguments(**options)
    outs = [(flag, out) for flag, out in (("--valid", valid), ("--invalid", invalid),
                                          ("--rejects", rejects)) if out is not None]
    if not outs:
        raise ValueError("split_rows: give valid, invalid or rejects")
    for flag, out in outs:
        args += [flag, os.fsdecode(os.fspath(out))]
    return Result(json.loads(_ordano.split_rows(_name(path), args, progress)))
