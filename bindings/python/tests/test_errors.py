"""Failures raise orven.Error with the library's reason; bad texts raise
TypeError or ValueError before anything crosses; nothing crashes."""

import pytest

import orven
from conftest import needs


def test_a_missing_settings_file_gives_the_librarys_reason(bots):
    with pytest.raises(orven.Error) as caught:
        orven.Bot("nobody/data/orven.ini")
    assert caught.value.reason == 'cannot read the settings file "nobody/data/orven.ini": No such file or directory'
    assert str(caught.value) == caught.value.reason


def test_a_knowledge_base_that_does_not_compile_gives_its_fault_and_messages(bots):
    source = bots / "kavrel/kb/player.orv"
    lines = source.read_text(encoding="utf-8").count("\n")
    with source.open("a", encoding="utf-8") as f:
        f.write("<category>\n<template>stray</template>\n</category>\n")
    (bots / "kavrel/data/patterns.txt").unlink()
    messages = []
    with pytest.raises(orven.Error) as caught:
        orven.Bot("kavrel/data/orven.ini", on_message=messages.append)
    fault = f"kavrel/kb/player.orv:{lines + 1}: tag <category> is out of place"
    assert caught.value.reason == "the knowledge base did not compile: " + fault
    assert "".join(messages).startswith("Loading original ORVEN DRUX files:\n\n")
    assert any(fault in message for message in messages)
    # Whole lines, as str.
    assert all(isinstance(message, str) and message.endswith("\n") for message in messages)


def test_an_exception_in_on_message_is_raised_once_the_open_is_over(bots):
    (bots / "kavrel/data/patterns.txt").unlink()

    def refuse(message):
        raise RuntimeError("stop: " + message)

    with pytest.raises(RuntimeError, match="^stop: Loading original"):
        orven.Bot("kavrel/data/orven.ini", on_message=refuse)
    # The bot was opened and closed again: it opens as before.
    orven.Bot("kavrel/data/orven.ini").close()


@pytest.mark.parametrize(
    "call, path, reason",
    [
        ("load", "kavrel/data", 'cannot read the conversation "kavrel/data": '),
        ("save", "kavrel/no such folder/ann.txt", 'cannot save the conversation to "kavrel/no such folder/ann.txt": '),
        ("save", "kavrel/data", 'cannot save the conversation to "kavrel/data": '),
    ],
)
def test_files_that_cannot_be_read_or_written_give_the_reason(chat, call, path, reason):
    chat["name"] = "Ann"
    with pytest.raises(orven.Error) as caught:
        getattr(chat, call)(path)
    assert caught.value.reason.startswith(reason), caught.value.reason
    assert len(caught.value.reason) > len(reason)
    assert chat["name"] == "Ann"


BAD_TEXTS = [
    (None, TypeError, "must be str, not NoneType"),
    (b"hello", TypeError, "must be str, not bytes"),
    (42, TypeError, "must be str, not int"),
    ("hel\0lo", ValueError, "NUL"),
    ("bad \ud800 surrogate", ValueError, "not valid text"),
]


@pytest.mark.parametrize("value, error, message", BAD_TEXTS)
def test_bad_texts_are_refused_everywhere_and_the_chat_goes_on(chat, value, error, message):
    calls = [
        lambda: chat.respond(value),
        lambda: chat[value],
        lambda: chat.__setitem__(value, "x"),
        lambda: chat.__setitem__("name", value),
    ]
    for call in calls:
        with pytest.raises(error, match=message):
            call()
    assert chat.respond("hello").endswith("\n")
    assert chat.get("name") != value


@pytest.mark.parametrize("value, error", [(None, TypeError), (3.5, TypeError), ("a\0b", ValueError)])
def test_bad_paths_are_refused(bots, chat, value, error):
    with pytest.raises(error):
        orven.Bot(value)
    with pytest.raises(error):
        chat.load(value)
    with pytest.raises(error):
        chat.save(value)


def test_an_empty_predicate_name_is_refused(chat):
    with pytest.raises(ValueError):
        chat[""] = "x"


def test_closed_objects_raise_instead_of_crashing(kavrel):
    chat = kavrel.chat()
    chat.close()
    chat.close()
    for call in (lambda: chat.respond("hi"), lambda: chat["name"], chat.vars, lambda: chat.last_pattern):
        with pytest.raises(orven.Error, match="the chat is closed"):
            call()
    kavrel.close()
    with pytest.raises(orven.Error, match="the bot is closed"):
        kavrel.chat()


def test_a_trace_callback_that_calls_its_own_chat_is_refused(chat):
    def reenter(line):
        chat.respond("hello")

    chat.trace(reenter)
    with pytest.raises(orven.Error, match="a chat's callback cannot call its own chat"):
        chat.respond("hi")
    chat.trace(None)
    assert chat.respond("hello").endswith("\n")


def test_an_exception_in_a_trace_callback_reaches_the_caller(chat):
    def fail(line):
        raise KeyError(line)

    chat.trace(fail)
    with pytest.raises(KeyError, match="input"):
        chat.respond("hello")
    chat.trace(None)


@needs("chat_restore")
def test_a_malformed_restore_changes_nothing(chat):
    chat["name"] = "Ann"
    before = chat.dump()
    for malformed in [b"reply\nname=Eve\0\n", b"reply\nname=Eve\nnot a predicate line\n"]:
        with pytest.raises(orven.Error) as caught:
            chat.restore(malformed)
        assert caught.value.reason
        assert chat.dump() == before
    with pytest.raises(TypeError):
        chat.restore(12)


def test_a_trace_callback_that_closes_its_bot_is_refused_and_the_bot_goes_on(kavrel, chat):
    chat.trace(lambda line: kavrel.close())
    with pytest.raises(orven.Error, match="a bot's callback cannot close its own bot"):
        chat.respond("hi")
    chat.trace(None)
    assert not kavrel.closed and not chat.closed
    assert kavrel.chat().respond("hello").endswith("\n")
