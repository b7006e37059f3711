"""Two bots, three players whose lines arrive interleaved, each conversation
saved per player and bot: a second run goes on where the first ended. Run it
from the folder that holds kavrel/ and vexa/ (the build folder)."""
import orven

LINES = [("ann", "kavrel", "my name is Ann"), ("bob", "vexa", "hi"), ("cid", "kavrel", "hello"),
         ("bob", "vexa", "my name is Bob"), ("ann", "kavrel", "what is my name"),
         ("cid", "vexa", "who are you"), ("bob", "vexa", "what is my name")]

with orven.Bot("kavrel/data/orven.ini") as kavrel, orven.Bot("vexa/data/orven.ini") as vexa:
    bots, chats = {"kavrel": kavrel, "vexa": vexa}, {}
    for player, bot, line in LINES:
        path = f"{bot}/data/player-{player}.txt"
        if path not in chats:
            chats[path] = bots[bot].chat()
            chats[path].load(path)  # a file that does not exist yet: a fresh conversation
        print(f"{player}@{bot}> {chats[path].respond(line)}", end="")
        chats[path].save(path)
