/*
 * orven-arena: an example game host. Two bots with their own knowledge bases
 * (Kavrel and Vexa) answer several players whose lines arrive interleaved,
 * each player with a saved conversation of their own per bot. Built on
 * <orven/orven.h> alone.
 *
 * Run it from the folder that holds the bot folders kavrel/ and vexa/. Each
 * line of standard input is "PLAYER@BOT: what the player says"; each answer
 * is printed as "PLAYER@BOT> reply". A player's conversation with a bot is
 * kept in BOT/data/player-PLAYER.txt and saved after every reply, so a later
 * run goes on where this one ended.
 *
 *     printf 'ann@kavrel: my name is Ann\nbob@vexa: hi\nann@kavrel: what is my name\n' | orven-arena --seed 1
 */
#include <orven/orven.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_CHATS 64
#define MAX_NAME 32

struct bot_entry {
  const char *name;
  const char *settings;
  orven_bot *bot;
};

struct chat_entry {
  char player[MAX_NAME + 1];
  struct bot_entry *bot;
  char path[256];
  orven_chat *chat;
};

static struct bot_entry bots[] = {
    {"kavrel", "kavrel/data/orven.ini", NULL},
    {"vexa", "vexa/data/orven.ini", NULL},
};
#define BOT_COUNT (sizeof bots / sizeof bots[0])

static struct chat_entry chats[MAX_CHATS];
static int chat_count = 0;

/* A player name: letters, digits, '-' and '_' only, so that it is safe in a
 * file name. */
static int valid_player(const char *name, size_t length) {
  if (length == 0 || length > MAX_NAME) return 0;
  for (size_t i = 0; i < length; ++i) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return 0;
  }
  return 1;
}

static struct bot_entry *find_bot(const char *name, size_t length) {
  for (size_t i = 0; i < BOT_COUNT; ++i)
    if (strlen(bots[i].name) == length && strncmp(bots[i].name, name, length) == 0) return &bots[i];
  return NULL;
}

/* The player's chat with `bot`, loaded from its file on first use. */
static struct chat_entry *find_chat(const char *player, size_t length, struct bot_entry *bot, int seeded,
                                    unsigned seed) {
  for (int i = 0; i < chat_count; ++i)
    if (chats[i].bot == bot && strlen(chats[i].player) == length && strncmp(chats[i].player, player, length) == 0)
      return &chats[i];
  if (chat_count == MAX_CHATS) return NULL;
  struct chat_entry *entry = &chats[chat_count];
  memcpy(entry->player, player, length);
  entry->player[length] = '\0';
  entry->bot = bot;
  snprintf(entry->path, sizeof entry->path, "%s/data/player-%s.txt", bot->name, entry->player);
  entry->chat = orven_chat_new(bot->bot);
  if (!entry->chat) return NULL;
  char *error = NULL;
  if (orven_chat_load(entry->chat, entry->path, &error) != 0) {
    fprintf(stderr, "orven-arena: %s\n", error);
    orven_free(error);
    orven_chat_free(entry->chat);
    return NULL;
  }
  if (seeded) orven_chat_seed(entry->chat, seed + (unsigned)chat_count);
  ++chat_count;
  return entry;
}

/* Answers one input line; returns 0, or 1 when the line is not understood. */
static int play_line(char *line, int seeded, unsigned seed) {
  size_t length = strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
  if (length == 0 || line[0] == '#') return 0;
  char *at = strchr(line, '@');
  char *colon = at ? strchr(at, ':') : NULL;
  if (!at || !colon || !valid_player(line, (size_t)(at - line))) {
    fprintf(stderr, "orven-arena: expected PLAYER@BOT: TEXT, got: %s\n", line);
    return 1;
  }
  struct bot_entry *bot = find_bot(at + 1, (size_t)(colon - at - 1));
  if (!bot) {
    fprintf(stderr, "orven-arena: no bot called %.*s\n", (int)(colon - at - 1), at + 1);
    return 1;
  }
  struct chat_entry *entry = find_chat(line, (size_t)(at - line), bot, seeded, seed);
  if (!entry) return 1;
  const char *text = colon + 1;
  while (*text == ' ') ++text;
  const char *reply = orven_chat_respond(entry->chat, text);
  printf("%s@%s> %s", entry->player, bot->name, reply);
  fflush(stdout);
  char *error = NULL;
  if (orven_chat_save(entry->chat, entry->path, &error) != 0) {
    fprintf(stderr, "orven-arena: %s\n", error);
    orven_free(error);
  }
  return 0;
}

int main(int argc, char **argv) {
  int seeded = 0;
  unsigned seed = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seeded = 1;
      seed = (unsigned)strtoul(argv[++i], NULL, 10);
    } else {
      fprintf(stderr, "usage: orven-arena [--seed N] < lines of PLAYER@BOT: TEXT\n");
      return 2;
    }
  }
  int status = 0;
  for (size_t i = 0; i < BOT_COUNT; ++i) {
    char *error = NULL;
    bots[i].bot = orven_bot_open(bots[i].settings, NULL, NULL, &error);
    if (!bots[i].bot) {
      fprintf(stderr, "orven-arena: cannot open %s: %s\n", bots[i].name, error);
      orven_free(error);
      status = 1;
    }
  }
  if (status == 0) {
    char line[4096];
    while (fgets(line, sizeof line, stdin))
      if (play_line(line, seeded, seed) != 0) status = 1;
  }
  for (int i = 0; i < chat_count; ++i) orven_chat_free(chats[i].chat);
  for (size_t i = 0; i < BOT_COUNT; ++i) orven_bot_close(bots[i].bot);
  return status;
}
