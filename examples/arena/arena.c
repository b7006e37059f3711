/*
 * orven-arena: an example game host. Two bots with their own knowledge bases
 * (Kavrel and Vexa) answer several players whose lines arrive interleaved,
 * each player with a saved conversation of their own per bot. Built on
 * <orven/orven.h> alone.
 *
 * Run it from the folder that holds the bot folders kavrel/ and vexa/ (or
 * name that folder with --bots DIR: the bots are opened by absolute path, so
 * the server's working folder does not matter). Each line of standard input
 * is "PLAYER@BOT: what the player says"; each answer is printed as
 * "PLAYER@BOT> reply". The line "/reload BOT" brings a bot up to date with
 * its sources while every conversation goes on.
 *
 * A player's conversation with a bot is kept where a game server keeps player
 * data: in an SQLite database (--store FILE, arena.db by default, created on
 * first run), one row per player and bot holding the text of
 * orven_chat_dump, written after every reply, so a later run goes on where
 * this one ended. Built without SQLite, the arena keeps each conversation in
 * a file of its own, BOT/data/player-PLAYER.txt, instead.
 *
 *     printf 'ann@kavrel: my name is Ann\nbob@vexa: hi\nann@kavrel: what is my name\n' | orven-arena --seed 1
 */
#include <orven/orven.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#ifdef ORVEN_ARENA_SQLITE
#include <sqlite3.h>
#endif

#define MAX_CHATS 64
#define MAX_NAME 32
#define MAX_FOLDER 4096

struct bot_entry {
  const char *name;
  const char *settings;
  orven_bot *bot;
};

struct chat_entry {
  char player[MAX_NAME + 1];
  struct bot_entry *bot;
  char path[MAX_FOLDER + 128];
  orven_chat *chat;
};

static struct bot_entry bots[] = {
    {"kavrel", "kavrel/data/orven.ini", NULL},
    {"vexa", "vexa/data/orven.ini", NULL},
};
#define BOT_COUNT (sizeof bots / sizeof bots[0])
static char bot_paths[BOT_COUNT][MAX_FOLDER + 64];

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

/* --- where conversations are kept --------------------------------------- */

#ifdef ORVEN_ARENA_SQLITE
static sqlite3 *store;
static sqlite3_stmt *select_state, *upsert_state;

static int store_open(const char *path) {
  if (sqlite3_open(path, &store) != SQLITE_OK) {
    fprintf(stderr, "orven-arena: cannot open the store %s: %s\n", path, sqlite3_errmsg(store));
    return 1;
  }
  char *error = NULL;
  if (sqlite3_exec(store,
                   "CREATE TABLE IF NOT EXISTS conversations ("
                   " player TEXT NOT NULL, bot TEXT NOT NULL, state BLOB NOT NULL,"
                   " PRIMARY KEY (player, bot))",
                   NULL, NULL, &error) != SQLITE_OK ||
      sqlite3_prepare_v2(store, "SELECT state FROM conversations WHERE player = ?1 AND bot = ?2", -1, &select_state,
                         NULL) != SQLITE_OK ||
      sqlite3_prepare_v2(store, "INSERT OR REPLACE INTO conversations (player, bot, state) VALUES (?1, ?2, ?3)", -1,
                         &upsert_state, NULL) != SQLITE_OK) {
    fprintf(stderr, "orven-arena: cannot prepare the store %s: %s\n", path, error ? error : sqlite3_errmsg(store));
    sqlite3_free(error);
    return 1;
  }
  return 0;
}

static void store_close(void) {
  sqlite3_finalize(select_state);
  sqlite3_finalize(upsert_state);
  sqlite3_close(store);
}

/* Restores the entry's conversation from its row, when it has one. */
static int store_load(struct chat_entry *entry) {
  int status = 0;
  sqlite3_bind_text(select_state, 1, entry->player, -1, SQLITE_STATIC);
  sqlite3_bind_text(select_state, 2, entry->bot->name, -1, SQLITE_STATIC);
  int step = sqlite3_step(select_state);
  if (step == SQLITE_ROW) {
    const void *state = sqlite3_column_blob(select_state, 0);
    size_t length = (size_t)sqlite3_column_bytes(select_state, 0);
    char *error = NULL;
    if (orven_chat_restore(entry->chat, state ? state : "", length, &error) != 0) {
      fprintf(stderr, "orven-arena: %s@%s: %s\n", entry->player, entry->bot->name, error);
      orven_free(error);
      status = 1;
    }
  } else if (step != SQLITE_DONE) {
    fprintf(stderr, "orven-arena: cannot read the store: %s\n", sqlite3_errmsg(store));
    status = 1;
  }
  sqlite3_reset(select_state);
  return status;
}

