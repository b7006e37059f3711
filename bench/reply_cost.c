/*
 * reply_cost: the cost of one reply through the C call, the reference that
 * reply_cost.py and reply_cost.lua (the bindings) are measured against on
 * the same inputs. One chat of the bot, seeded with 1, answers the lines of
 * INPUTS (one a line) in turn, ROUNDS times after one round of warm-up;
 * repeated REPEATS times, the best processor time per reply is printed in
 * nanoseconds (processor time, so that other processes on a loaded machine
 * count for little). With --threads SECONDS, then the replies per second
 * (wall clock) of one thread and of two threads on the bot, each thread with
 * a chat of its own, as reply_cost.py measures them. Run from the folder
 * that holds the bot folder.
 *
 * Usage: reply_cost SETTINGS INPUTS ROUNDS REPEATS [--threads SECONDS]
 */
#include <orven/orven.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_LINES 256

static double seconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static char lines[MAX_LINES][256];
static int count = 0;

struct worker {
  orven_bot *bot;
  unsigned int seed;
  atomic_int *stop;
  long replies;
};

static void *answer(void *argument) {
  struct worker *w = argument;
  orven_chat *chat = orven_chat_new(w->bot);
  orven_chat_seed(chat, w->seed);
  while (!atomic_load(w->stop)) {
    for (int i = 0; i < count; ++i) orven_chat_respond(chat, lines[i]);
    w->replies += count;
  }
  orven_chat_free(chat);
  return NULL;
}

/* Replies per second of `threads` threads, each on a chat of its own. */
static double rate(orven_bot *bot, int threads, double duration) {
  pthread_t ids[2];
  struct worker workers[2];
  atomic_int stop = 0;
  const double start = seconds(CLOCK_MONOTONIC);
  for (int t = 0; t < threads; ++t) {
    workers[t] = (struct worker){bot, (unsigned int)t + 1, &stop, 0};
    pthread_create(&ids[t], NULL, answer, &workers[t]);
  }
  struct timespec pause = {(time_t)duration, (long)((duration - (double)(time_t)duration) * 1e9)};
  nanosleep(&pause, NULL);
  atomic_store(&stop, 1);
  long replies = 0;
  for (int t = 0; t < threads; ++t) {
    pthread_join(ids[t], NULL);
    replies += workers[t].replies;
  }
  return (double)replies / (seconds(CLOCK_MONOTONIC) - start);
}

int main(int argc, char **argv) {
  if (argc != 5 && !(argc == 7 && strcmp(argv[5], "--threads") == 0)) {
    fprintf(stderr, "usage: reply_cost SETTINGS INPUTS ROUNDS REPEATS [--threads SECONDS]\n");
    return 2;
  }
  FILE *inputs = fopen(argv[2], "r");
  if (!inputs) {
    perror(argv[2]);
    return 2;
  }
  while (count < MAX_LINES && fgets(lines[count], sizeof lines[count], inputs)) {
    lines[count][strcspn(lines[count], "\n")] = '\0';
    ++count;
  }
  fclose(inputs);
  const long rounds = atol(argv[3]);
  const int repeats = atoi(argv[4]);
  char *error = NULL;
  orven_bot *bot = orven_bot_open(argv[1], NULL, NULL, &error);
  if (!bot) {
    fprintf(stderr, "reply_cost: %s\n", error);
    orven_free(error);
    return 1;
  }
  orven_chat *chat = orven_chat_new(bot);
  orven_chat_seed(chat, 1);
  for (int i = 0; i < count; ++i) orven_chat_respond(chat, lines[i]);
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const double start = seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (long round = 0; round < rounds; ++round)
      for (int i = 0; i < count; ++i) orven_chat_respond(chat, lines[i]);
    const double per_reply = (seconds(CLOCK_PROCESS_CPUTIME_ID) - start) / (double)(rounds * count);
    if (per_reply < best) best = per_reply;
  }
  printf("%.0f\n", best * 1e9);
  orven_chat_free(chat);
  if (argc == 7) {
    const double duration = atof(argv[6]);
    const double one = rate(bot, 1, duration);
    const double two = rate(bot, 2, duration);
    printf("threads: 1 thread %.0f replies/s, 2 threads %.0f replies/s, %.2f times\n", one, two, two / one);
  }
  orven_bot_close(bot);
  return 0;
}
