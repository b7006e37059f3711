"""Reload and check: the knowledge base changed under open chats, and the
diagnostics of `orven check` as data."""

import pytest

import orven
from conftest import needs

NEW_CATEGORY = "<category>\n<pattern>WHAT IS THE PASSWORD</pattern>\n<template>Swordfish.</template>\n</category>\n"


def add_category(bots, text):
    source = bots / "kavrel/kb/player.orv"
    body = source.read_text(encoding="utf-8")
    # Before the file's closing tags.
    at = body.rindex("</topic>") if "</topic>" in body else body.rindex("</orven>")
    source.write_text(body[:at] + text + body[at:], encoding="utf-8")


@needs("bot_reload")
def test_a_reload_answers_from_the_edited_sources_and_chats_keep_their_state(kavrel, bots):
    chat = kavrel.chat()
    chat["name"] = "Ann"
    before = chat.respond("what is the password")
    add_category(bots, NEW_CATEGORY)
    messages = []
    kavrel._on_message = messages.append
    assert kavrel.reload() is True
    assert chat.respond("what is the password") == "Swordfish. \n" != before
    assert chat["name"] == "Ann"
    assert kavrel.reload() is False
    assert kavrel.chat().respond("what is the password") == "Swordfish. \n"


@needs("bot_reload")
def test_a_reload_that_fails_keeps_the_bot_as_it_was(kavrel, bots):
    chat = kavrel.chat()
    chat.seed(1)
    before = chat.respond("are you a bot")
    add_category(bots, "<category>\n<template>stray</template>\n</category>\n")
    with pytest.raises(orven.Error) as caught:
        kavrel.reload()
    assert "kavrel/kb/player.orv" in caught.value.reason
    assert chat.respond("are you a bot") == before


@needs("bot_reload")
def test_a_reload_of_a_closed_bot_is_refused(kavrel):
    kavrel.close()
    with pytest.raises(orven.Error, match="the bot is closed"):
        kavrel.reload()


@needs("bot_check")
def test_check_gives_diagnostics_as_data(bots):
    clean = orven.check("kavrel/data/orven.ini")
    assert clean.count == 0
    assert all(isinstance(d, orven.Diagnostic) for d in clean)
    add_category(bots, "<category>\n<template>stray</template>\n</category>\n")
    found = orven.check("kavrel/data/orven.ini")
    errors = [d for d in found if d.severity == "error"]
    assert found.count == len(errors) >= 1
    assert errors[0].file.endswith("player.orv") and errors[0].line > 0
    assert "\n" not in errors[0].message


@needs("bot_check")
def test_check_without_settings_finds_one_error_naming_them(bots):
    found = orven.check("nobody/data/orven.ini")
    assert found.count == 1
    assert [(d.severity, d.file, d.line) for d in found] == [("error", "nobody/data/orven.ini", 0)]
    assert found[0].message.startswith("cannot open the settings file")


@needs("bot_reload")
def test_a_trace_callback_that_reloads_its_bot_is_refused(kavrel, chat):
    # The reload would wait for the reply that is calling it.
    chat.trace(lambda line: kavrel.reload())
    with pytest.raises(orven.Error, match="a chat's callback cannot reload its bot"):
        chat.respond("hi")
    chat.trace(None)
    assert kavrel.reload() in (True, False)
