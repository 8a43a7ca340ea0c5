"""check_many keeps the order of the files and equals check file by file and the command's
objects for the same list."""

import pytest

import ordano
from conftest import command


def make_files(folder, count=60):
    paths = []
    for i in range(count):
        path = folder / f"f{i:02}.csv"
        lines = [f"{i},b,c"] * (i % 7 + 2)
        if i % 5 == 0:
            lines[1] = "x,y"
        if i % 11 == 0:
            lines = ["nodelimiter"] * 2
        path.write_text("\n".join(lines) + "\n")
        paths.append(path)
    paths.append(folder / "absent.csv")
    paths.reverse()  # not the order of the names
    return paths


@pytest.mark.parametrize("keywords", [{}, {"report": True}, {"delimiter": "auto"}],
                         ids=["plain", "report", "auto"])
def test_check_many_equals_check_in_order(tmp_path, keywords):
    paths = make_files(tmp_path)
    results = list(ordano.check_many(paths, jobs=4, **keywords))
    assert [r.file for r in results] == [str(p) for p in paths]
    assert results == [ordano.check(p, **keywords) for p in paths]
    expected, _ = command(ordano._arguments(**keywords), *map(str, paths))
    assert [r.to_dict() for r in results] == expected


def test_check_many_takes_any_iterable_and_stops_early(tmp_path):
    paths = make_files(tmp_path)
    results = ordano.check_many(iter(paths), jobs=2)
    first = next(results)
    assert first.outcome == "not-found"
    results.close()  # the checks under way are cancelled, nothing is left running
    with pytest.raises(ValueError, match="jobs"):
        list(ordano.check_many(paths, jobs=0))
    assert list(ordano.check_many([])) == []
