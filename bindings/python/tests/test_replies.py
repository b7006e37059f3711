"""Replies, predicates, files and traces through the binding, byte for byte
what the C interface gives."""

import re

import pytest

import orven
from conftest import EXAMPLES, needs

TRANSCRIPTS = sorted((EXAMPLES / "kavrel" / "tests").glob("*.txt"))


@pytest.mark.parametrize("transcript", TRANSCRIPTS, ids=lambda p: p.stem)
def test_the_example_bots_transcripts_pass(kavrel, transcript):
    # The transcripts that `orven test` plays (seed 1, fresh chat, trailing
    # blanks and line end ignored), played through the binding.
    chat = kavrel.chat()
    chat.seed(1)
    reply = pattern = None
    checked = 0
    for number, line in enumerate(transcript.read_text(encoding="utf-8").splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        kind, value = line[0], line[2:]
        where = f"{transcript.name}:{number}"
        if kind == ">":
            reply = chat.respond(value).rstrip(" \n")
            pattern = chat.last_pattern
        elif kind == "!":
            name, _, text = value.partition("=")
            chat[name] = text
        elif kind == "<":
            assert reply == value.rstrip(" \n"), where
            checked += 1
        elif kind == "=":
            assert pattern == value, where
            checked += 1
        elif kind == "~":
            assert re.search(value, reply), where
            checked += 1
    assert checked > 0


def test_a_reply_ends_with_a_line_feed_and_an_empty_input_gives_one(chat):
    assert chat.respond("hello").endswith("\n")
    assert chat.respond("") == "\n"


def test_predicates_read_and_set_in_any_case(chat):
    chat["Name"] = "Ann"
    assert chat["NAME"] == "Ann"
    assert chat.get("name") == "Ann"
    assert "name" in chat
    assert chat.vars()["name"] == "Ann"
    assert chat.respond("what is my name") == "As far as I know, you are Ann. \n"


def test_a_missing_predicate_is_a_key_error(chat):
    with pytest.raises(KeyError):
        chat["no such predicate"]
    with pytest.raises(KeyError):
        chat["x" * 41]
    assert chat.get("no such predicate", "none") == "none"
    assert "no such predicate" not in chat


def test_vars_lists_the_data_files_predicates_in_their_order(chat):
    names = list(chat.vars())
    data = (EXAMPLES / "kavrel" / "data" / "bot.txt").read_text(encoding="utf-8").splitlines()[1:]
    assert names == [line.split("=", 1)[0].lower() for line in data if "=" in line]


def test_last_pattern_is_empty_before_any_match(chat):
    assert chat.last_pattern == ""
    chat.respond("my name is Ann")
    assert chat.last_pattern == "MY NAME IS *"


def test_the_same_seed_gives_the_same_replies(kavrel):
    lines = ["hello", "lol", "gg", "you are a camper", "lol", "gg", "bye"] * 3
    runs = []
    for _ in range(2):
        with kavrel.chat() as c:
            c.seed(77)
            runs.append([c.respond(line) for line in lines])
    assert runs[0] == runs[1]


def test_save_then_load_gives_the_conversation_back(kavrel, bots):
    with kavrel.chat() as ann:
        ann.respond("my name is Ann")
        ann.save("kavrel/data/ann.txt")
        saved = (bots / "kavrel/data/ann.txt").read_bytes()
        state = ann.vars()
    with kavrel.chat() as again:
        again.load("kavrel/data/ann.txt")
        assert again.vars() == state
        # A previous reply read from a file keeps its line end (an empty
        # line 2 when saved again): from then on a load and a save change nothing.
        again.save("kavrel/data/again.txt")
        again.load("kavrel/data/again.txt")
        again.save("kavrel/data/third.txt")
        assert (bots / "kavrel/data/third.txt").read_bytes() == (bots / "kavrel/data/again.txt").read_bytes()
        assert again.respond("what is my name") == "As far as I know, you are Ann. \n"
    assert state["name"] == "ann" and b"\nname=*ann\n" in saved


def test_loading_a_file_that_does_not_exist_gives_a_fresh_chat(chat, bots):
    chat["name"] = "Ann"
    chat.load("kavrel/data/nobody.txt")
    assert chat.get("name") != "Ann"
    assert not (bots / "kavrel/data/nobody.txt").exists()


def test_paths_may_be_path_objects(chat, bots):
    chat.save(bots / "kavrel" / "data" / "p.txt")
    chat.load(bots / "kavrel" / "data" / "p.txt")


@needs("chat_dump")
def test_dump_is_what_save_writes_and_restore_brings_it_back(kavrel, bots):
    with kavrel.chat() as ann:
        ann.respond("my name is Ann")
        ann.save("kavrel/data/ann.txt")
        text = ann.dump()
        ann_state = ann.vars()
    assert isinstance(text, bytes)
    assert text == (bots / "kavrel/data/ann.txt").read_bytes()
    with kavrel.chat() as again:
        again.restore(text)
        assert again.vars() == ann_state
        # As after a load, the previous reply keeps its line end: from then
        # on a dump and a restore change nothing.
        second = again.dump()
        again.restore(second.decode("utf-8"))
        assert again.dump() == second


def test_trace_gives_each_step_and_none_stops_it(chat):
    lines = []
    chat.trace(lines.append)
    reply = chat.respond("my name is Ann")
    assert lines[0] == 'input "my name is Ann"'
    assert 'sentence "MY NAME IS ANN"' in lines
    assert any(line.strip().startswith("winner ") and 'pattern "MY NAME IS *"' in line for line in lines)
    assert lines[-1].strip() == 'reply "' + reply.rstrip(" \n") + '"' or any(
        line.strip().startswith('reply "') for line in lines
    )
    count = len(lines)
    chat.trace(None)
    chat.respond("hello")
    assert len(lines) == count


def test_utf8_crosses_both_ways(chat):
    for value in ["Zoë", "Ζωή", "日本語", "emoji 🎮 ok", "a" * 5000 + "é"]:
        chat["nickname"] = value
        assert chat["nickname"] == value
        assert chat.vars()["nickname"] == value
    chat["name"] = "Zoë"
    assert chat.respond("what is my name") == "As far as I know, you are Zoë. \n"
    # Letters of every language are matched as letters.
    chat.respond("my name is Renée")
    assert chat["name"].lower() == "renée"


@needs("version")
def test_version_has_three_numbers():
    assert re.fullmatch(r"\d+\.\d+\.\d+", orven.version())


def test_a_bot_opens_by_absolute_path_from_any_working_folder(bots, tmp_path_factory, monkeypatch):
    monkeypatch.chdir(tmp_path_factory.mktemp("elsewhere"))
    with orven.Bot(bots / "kavrel/data/orven.ini") as kavrel, orven.Bot(str(bots / "vexa/data/orven.ini")) as vexa:
        assert kavrel.chat().respond("what is my name") != vexa.chat().respond("what is my name")
        chat = vexa.chat()
        chat["name"] = "Bob"
        assert chat.respond("what is my name") == "You are Bob. Try not to stand still. \n"
