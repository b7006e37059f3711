/*
 * orven: bots and conversations as objects.
 *
 * A bot (orven_bot) is what one settings file names: the compiled knowledge
 * base, the substitution files, the data file that seeds new conversations,
 * and the log, gossip and error files. A chat (orven_chat) is one player's
 * conversation with a bot: the previous reply, the predicates (the player's
 * name, the topic, ...), the wildcard capture, its own random generator and
 * the last reply. A game server opens each bot once and keeps one chat per
 * player:
 *
 *     char *error = NULL;
 *     orven_bot *bot = orven_bot_open("/srv/game/bots/kavrel/data/orven.ini", NULL, NULL, &error);
 *     if (!bot) { fprintf(stderr, "%s\n", error); orven_free(error); return 1; }
 *     orven_chat *ann = orven_chat_new(bot);
 *     orven_chat_load(ann, "kavrel/data/ann.txt", NULL);
 *     const char *reply = orven_chat_respond(ann, "Hello there!");
 *     orven_chat_save(ann, "kavrel/data/ann.txt", NULL);
 *     orven_chat_free(ann);
 *     orven_bot_close(bot);
 *
 * Threads: a bot may serve chats on several threads at the same time; one
 * chat is used by one thread at a time. Entries written to the files a bot
 * shares (log, gossip, error) never interleave. A chat is bound to its bot
 * and must be freed before the bot is closed: orven_bot_close does nothing
 * while a chat of the bot is alive.
 *
 * Errors: calls that can fail return NULL or -1 and, when `error` is not
 * NULL, store a one-line reason in *error, to be freed with orven_free. A
 * reason that *error already holds is freed and replaced, so one variable
 * may serve call after call; on success *error is left alone. The library
 * prints nothing: messages of a compile go to the bot's message callback,
 * when there is one. Every text may have any length (texts past the
 * engine's limit of 16383 characters are cut there). Every file the library
 * opens is closed on exec, so <system> commands see none.
 *
 * Failures: no call ends the process or lets an exception out. When memory
 * runs out, a call gives its failure (NULL, or -1 with the reason "out of
 * memory"; orven_chat_respond the reply "\n") and leaves the chat, the bot
 * and every file as they were before it, with two exceptions that cannot be
 * taken back: <system> commands that an answer already ran, and entries it
 * already wrote to the log and gossip files.
 *
 * Lifetimes: a text returned by a call stays valid until one of the calls
 * named at that call ends it; orven_version's text and the reasons in
 * *error (until orven_free) live on. A pointer obtained inside a callback
 * is valid until the callback returns.
 *
 * Callbacks (message, trace, vars, key) run on the caller's thread, during
 * the call that was handed them, and must not throw. While a chat's trace,
 * vars or key callback runs, the calls that would change or free that chat
 * (orven_chat_respond, orven_chat_load, orven_chat_restore, orven_chat_set,
 * orven_chat_free, orven_chat_set_trace, orven_chat_seed,
 * orven_chat_typing_pace) are
 * refused: they return -1 or "" or do nothing. The calls that only read it
 * (orven_chat_get, orven_chat_vars, orven_chat_last_pattern,
 * orven_chat_save, orven_chat_dump) and every call on other chats and bots may be made. A
 * message callback may make any call.
 *
 * Paths: every call here that takes a settings path takes the relative paths
 * inside that settings file and its source list from the folder that holds
 * the bot folder: the nearest folder above the settings file whose name is
 * the first component of the settings' own path values ("kavrel" in
 * "kavrel/data/patterns.txt"), else the working folder. So a bot opens by an
 * absolute path from any working folder, and a settings path given from the
 * folder that holds the bot works as it always has. Paths given to the chat
 * calls (orven_chat_load, orven_chat_save) are taken as given.
 *
 * The classic calls of <orven/engine.h> work on one default bot and
 * conversation of their own; they and these objects may be used side by side.
 *
 * Plain C, usable from C and C++.
 */
#ifndef ORVEN_ORVEN_H
#define ORVEN_ORVEN_H

/* The library's version; orven_version gives the same as text. */
#define ORVEN_VERSION_MAJOR 1
#define ORVEN_VERSION_MINOR 0
#define ORVEN_VERSION_PATCH 0

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library linked, "MAJOR.MINOR.PATCH" ("1.0.0"), a
 * static text. */
const char *orven_version(void);

/* Settings, compiled knowledge base, substitution files. */
typedef struct orven_bot orven_bot;
/* One conversation: previous reply, predicates, capture, random state, reply. */
typedef struct orven_chat orven_chat;

