"""Threads: chats of one bot answer on several threads at once, exactly as
they answer one after another; one chat shared by threads answers one call
at a time; the library is called without the GIL."""

import ctypes
import threading

import orven

LINES = ["hello", "my name is Ann", "what is my name", "lol", "gg", "you are a camper", "do you like rockets",
         "where are you", "are you a bot", "I like the railgun", "what do I like", "bye"]


def play(chat, seed, rounds):
    chat.seed(seed)
    return [chat.respond(LINES[(r + seed) % len(LINES)]) for r in range(rounds)]


def test_the_library_is_called_without_the_gil():
    # ctypes releases the GIL around calls into a CDLL; a PyDLL would hold it.
    assert isinstance(orven._lib, ctypes.CDLL) and not isinstance(orven._lib, ctypes.PyDLL)
    assert not orven._lib._func_flags_ & ctypes._FUNCFLAG_PYTHONAPI


def test_chats_on_several_threads_answer_as_they_do_one_after_another(kavrel):
    rounds, seeds = 150, [1, 2, 3, 4]
    expected = {}
    for seed in seeds:
        with kavrel.chat() as chat:
            expected[seed] = play(chat, seed, rounds)
    got = {}
    start = threading.Barrier(len(seeds))

    def run(seed):
        with kavrel.chat() as chat:
            start.wait()
            got[seed] = play(chat, seed, rounds)

    threads = [threading.Thread(target=run, args=(seed,)) for seed in seeds]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert got == expected


def test_one_chat_shared_by_threads_answers_one_call_at_a_time(chat):
    replies = []
    lock = threading.Lock()

    def run():
        for _ in range(100):
            chat["nickname"] = threading.current_thread().name
            reply = chat.respond("what is my name")
            with lock:
                replies.append(reply)

    threads = [threading.Thread(target=run, name=f"t{i}") for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(replies) == 400 and all(reply.endswith("\n") for reply in replies)


def test_closing_a_bot_waits_for_a_reply_in_progress(kavrel):
    chat = kavrel.chat()
    inside, release = threading.Event(), threading.Event()
    result = []

    def hold(line):
        inside.set()
        release.wait(10)

    chat.trace(hold)
    worker = threading.Thread(target=lambda: result.append(chat.respond("hello")))
    worker.start()
    assert inside.wait(10)
    closer = threading.Thread(target=kavrel.close)
    closer.start()
    closer.join(0.2)
    assert closer.is_alive() and not chat.closed
    release.set()
    worker.join(10)
    closer.join(10)
    assert result and result[0].endswith("\n")
    assert chat.closed and kavrel.closed
