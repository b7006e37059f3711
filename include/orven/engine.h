/*
 * orven chat engine: the call interface for hosts.
 *
 * A host (a game bot) links liborven and drives the engine from one thread,
 * one call at a time:
 *
 *     if (engine_init("kavrel/data/orven.ini") != 0) return 1;
 *     variables_load("kavrel/data/player1.txt");
 *     const char *reply = respond("Hello there!");   // "Hi, player.  \n"
 *     variables_save("kavrel/data/player1.txt");
 *     engine_shutdown();
 *
 * The engine keeps its state in the process; calls must not overlap. A text
 * returned by the engine stays valid until the next call that writes it: copy
 * it before calling again. No call ends the process or lets an exception out,
 * and every call may be made with any text, whatever its length: texts past
 * the engine's limit of 16383 characters are cut there. When memory runs out
 * a call gives its failure and leaves the conversation and every file as
 * they were: engine_init returns 1 (the engine stopped), respond returns
 * "\n", variables_load applies nothing, variables_save and strip_markup
 * leave their file and text as they were. Only <system> commands that an
 * answer already ran, and its log and gossip entries, stay.
 *
 * Plain C, usable from C and C++.
 */
#ifndef ORVEN_ENGINE_H
#define ORVEN_ENGINE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the engine on the settings file at `settings_path`: reads the
 * settings, opens the log, error, gossip and substitution files and the
 * compiled knowledge base, compiling it first when either compiled file is
 * missing (the compile prints its progress to standard output; it replaces
 * the compiled files only when it succeeds). Returns 0 when the engine is
 * ready and 1 when it is not (no settings file, a file named by the settings
 * that is a directory, FIFO, device or socket, a compile output that names
 * one of its inputs, a compile that failed, compiled files that cannot be
 * opened); nothing waits on a FIFO or device. May be called again to
 * restart; the predicates of an earlier start are released. */
int engine_init(const char *settings_path);

/* Closes every file that engine_init opened and releases the engine's
 * buffers. After it only engine_init and the calls that need no start
 * (file_exists, strip_markup, typing_pace, typing_pace_keys) may be used. */
void engine_shutdown(void);

/* 1 when the file at `path` can be opened for reading, else 0. Needs no
 * start. */
int file_exists(const char *path);

/* Appends `text` unchanged (no line end added) to the error file when error
 * logging is on and the error file is open; otherwise does nothing. */
void error_log_write(const char *text);

/* Restores a conversation from the variable file at `path`: its first line
 * becomes the previous reply, every further "name=value" line a predicate.
 * When the file does not exist it is created from the data file named by the
 * settings. Predicates that the file does not name are kept. When it exists
 * but cannot be read, nothing of it is applied, the error file gets "Error
 * reading varfile PATH: REASON\n", and saves to it are refused until a load
 * of it succeeds; so are they after a seeding whose data file cannot be
 * read. Lines are read up to 16383 characters. */
void variables_load(const char *path);

/* Saves the previous reply and every predicate to the variable file at
 * `path`. The file is replaced whole: a crash in the middle of a save leaves
 * the earlier file as it was. When it cannot be written, the error file gets
 * "Error opening varfile\n"; when its last load failed, "Error saving varfile
 * PATH: refused until it loads\n", and the file is left as it is. */
void variables_save(const char *path);

/* The pattern text that the last match chose (after a reply that used
 * <srai>, the last nested match's); "" when none matched or before any
 * reply. Valid until the next call of respond. */
const char *last_pattern(void);

/* Answers one input of the user. The reply ends with a line feed; an input
 * with nothing to answer gives "\n", and so does an answer that runs out of
 * memory (the conversation then stays as it was). The text stays valid until
 * the next call of respond or engine_shutdown. Without a successful start it
 * returns "". An input makes at most 9 evaluations; every sentence after
 * them gives "I'm not sure how to respond to that." without being matched,
 * and one input writes at most 64 KiB of conversation log. */
const char *respond(const char *input);

/* Removes HTML markup (a link opener and closer, line breaks, list tags,
 * applets, the escapes &lt; and &gt;) from `text` in place. Only ever
 * shortens the text. Needs no start. */
void strip_markup(char *text);

/* Blocks the caller for as long as a typist would take to type `text`:
 * 29 to 79 ms a keystroke, a correction of 100 to 300 ms after each
 * mistyped key (about one in twenty), and a pause of 300 to 633 ms after
 * each full stop. Sleeps rather than spinning. Needs no start. */
void typing_pace(const char *text);

/* Called by typing_pace_keys with each keystroke as it is typed: a
 * character of the text, a wrong neighbouring key on a mistype, or a
 * backspace (8) that takes a mistyped key back. It runs on the caller's
 * thread, during typing_pace_keys, must not throw, and may make any call of
 * this header (a call that draws from the engine's generator changes the
 * draws that follow). */
typedef void (*typing_keystroke_fn)(void *context, int key);

/* typing_pace, reporting each keystroke to `on_key` (with `context`) at the
 * moment it is typed, so that a host can show the reply being typed,
 * mistakes and corrections included. The waits and random draws are those
 * of typing_pace. `on_key` may be NULL. */
void typing_pace_keys(const char *text, typing_keystroke_fn on_key, void *context);

/* Seeds the engine's random generator (random items, typing pace). Every
 * engine_init seeds it from the clock; call this after engine_init to make a
 * session's random choices reproducible. */
void engine_seed(unsigned int seed);

#ifdef __cplusplus
}
#endif

#endif /* ORVEN_ENGINE_H */
