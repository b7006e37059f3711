"""The example host: two bots, three players, conversations saved."""

import os
import pathlib
import subprocess
import sys

import orven

EXAMPLE = pathlib.Path(__file__).parents[1] / "examples" / "arena.py"


def run_example():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(orven.__file__)))
    return subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True, timeout=120, env=env)


def test_the_example_answers_every_player_and_saves_each_conversation(bots):
    first = run_example()
    assert (first.returncode, first.stderr) == (0, "")
    lines = first.stdout.splitlines()
    assert [line.split(">")[0] for line in lines] == [
        "ann@kavrel", "bob@vexa", "cid@kavrel", "bob@vexa", "ann@kavrel", "cid@vexa", "bob@vexa"]
    assert lines[4] == "ann@kavrel> As far as I know, you are Ann. "
    assert lines[6] == "bob@vexa> You are Bob. Try not to stand still. "
    saved = {path.relative_to(bots).as_posix() for path in bots.glob("*/data/player-*.txt")}
    assert saved == {"kavrel/data/player-ann.txt", "kavrel/data/player-cid.txt",
                     "vexa/data/player-bob.txt", "vexa/data/player-cid.txt"}
    assert "\nname=*ann\n" in (bots / "kavrel/data/player-ann.txt").read_text(encoding="utf-8")
    # The second run loads what the first saved: Bob's previous reply is
    # the first run's last.
    second = run_example()
    assert second.returncode == 0
    with orven.Bot("vexa/data/orven.ini") as vexa, vexa.chat() as bob:
        bob.load("vexa/data/player-bob.txt")
        assert bob["name"] == "bob"
