"""Ctrl-C and the progress callback cancel a long check, and a check lets other threads run:
a large sparse file (a terabyte of NUL bytes, one line) takes minutes to read to its end."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import ordano

TERABYTE = 1 << 40


@pytest.fixture
def sparse(tmp_path):
    path = tmp_path / "sparse.csv"
    with open(path, "wb") as f:
        f.truncate(TERABYTE)
    return path


def test_keyboard_interrupt_cancels_a_long_check(sparse):
    sent = []

    def interrupt():
        time.sleep(0.3)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    threading.Thread(target=interrupt, daemon=True).start()
    with pytest.raises(KeyboardInterrupt):
        ordano.check(sparse, fixed_width=True)
    # Within a tenth of a second as a rule; the margin is for a loaded machine, far below the
    # minutes the whole file takes.
    assert time.monotonic() - sent[0] < 5


def test_progress_returning_false_cancels(sparse):
    seen = []

    def progress(done, total):
        seen.append((done, total))
        return len(seen) < 2

    result = ordano.check(sparse, progress=progress)
    assert result.outcome == "cancelled"
    assert result.to_dict()["outcome"] == "cancelled"
    assert len(seen) == 2 and 0 < seen[0][0] <= seen[1][0] < TERABYTE
    assert [total for _, total in seen] == [TERABYTE, TERABYTE]


def test_progress_is_called_a_few_times_a_second(sparse):
    seen = []

    def progress(done, total):
        seen.append(time.monotonic())
        return seen[-1] - seen[0] < 1.5

    assert ordano.check(sparse, progress=progress).outcome == "cancelled"
    # Every 250 ms: a slow machine makes fewer calls, never more.
    assert 2 <= len(seen) <= (seen[-1] - seen[0]) / 0.25 + 2


def test_an_exception_in_progress_is_raised(sparse):
    def progress(done, total):
        raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        ordano.check(sparse, progress=progress)


# With a switch interval of hours a thread that holds the GIL keeps it while it runs; the main
# thread then gets it back from a check only if the check lets it go while reading. Run in a
# process of its own, which ends by its timeout if the GIL is held.
GIL_PROBE = textwrap.dedent("""
    import sys, threading
    import ordano
    sys.setswitchinterval(3600)
    inside, stop = threading.Event(), threading.Event()
    results = []

    def progress(done, total):
        inside.set()
        return not stop.is_set()

    def work(path):
        results.append(ordano.check(path, progress=progress).outcome)

    threads = [threading.Thread(target=work, args=(p,)) for p in sys.argv[1:]]
    for t in threads:
        t.start()
    inside.wait()
    # A thread is inside a check, past its callback, and this one runs.
    stop.set()
    for t in threads:
        t.join()
    print(" ".join(results))
""")


def test_the_gil_is_released_while_reading(sparse, tmp_path):
    other = tmp_path / "other.csv"
    with open(other, "wb") as f:
        f.truncate(TERABYTE)
    run = subprocess.run([sys.executable, "-c", GIL_PROBE, str(sparse), str(other)],
                         capture_output=True, text=True, timeout=120, check=False)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["cancelled", "cancelled"]