static void store_save(const struct chat_entry *entry) {
  char *text = NULL, *error = NULL;
  size_t length = 0;
  if (orven_chat_dump(entry->chat, &text, &length, &error) != 0) {
    fprintf(stderr, "orven-arena: %s\n", error);
    orven_free(error);
    return;
  }
  sqlite3_bind_text(upsert_state, 1, entry->player, -1, SQLITE_STATIC);
  sqlite3_bind_text(upsert_state, 2, entry->bot->name, -1, SQLITE_STATIC);
  sqlite3_bind_blob(upsert_state, 3, text, (int)length, SQLITE_STATIC);
  if (sqlite3_step(upsert_state) != SQLITE_DONE)
    fprintf(stderr, "orven-arena: cannot write the store: %s\n", sqlite3_errmsg(store));
  sqlite3_reset(upsert_state);
  orven_free(text);
}
#else
static const char *bots_folder = ".";

static int store_open(const char *path) {
  (void)path;
  return 0;
}

static void store_close(void) {}

static int store_load(struct chat_entry *entry) {
  char *error = NULL;
  if (orven_chat_load(entry->chat, entry->path, &error) != 0) {
    fprintf(stderr, "orven-arena: %s\n", error);
    orven_free(error);
    return 1;
  }
  return 0;
}

static void store_save(const struct chat_entry *entry) {
  char *error = NULL;
  if (orven_chat_save(entry->chat, entry->path, &error) != 0) {
    fprintf(stderr, "orven-arena: %s\n", error);
    orven_free(error);
  }
}
#endif

/* The player's chat with `bot`, restored from the store on first use. */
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
#ifndef ORVEN_ARENA_SQLITE
  snprintf(entry->path, sizeof entry->path, "%s/%s/data/player-%.*s.txt", bots_folder, bot->name, (int)length, player);
#endif
  entry->chat = orven_chat_new(bot->bot);
  if (!entry->chat) return NULL;
  if (store_load(entry) != 0) {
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
  if (strncmp(line, "/reload ", 8) == 0) {
    struct bot_entry *bot = find_bot(line + 8, length - 8);
    if (!bot) {
      fprintf(stderr, "orven-arena: no bot called %s\n", line + 8);
      return 1;
    }
    char *error = NULL;
    int reloaded = orven_bot_reload(bot->bot, NULL, NULL, &error);
    if (reloaded < 0) {
      fprintf(stderr, "orven-arena: cannot reload %s: %s\n", bot->name, error);
      orven_free(error);
      return 1;
    }
    printf("%s %s\n", bot->name, reloaded == 0 ? "reloaded" : "unchanged");
    fflush(stdout);
    return 0;
  }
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
  store_save(entry);
  return 0;
}

int main(int argc, char **argv) {
  int seeded = 0;
  unsigned seed = 0;
  const char *folder = NULL;
  const char *store_path = "arena.db";
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seeded = 1;
      seed = (unsigned)strtoul(argv[++i], NULL, 10);
    } else if (strcmp(argv[i], "--bots") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else if (strcmp(argv[i], "--store") == 0 && i + 1 < argc) {
      store_path = argv[++i];
    } else {
      fprintf(stderr, "usage: orven-arena [--seed N] [--bots DIR] [--store FILE] < lines of PLAYER@BOT: TEXT\n");
      return 2;
    }
  }
  /* Each bot by the absolute path of its settings file. */
  char here[MAX_FOLDER];
  if (!folder) folder = getcwd(here, sizeof here) ? here : ".";
#ifndef ORVEN_ARENA_SQLITE
  bots_folder = folder;
#endif
  if (store_open(store_path) != 0) return 1;
  int status = 0;
  for (size_t i = 0; i < BOT_COUNT; ++i) {
    char *error = NULL;
    snprintf(bot_paths[i], sizeof bot_paths[i], "%s/%s", folder, bots[i].settings);
    bots[i].bot = orven_bot_open(bot_paths[i], NULL, NULL, &error);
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
  store_close();
  return status;
}
