"""What the module's tests share: the command built beside it, run on the same files."""

import json
import os
import subprocess

import pytest

PROGRAM = os.environ.get("ORDANO_CHECK", "ordano-check")


def command(args, *files, stdin=None):
    """The command's JSON objects for files (or standard input) and its exit status."""
    run = subprocess.run([PROGRAM, "--json", "--quiet", *args, "--", *files], input=stdin,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    objects = [json.loads(line) for line in run.stdout.decode().splitlines()]
    return objects, run.returncode


@pytest.fixture
def folder(tmp_path):
    return tmp_path
