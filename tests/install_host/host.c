/* A host built against an installed orven: starts the engine on the bot in
 * the working folder, answers the input given as its argument ("HELLO" by
 * default) and prints the reply without its trailing blanks and line end.
 * Plain C, to show that the installed header and library serve a C host. */
#include <orven/engine.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  const char *input = argc > 1 ? argv[1] : "HELLO";
  const char *reply;
  size_t length;
  if (engine_init("kavrel/data/orven.ini") != 0) {
    fputs("host: the engine did not start\n", stderr);
    return 1;
  }
  reply = respond(input);
  length = strlen(reply);
  while (length > 0 && (reply[length - 1] == ' ' || reply[length - 1] == '\n')) --length;
  printf("%.*s\n", (int)length, reply);
  engine_shutdown();
  return 0;
}
