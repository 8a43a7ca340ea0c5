"""split_rows writes what --valid, --invalid and --rejects write, byte for byte, and refuses
what the command refuses."""

import os
import signal
import time

import pytest

import ordano
from conftest import PROGRAM
import subprocess

FILES = [
    ("ragged.csv", b"a,b,c\n1,2,3\n4,5\n\n6,7,8\n9\n", {}),
    ("crlf.csv", b"a,b\r\n1,2\r\n3\r\n4,5\r\n", {}),
    ("quoted.csv", b'a,b\n"1\n2",3\n"x",y,z\n', {"quote": '"'}),
    ("bom.csv", b"\xef\xbb\xbfa;b\n1;2\n3\n", {"delimiter": ";"}),
    ("semi.csv", b"id;name;price\n1;ann;3,5\n2;bob;4,0\n3;cy;2,5\n4;dd;1,0\n5;x;y;z\n",
     {"delimiter": "auto"}),
]


@pytest.mark.parametrize("name,content,keywords", FILES, ids=[f[0] for f in FILES])
def test_rows_equal_the_commands(tmp_path, name, content, keywords):
    path = tmp_path / name
    path.write_bytes(content)
    ours = {k: tmp_path / f"ours.{k}" for k in ("valid", "invalid", "rejects")}
    theirs = {k: tmp_path / f"theirs.{k}" for k in ("valid", "invalid", "rejects")}
    result = ordano.split_rows(path, **{k: str(v) for k, v in ours.items()}, **keywords)
    args = ordano._arguments(**keywords)
    for k, v in theirs.items():
        args += [f"--{k}", str(v)]
    run = subprocess.run([PROGRAM, "--json", "--quiet", *args, "--", str(path)],
                         capture_output=True, check=False)
    for k in ours:
        assert ours[k].read_bytes() == theirs[k].read_bytes(), k
    import json
    assert result.to_dict() == json.loads(run.stdout)
    assert ordano.check(path, **keywords).outcome == result.outcome


def test_only_the_outs_asked_for_are_written(tmp_path):
    path = tmp_path / "ragged.csv"
    path.write_bytes(FILES[0][1])
    result = ordano.split_rows(path, valid=tmp_path / "good.csv")
    assert result.outcome == "line-differs"
    assert (tmp_path / "good.csv").read_bytes() == b"a,b,c\n1,2,3\n\n6,7,8\n"
    assert sorted(os.listdir(tmp_path)) == ["good.csv", "ragged.csv"]


def test_errors(tmp_path):
    path = tmp_path / "ragged.csv"
    path.write_bytes(FILES[0][1])
    with pytest.raises(ValueError):
        ordano.split_rows(path)  # no OUT
    with pytest.raises(ValueError):
        ordano.split_rows(path, valid=path)  # over its own input
    with pytest.raises(OSError):
        ordano.split_rows(path, valid=tmp_path / "no" / "such" / "folder" / "v.csv")
    kept = tmp_path / "kept.csv"
    kept.write_bytes(b"precious\n")
    # A file that cannot be checked writes nothing, as the command does.
    result = ordano.split_rows(tmp_path / "absent.csv", valid=kept)
    assert result.outcome == "not-found"
    assert kept.read_bytes() == b"precious\n"


def test_ctrl_c_stays_pythons_after_rows_out(tmp_path):
    # The rows' writer removes its temporary files on a signal only in the command: here a
    # KeyboardInterrupt must still be raised, not the process ended.
    path = tmp_path / "ragged.csv"
    path.write_bytes(FILES[0][1])
    ordano.split_rows(path, valid=tmp_path / "v.csv", invalid=tmp_path / "i.csv")
    with pytest.raises(KeyboardInterrupt):
        os.kill(os.getpid(), signal.SIGINT)
        for _ in range(100):
            time.sleep(0.01)