/* Receives each message of a compile (progress and diagnostics) as whole
 * lines, each ending with its line feed: "Adding kavrel/kb/arena.orv...Added.\n".
 * The text is valid until it returns. */
typedef void (*orven_message_fn)(void *context, const char *message);

/* Opens the bot named by the settings file at `settings_path`: reads the
 * settings, opens the log, error, gossip and substitution files and the
 * compiled knowledge base, compiling it first when either compiled file is
 * missing, and reads the data file that seeds new chats. Every message of
 * the compile goes to `on_message` with `context` (NULL: nothing is
 * printed). A compile replaces the compiled files only when it succeeds.
 * Returns NULL on failure (no settings file, a file named by the settings
 * that is a directory, FIFO, device or socket, a compile output that names
 * one of its inputs, a knowledge base that does not compile, compiled files
 * that cannot be opened) with the reason in *error; nothing waits on a FIFO
 * or device. */
orven_bot *orven_bot_open(const char *settings_path, orven_message_fn on_message, void *context, char **error);

/* Whether the knowledge base of the bot that the settings file at
 * `settings_path` names must be compiled before the bot answers from its
 * sources as they are now: 1 when a compiled file (or the source map that the
 * settings name) is missing, or when the source list or a source file it
 * lists was modified after the compiled files were written or, for a compile
 * made by these calls, after that compile read it (an edit saved while the
 * compile ran counts); 0 when they are
 * up to date; -1 when the settings file cannot be read. With `why` not NULL,
 * a result of 1 or -1 stores a one-line explanation in *why, to be freed with
 * orven_free ("kavrel/kb/arena.orv changed after the last compile"). A host
 * calls orven_bot_compile when it gets 1, so that an author's edit is never
 * answered from the old knowledge base. */
int orven_bot_stale(const char *settings_path, char **why);

/* Compiles the knowledge base of the bot that the settings file at
 * `settings_path` names, replacing its compiled files (and the source map,
 * when the settings name one), as orven_bot_open does when they are missing.
 * Every message of the compile goes to `on_message` with `context` (NULL:
 * nothing is printed). A bot already open answers from the new knowledge base
 * after orven_bot_reload. Returns 0, or -1 with the reason in *error. */
int orven_bot_compile(const char *settings_path, orven_message_fn on_message, void *context, char **error);

/* Brings an open bot up to date while its chats go on: compiles its knowledge
 * base when orven_bot_stale would return 1 (messages to `on_message`, as in
 * orven_bot_compile), then reads the settings, compiled files, substitution
 * files and data file again and puts them in place of the bot's. Chats keep
 * their state; a reply in progress on another thread finishes on the
 * knowledge base it started with, and every later reply uses the new one.
 * Returns once no reply uses the old knowledge base any more. Returns 0 when
 * it put a new knowledge base in place, 1 when nothing had changed since the
 * bot was opened or last reloaded (nothing is read), and -1 with the reason
 * in *error when the compile fails or a file cannot be read: the bot then
 * answers as before. Reloads of one bot run one at a time; any thread may
 * call it. */
int orven_bot_reload(orven_bot *bot, orven_message_fn on_message, void *context, char **error);

/* Severities of a diagnostic. */
#define ORVEN_NOTE 0
#define ORVEN_WARNING 1
#define ORVEN_ERROR 2

/* One finding about a bot's files. */
typedef struct orven_diagnostic {
  int severity;        /* ORVEN_NOTE, ORVEN_WARNING, ORVEN_ERROR */
  const char *file;    /* as the source list names it, or NULL */
  int line;            /* 1-based, 0 when none */
  const char *message; /* one line, no line end */
} orven_diagnostic;

/* Receives one diagnostic; its texts are valid during the call only. */
typedef void (*orven_diagnostic_fn)(void *context, const orven_diagnostic *diagnostic);

/* Checks the bot that the settings file at `settings_path` names, as
 * `orven check` does, and writes nothing: every fault goes to
 * `on_diagnostic` with `context` (may be NULL), in the order `orven check`
 * prints them. Errors are what fails the compile or a start; warnings what
 * compiles but cannot work as written. `file` names the settings file by the
 * path given, and the other files as the settings and the source list name
 * them behind the bot folder's prefix. Returns the number of errors (with
 * `strict` not 0, errors plus warnings), or -1 with the reason in *error when
 * the check cannot run. */
int orven_bot_check(const char *settings_path, int strict, orven_diagnostic_fn on_diagnostic, void *context,
                    char **error);

