# Type hints of the ordano package: the names editors complete. The fields of Result and Dialect
# are those of the command's JSON objects; the report's are there with report=True only.
import csv
import os
from typing import Any, Callable, Dict, Iterable, Iterator, List, Literal, Optional, Union

Source = Union[str, os.PathLike[str], os.PathLike[bytes], bytes, bytearray, memoryview, Any]
Progress = Callable[[int, int], Optional[bool]]
Outcome = Literal["ok", "line-differs", "first-line-no-delimiter", "unclosed-quote",
                  "no-delimiter", "not-found", "cannot-open", "read-error", "cancelled"]

class Result:
    file: str
    mode: Literal["delimited", "fixed-width"]
    delimiter: Optional[str]
    quote: Optional[str]
    open_quote_line: Optional[int]
    outcome: Outcome
    message: str
    line: Optional[int]
    reason: Optional[str]
    # With report=True:
    encoding: str
    byte_order_mark: bool
    compression: Optional[str]
    compressed_bytes: Optional[int]
    bytes: int
    lines: int
    non_empty_lines: int
    empty_lines: int
    line_breaks: Dict[str, int]
    last_line_without_break: bool
    replaced: int
    expected: Dict[str, Any]
    differing_lines: int
    first_differing: List[Dict[str, Any]]
    more_differing: int
    distribution: List[Dict[str, Any]]
    distribution_capped: bool
    uncounted_lines: int
    findings: List[Dict[str, Any]]
    # With delimiter="auto" or quote="auto": the dialect found; with the report, one suggested.
    dialect: Dict[str, Any]
    suggested_dialect: Dict[str, Any]
    def __init__(self, fields: Dict[str, Any]) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    @property
    def ok(self) -> bool: ...
    def to_dict(self) -> Dict[str, Any]: ...

class Dialect:
    file: str
    outcome: Literal["found", "no-table", "binary", "not-found", "cannot-open", "read-error"]
    message: str
    delimiter: Optional[str]
    quote: Optional[str]
    escape: Optional[str]
    line_break: Optional[Literal["lf", "crlf", "cr"]]
    encoding: str
    byte_order_mark: bool
    single_byte: bool
    header: bool
    ragged_header: bool
    skip: Optional[int]
    comment: Optional[str]
    skip_initial_space: bool
    fields: Optional[int]
    confidence: Optional[float]
    runner_up: Optional[Dict[str, Any]]
    reason: Optional[str]
    def __init__(self, fields: Dict[str, Any]) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    @property
    def found(self) -> bool: ...
    @property
    def python_encoding(self) -> str: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def to_csv_dialect(self) -> type[csv.Dialect]: ...
    def pandas_kwargs(self) -> Dict[str, Any]: ...
    def duckdb_kwargs(self) -> Dict[str, Any]: ...

def check(source: Source, *, delimiter: Optional[str] = ",", quote: Optional[str] = None,
          escape: Optional[str] = None, fixed_width: bool = False, report: bool = False,
          findings: bool = False, header: bool = False, expect: Union[None, int, str] = None,
          encoding: Optional[str] = None, comment: Optional[str] = None,
          skip: Optional[int] = None, skip_initial_space: bool = False,
          max_lines: Optional[int] = None, decompress: bool = True,
          progress: Optional[Progress] = None) -> Result: ...
def check_many(paths: Iterable[Source], *, jobs: Optional[int] = None,
               arguments: Optional[List[str]] = None, delimiter: Optional[str] = ",",
               quote: Optional[str] = None, escape: Optional[str] = None,
               fixed_width: bool = False, report: bool = False, findings: bool = False,
               header: bool = False, expect: Union[None, int, str] = None,
               encoding: Optional[str] = None, comment: Optional[str] = None,
               skip: Optional[int] = None, skip_initial_space: bool = False,
               max_lines: Optional[int] = None, decompress: bool = True) -> Iterator[Result]: ...
def split_rows(path: Union[str, os.PathLike[str]], *,
               valid: Union[None, str, os.PathLike[str]] = None,
               invalid: Union[None, str, os.PathLike[str]] = None,
               rejects: Union[None, str, os.PathLike[str]] = None,
               progress: Optional[Progress] = None, delimiter: Optional[str] = ",",
               quote: Optional[str] = None, escape: Optional[str] = None,
               fixed_width: bool = False, report: bool = False, findings: bool = False,
               header: bool = False, expect: Union[None, int, str] = None,
               encoding: Optional[str] = None, comment: Optional[str] = None,
               skip: Optional[int] = None, skip_initial_space: bool = False,
               max_lines: Optional[int] = None, decompress: bool = True) -> Result: ...
def sniff(source: Source) -> Dialect: ...
