"""reply_cost.py: the cost of one reply through the Python binding, measured
as reply_cost.c measures the C call (same inputs, same seed, best of REPEATS
runs of ROUNDS rounds, processor nanoseconds per reply); with --threads, the replies
per second of one thread against two threads on one bot, each thread with a
chat of its own. Run from the folder that holds the bot folder, with the
package importable and liborven found (ORVEN_LIBRARY).

Usage: python3 reply_cost.py SETTINGS INPUTS ROUNDS REPEATS [--threads SECONDS]
"""

import sys
import threading
import time

import orven


def per_reply(chat, lines, rounds, repeats):
    for line in lines:
        chat.respond(line)
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        for _ in range(rounds):
            for line in lines:
                chat.respond(line)
        best = min(best, (time.process_time() - start) / (rounds * len(lines)))
    return best


def rate(bot, lines, threads, seconds):
    """Replies per second of `threads` threads, each on a chat of its own."""
    counts = [0] * threads
    stop = threading.Event()
    start = threading.Barrier(threads + 1)

    def run(index):
        chat = bot.chat()
        chat.seed(index + 1)
        start.wait()
        n = 0
        while not stop.is_set():
            for line in lines:
                chat.respond(line)
            n += len(lines)
        counts[index] = n

    workers = [threading.Thread(target=run, args=(i,)) for i in range(threads)]
    for worker in workers:
        worker.start()
    start.wait()
    begin = time.perf_counter()
    time.sleep(seconds)
    stop.set()
    for worker in workers:
        worker.join()
    return sum(counts) / (time.perf_counter() - begin)


def main():
    settings, inputs, rounds, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    with open(inputs, encoding="utf-8") as f:
        lines = f.read().splitlines()
    with orven.Bot(settings) as bot:
        chat = bot.chat()
        chat.seed(1)
        print(f"{per_reply(chat, lines, rounds, repeats) * 1e9:.0f}")
        if "--threads" in sys.argv:
            seconds = float(sys.argv[sys.argv.index("--threads") + 1])
            one = rate(bot, lines, 1, seconds)
            two = rate(bot, lines, 2, seconds)
            print(f"threads: 1 thread {one:.0f} replies/s, 2 threads {two:.0f} replies/s, {two / one:.2f} times")


main()