/* Closes the bot's files and releases it. Does nothing while a chat of the
 * bot is alive (free them first) and for NULL. */
void orven_bot_close(orven_bot *bot);

/* Appends `text` unchanged to the bot's error file when its settings switch
 * error logging on; otherwise does nothing. */
void orven_bot_log_error(orven_bot *bot, const char *text);

/* A new conversation with `bot`, seeded from the bot's data file (its first
 * line the previous reply, its predicates the chat's), in memory: nothing is
 * written. Its random generator is seeded from the clock. NULL when `bot` is
 * NULL or memory runs out. */
orven_chat *orven_chat_new(orven_bot *bot);

/* Releases a chat, ending every text it handed out. NULL is ignored, and
 * so is a call from inside one of the chat's callbacks. */
void orven_chat_free(orven_chat *chat);

/* Replaces the chat's whole state with the variable file at `path`: its
 * first line becomes the previous reply, every further "name=value" line a
 * predicate; nothing of the chat's earlier state remains. A file that does
 * not exist gives a fresh conversation seeded from the data file, and
 * nothing is written. A file that exists but cannot be read (no permission,
 * no descriptor left, not a regular file) returns -1 with the reason and
 * leaves the chat unchanged; saving this chat to that file is then refused
 * until a load of it succeeds. A load that runs out of memory returns -1
 * and leaves the chat as it was, its refused saves included. Lines are read
 * up to 16383 characters. Returns 0 on success.
 * Ends the texts of orven_chat_get and orven_chat_last_pattern. */
int orven_chat_load(orven_chat *chat, const char *path, char **error);

/* Saves the previous reply and every predicate to the variable file at
 * `path`, replacing it whole: a crash in the middle of a save leaves the
 * earlier file as it was. Only a regular file, or a path where nothing is,
 * is saved over: a directory, FIFO, device or socket there is left alone
 * ("not a regular file"). Returns 0, or -1 with the reason when the file
 * cannot be written or when the chat's last load of that file failed (the
 * file keeps the conversation it holds until a load of it succeeds). */
int orven_chat_save(const orven_chat *chat, const char *path, char **error);

/* Stores in *text the chat's state as a variable file holds it, byte for
 * byte what orven_chat_save writes, and its length in *length; the text
 * ends with a NUL byte not counted in *length, and is freed with orven_free.
 * A host keeps it where it keeps a player's data (a database row).
 * Returns 0, or -1 with the reason in *error (*text and *length untouched). */
int orven_chat_dump(const orven_chat *chat, char **text, size_t *length, char **error);

/* Replaces the chat's whole state with `length` bytes of `text` in the
 * format of orven_chat_dump, as orven_chat_load does with a file: its first
 * line becomes the previous reply, every further "name=value" line a
 * predicate. An empty text gives an empty previous reply and no predicates.
 * The text is malformed when it holds a NUL byte or, after its first line, a
 * line that is not blank and has no "=" (what a dump never writes): -1 with
 * the reason in *error, and the chat is unchanged. Returns 0 on success. */
int orven_chat_restore(orven_chat *chat, const char *text, size_t length, char **error);

/* Answers one input of the player. The reply ends with a line feed; an input
 * with nothing to answer gives "\n", and so does an answer that runs out of
 * memory (the chat then stays as it was). The reply stays valid until the
 * next orven_chat_respond, orven_chat_load, orven_chat_restore or
 * orven_chat_free of this chat.
 * "" for a NULL chat or a call from inside one of its callbacks. A NULL
 * input is answered as an empty one. An input makes at most 9 evaluations;
 * every sentence after them gives "I'm not sure how to respond to that."
 * without being matched, and one input writes at most 64 KiB of
 * conversation log. */
const char *orven_chat_respond(orven_chat *chat, const char *input);

/* The value of the predicate `name` (any case), or NULL when the chat has no
 * such predicate or the name is longer than 40 characters. Allocates
 * nothing. The text stays valid until the next call that can change the
 * chat's predicates: orven_chat_set, orven_chat_respond, orven_chat_load,
 * orven_chat_restore or orven_chat_free of this chat. No other call (orven_chat_save,
 * orven_chat_vars, orven_chat_get, ...) ends it. */
const char *orven_chat_get(orven_chat *chat, const char *name);

