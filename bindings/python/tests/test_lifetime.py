"""Lifetimes: a chat keeps its bot alive, closing a bot closes its chats
first, and the garbage collector frees every chat before its bot in
whatever order it finds them."""

import gc
import itertools
import os
import subprocess
import sys
import weakref

import pytest

import orven


@pytest.fixture
def freed(monkeypatch):
    """Records the library's releases, in order: ("chat", p) and ("bot", p)."""
    events = []
    chat_free, bot_close, chat_new = orven._chat_free, orven._bot_close, orven._chat_new
    owner = {}

    def new(bot):
        chat = chat_new(bot)
        owner[chat] = bot
        return chat

    def free_chat(chat):
        events.append(("chat", chat, owner[chat]))
        chat_free(chat)

    def close_bot(bot):
        events.append(("bot", bot, bot))
        bot_close(bot)

    monkeypatch.setattr(orven, "_chat_new", new)
    monkeypatch.setattr(orven, "_chat_free", free_chat)
    monkeypatch.setattr(orven, "_bot_close", close_bot)
    return events


def assert_chats_freed_before_their_bots(events, bots, chats):
    closed = [e[1] for e in events if e[0] == "bot"]
    assert len(closed) == bots and len(set(closed)) == bots
    assert len([e for e in events if e[0] == "chat"]) == chats
    for i, (kind, _, bot) in enumerate(events):
        if kind == "chat":
            assert ("bot", bot, bot) in events[i + 1 :]


def test_a_chat_outlives_a_dropped_bot_reference(bots, freed):
    bot = orven.Bot("kavrel/data/orven.ini")
    alive = weakref.ref(bot)
    chat = bot.chat()
    del bot
    gc.collect()
    assert alive() is not None
    assert chat.respond("my name is Ann").endswith("\n")
    assert chat.bot is alive()
    assert freed == []
    del chat
    gc.collect()
    assert alive() is None
    assert_chats_freed_before_their_bots(freed, 1, 1)


def test_closing_a_bot_closes_its_chats_first(bots, freed):
    with orven.Bot("kavrel/data/orven.ini") as bot:
        chats = [bot.chat() for _ in range(3)]
        chats[1].close()
    assert bot.closed and all(chat.closed for chat in chats)
    assert [kind for kind, *_ in freed] == ["chat", "chat", "chat", "bot"]
    with pytest.raises(orven.Error, match="the chat is closed"):
        chats[0].respond("hi")
    bot.close()
    del chats
    gc.collect()
    assert len(freed) == 4


def test_with_blocks_close_in_the_right_order(bots, freed):
    with orven.Bot("kavrel/data/orven.ini") as bot, bot.chat() as ann:
        ann.respond("hello")
    assert ann.closed and bot.closed
    assert [kind for kind, *_ in freed] == ["chat", "bot"]


@pytest.mark.parametrize("order", list(itertools.permutations(range(3))))
def test_the_collector_frees_chats_before_their_bots_in_any_order(bots, freed, order):
    # Two bots and their chats tied into one cycle of garbage through trace
    # callbacks, so that the collector finalises them in an order of its own;
    # `order` varies which objects the cycle starts from.
    kavrel = orven.Bot("kavrel/data/orven.ini")
    vexa = orven.Bot("vexa/data/orven.ini")
    chats = [kavrel.chat(), vexa.chat(), kavrel.chat()]
    ring = [kavrel, vexa] + [chats[i] for i in order]
    for i, chat in enumerate(chats):
        chat.trace(lambda line, ring=ring, i=i: ring[i])
    watch = [weakref.ref(o) for o in ring]
    del kavrel, vexa, chats, ring, chat
    gc.collect()
    assert all(w() is None for w in watch)
    assert_chats_freed_before_their_bots(freed, 2, 3)


def test_objects_left_open_at_exit_end_the_interpreter_cleanly(bots):
    script = (
        "import orven\n"
        "bot = orven.Bot('kavrel/data/orven.ini')\n"
        "chats = [bot.chat() for _ in range(3)]\n"
        "chats[0].respond('hello')\n"
        "cycle = [bot, chats]\n"
        "chats[1].trace(lambda line: cycle)\n"
        "print('ok')\n"
    )
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(orven.__file__)))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60, env=env)
    assert (done.returncode, done.stdout, done.stderr) == (0, "ok\n", "")
