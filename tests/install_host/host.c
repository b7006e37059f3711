/* A host built against an installed orven: answers the input given as its
 * argument ("HELLO" by default) once through the classic calls of
 * <orven/engine.h> and once through a bot and chat of <orven/orven.h>, on the
 * bot in the working folder, and prints each reply without its trailing
 * blanks and line end. Plain C, to show that the installed headers and
 * library serve a C host. */
#include <orven/engine.h>
#include <orven/orven.h>
#include <stdio.h>
#include <string.h>

static void print_reply(const char *reply) {
  size_t length = strlen(reply);
  while (length > 0 && (reply[length - 1] == ' ' || reply[length - 1] == '\n')) --length;
  printf("%.*s\n", (int)length, reply);
}

int main(int argc, char **argv) {
  const char *input = argc > 1 ? argv[1] : "HELLO";
  char *error = NULL;
  orven_bot *bot;
  orven_chat *chat;
  if (engine_init("kavrel/data/orven.ini") != 0) {
    fputs("host: the engine did not start\n", stderr);
    return 1;
  }
  print_reply(respond(input));
  engine_shutdown();

  bot = orven_bot_open("kavrel/data/orven.ini", NULL, NULL, &error);
  if (!bot) {
    fprintf(stderr, "host: %s\n", error);
    orven_free(error);
    return 1;
  }
  chat = orven_chat_new(bot);
  print_reply(orven_chat_respond(chat, input));
  orven_chat_free(chat);
  orven_bot_close(bot);
  return 0;
}