/* Sets the predicate `name` (stored lower-case) to `value`. A predicate
 * created with a value that begins with "*" keeps the value without it and
 * is saved with the "*" marker, as in the data file. Each line feed and
 * carriage return in `value` is stored as a blank, so that no value can
 * forge a line of a variable file or of the log. Returns 0, or -1 when
 * `name` or `value` is NULL, `name` is empty, memory runs out (the chat
 * then stays as it was) or the call comes from inside one of the chat's
 * callbacks. `value` may be a text of orven_chat_get. The host's own sets,
 * like loads, may create any number of predicates: only templates stop at
 * 4,096 (a <setvar> whose name a player chooses); a host that names
 * predicates after player text bounds them itself. */
int orven_chat_set(orven_chat *chat, const char *name, const char *value);

/* Receives one predicate of a chat. */
typedef void (*orven_var_fn)(void *context, const char *name, const char *value);

/* Calls `on_var` with `context` for each predicate of the chat, in the order
 * of their creation (the order of a saved file). The texts are valid until
 * `on_var` returns. */
void orven_chat_vars(const orven_chat *chat, orven_var_fn on_var, void *context);

/* The pattern text that the last match of the chat chose (after a reply
 * that used <srai>, the last nested match's); "" when that match found
 * nothing, and before any. Valid until the next orven_chat_respond,
 * orven_chat_load, orven_chat_restore or orven_chat_free of this chat. */
const char *orven_chat_last_pattern(const orven_chat *chat);

/* Receives one line of a chat's trace, without a line end. */
typedef void (*orven_trace_fn)(void *context, const char *line);

/* Traces every later orven_chat_respond of `chat`: `on_line` receives, with
 * `context`, one readable line for each step of the answer, while the answer
 * is made; NULL switches tracing off. Each line is valid until `on_line`
 * returns. Tracing never changes a reply. The
 * lines, indented two blanks a level (a sentence's steps one level deeper
 * than the sentence, a nested match's steps one level deeper than its srai):
 *
 *     input "Hello! who am i"
 *     sentence "HELLO"
 *       winner kb/greetings.orv:12: pattern "HELLO"
 *       reply "Hi there."
 *     sentence "WHO AM I"
 *       previous reply "WHAT IS YOUR NAME"
 *       skipped kb/player.orv:31: pattern "WHO AM I", that "* WHERE YOU ARE"
 *       winner kb/player.orv:40: pattern "WHO AM *", that "* YOUR NAME"
 *       capture "I"
 *       srai "WHAT IS MY NAME"
 *         winner kb/player.orv:52: pattern "WHAT IS MY NAME"
 *         set topic "names"
 *         reply "You are Ann."
 *       reply "You are Ann."
 *
 * "input" is the player's line as given; "sentence" each sentence after the
 * substitutions and normalisation, as it is matched; "winner" the category
 * chosen, as FILE:LINE of its <pattern> tag (FILE as the source list names it,
 * behind the bot folder's prefix) with its pattern and that-condition as
 * written, or "winner (source unknown): pattern "P"" when the bot has no
 * source map (the `sourcemapfile` setting) that belongs to its compiled
 * files; "skipped" each category, as FILE:LINE (or "(source unknown)") with
 * its pattern and that-condition, whose pattern matches the sentence but
 * whose that-condition does not meet the previous reply, preceded once by
 * "previous reply" with that reply as the conditions met it (upper-cased and
 * normalised like a sentence); "capture" the text the pattern's wildcard covered; "srai" a nested
 * match; "set" a predicate that the template set; "evaluation limit reached"
 * when the input used up its evaluations, with the text that replaces the
 * step's reply; "no category matches" when nothing matched; "reply" what a
 * step gives, before the reply's spacing and capitals. Texts are quoted, with
 * a backslash before a double quote or backslash and control characters
 * written as \n, \r, \t or \xHH, so that each line stays one line. */
void orven_chat_set_trace(orven_chat *chat, orven_trace_fn on_line, void *context);

/* Seeds the chat's random generator (random items, typing pace), so that a
 * conversation's random choices can be repeated exactly. */
void orven_chat_seed(orven_chat *chat, unsigned int seed);

/* Receives each keystroke of orven_chat_typing_pace: a character of the
 * text, a wrong neighbouring key on a mistype, or a backspace (8). */
typedef void (*orven_key_fn)(void *context, int key);

/* Blocks the caller for as long as a typist would take to type `text`, as
 * typing_pace of <orven/engine.h> does, drawing from the chat's generator
 * and reporting each keystroke to `on_key` (may be NULL). */
void orven_chat_typing_pace(orven_chat *chat, const char *text, orven_key_fn on_key, void *context);

/* Frees a text that the library handed out (an error reason). NULL is
 * ignored. Never fails. */
void orven_free(void *pointer);

#ifdef __cplusplus
}
#endif

#endif /* ORVEN_ORVEN_H */
