"""Fixtures of the binding's tests: fresh copies of the example bots.

The bots' settings name their files from the folder that holds the bot
folder, so each test runs with that folder, a scratch copy, as its working
folder. The bots are compiled once per session and copied compiled.
"""

import os
import pathlib
import shutil

import pytest

import orven

EXAMPLES = pathlib.Path(os.environ.get("ORVEN_EXAMPLES", pathlib.Path(__file__).parents[3] / "examples")).resolve()
BOTS = ("kavrel", "vexa")


@pytest.fixture(scope="session")
def compiled_bots(tmp_path_factory):
    root = tmp_path_factory.mktemp("compiled")
    for name in BOTS:
        shutil.copytree(EXAMPLES / name, root / name, ignore=shutil.ignore_patterns("*.log", "gossip.txt"))
    previous = os.getcwd()
    os.chdir(root)
    try:
        for name in BOTS:
            orven.Bot(f"{name}/data/orven.ini").close()
    finally:
        os.chdir(previous)
    return root


@pytest.fixture
def bots(compiled_bots, tmp_path, monkeypatch):
    """A folder holding fresh compiled copies of kavrel/ and vexa/, as the working folder."""
    for name in BOTS:
        shutil.copytree(compiled_bots / name, tmp_path / name)
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def kavrel(bots):
    with orven.Bot("kavrel/data/orven.ini") as bot:
        yield bot


@pytest.fixture
def chat(kavrel):
    with kavrel.chat() as c:
        c.seed(1)
        yield c


def needs(call):
    """Skips a test of a call that this liborven lacks."""
    return pytest.mark.skipif(getattr(orven, "_" + call) is None, reason=f"this liborven has no orven_{call}")
