/*
 * orven for Lua 5.4: bots and conversations of <orven/orven.h> as userdata.
 *
 *     local orven = require "orven"
 *     local bot = assert(orven.open("kavrel/data/orven.ini"))
 *     local ann <close> = bot:chat()
 *     print(ann:respond("Hello there!"))
 *
 * Failures of the library return nil and its reason, as Lua's io library
 * does; misuse (a wrong argument, a closed bot or chat) raises an error.
 * A chat keeps its bot alive (the bot's userdata is the chat's user value).
 * Closing a bot (bot:close(), <close>, the collector) frees its chats first,
 * so the C bot is never closed under a live C chat, in whatever order the
 * collector finds them.
 */
#include <lauxlib.h>
#include <lua.h>
#include <orven/orven.h>
#include <stdlib.h>
#include <string.h>

#define BOT_TYPE "orven.bot"
#define CHAT_TYPE "orven.chat"

struct chat_box;

struct bot_box {
  orven_bot *bot;         /* NULL once closed */
  struct chat_box *chats; /* the chats not yet freed */
};

struct chat_box {
  orven_chat *chat; /* NULL once closed */
  struct bot_box *owner;
  struct chat_box *prev, *next;
};

/* Pushes nil and the library's reason (freed), and returns 2. */
static int fail(lua_State *L, char *reason) {
  lua_pushnil(L);
  lua_pushstring(L, reason ? reason : "failed without a reason");
  orven_free(reason);
  return 2;
}

/* A text argument that crosses as a C string: a NUL byte would cut it. */
static const char *check_text(lua_State *L, int arg) {
  size_t length = 0;
  const char *text = luaL_checklstring(L, arg, &length);
  if (strlen(text) != length) luaL_argerror(L, arg, "holds a NUL byte");
  return text;
}

static struct bot_box *check_bot_box(lua_State *L) { return (struct bot_box *)luaL_checkudata(L, 1, BOT_TYPE); }

static orven_bot *check_bot(lua_State *L) {
  struct bot_box *box = check_bot_box(L);
  if (!box->bot) luaL_error(L, "attempt to use a closed bot");
  return box->bot;
}

static struct chat_box *check_chat_box(lua_State *L) { return (struct chat_box *)luaL_checkudata(L, 1, CHAT_TYPE); }

static orven_chat *check_chat(lua_State *L) {
  struct chat_box *box = check_chat_box(L);
  if (!box->chat) luaL_error(L, "attempt to use a closed chat");
  return box->chat;
}

static void free_chat(struct chat_box *box) {
  if (!box->chat) return;
  orven_chat_free(box->chat);
  box->chat = NULL;
  if (box->prev)
    box->prev->next = box->next;
  else
    box->owner->chats = box->next;
  if (box->next) box->next->prev = box->prev;
  box->prev = box->next = NULL;
}

static void close_bot(struct bot_box *box) {
  while (box->chats) free_chat(box->chats);
  orven_bot_close(box->bot);
  box->bot = NULL;
}

/* ------------------------------------------------------------------ bot */

/* orven.open(settings_path) -> bot | nil, reason */
static int l_open(lua_State *L) {
  const char *path = check_text(L, 1);
  struct bot_box *box = (struct bot_box *)lua_newuserdatauv(L, sizeof(struct bot_box), 0);
  box->bot = NULL;
  box->chats = NULL;
  luaL_setmetatable(L, BOT_TYPE);
  char *error = NULL;
  box->bot = orven_bot_open(path, NULL, NULL, &error);
  if (!box->bot) return fail(L, error);
  return 1;
}

/* bot:chat() -> chat | nil, reason */
static int l_bot_chat(lua_State *L) {
  orven_bot *bot = check_bot(L);
  struct bot_box *owner = check_bot_box(L);
  struct chat_box *box = (struct chat_box *)lua_newuserdatauv(L, sizeof(struct chat_box), 1);
  box->chat = NULL;
  box->owner = owner;
  box->prev = box->next = NULL;
  luaL_setmetatable(L, CHAT_TYPE);
  lua_pushvalue(L, 1);
  lua_setiuservalue(L, -2, 1);
  box->chat = orven_chat_new(bot);
  if (!box->chat) return fail(L, NULL);
  box->next = owner->chats;
  if (owner->chats) owner->chats->prev = box;
  owner->chats = box;
  return 1;
}

/* bot:reload() -> true, changed | nil, reason */
static int l_bot_reload(lua_State *L) {
  orven_bot *bot = check_bot(L);
#ifdef HAVE_ORVEN_BOT_RELOAD
  char *error = NULL;
  int result = orven_bot_reload(bot, NULL, NULL, &error);
  if (result < 0) return fail(L, error);
  lua_pushboolean(L, 1);
  lua_pushboolean(L, result == 0);
  return 2;
#else
  (void)bot;
  lua_pushnil(L);
  lua_pushliteral(L, "this liborven has no orven_bot_reload");
  return 2;
#endif
}

/* bot:close(): its chats first, then the bot; again does nothing. */
static int l_bot_close(lua_State *L) {
  close_bot(check_bot_box(L));
  return 0;
}

static int l_bot_tostring(lua_State *L) {
  struct bot_box *box = check_bot_box(L);
  if (box->bot)
    lua_pushfstring(L, "orven bot (%p)", (void *)box->bot);
  else
    lua_pushliteral(L, "orven bot (closed)");
  return 1;
}

/* ----------------------------------------------------------------- chat */

/* chat:respond(text) -> reply */
static int l_chat_respond(lua_State *L) {
  orven_chat *chat = check_chat(L);
  lua_pushstring(L, orven_chat_respond(chat, check_text(L, 2)));
  return 1;
}

/* chat:get(name) -> value | nil */
static int l_chat_get(lua_State *L) {
  orven_chat *chat = check_chat(L);
  const char *value = orven_chat_get(chat, check_text(L, 2));
  if (value)
    lua_pushstring(L, value);
  else
    lua_pushnil(L);
  return 1;
}

/* chat:set(name, value) -> true | nil, reason */
static int l_chat_set(lua_State *L) {
  orven_chat *chat = check_chat(L);
  const char *name = check_text(L, 2);
  const char *value = check_text(L, 3);
  if (orven_chat_set(chat, name, value) != 0) {
    lua_pushnil(L);
    lua_pushfstring(L, "cannot set the predicate \"%s\"", name);
    return 2;
  }
  lua_pushboolean(L, 1);
  return 1;
}

typedef int (*file_call)(orven_chat *, const char *, char **);

static int chat_file(lua_State *L, file_call call) {
  orven_chat *chat = check_chat(L);
  char *error = NULL;
  if (call(chat, check_text(L, 2), &error) != 0) return fail(L, error);
  lua_pushboolean(L, 1);
  return 1;
}

static int save_call(orven_chat *chat, const char *path, char **error) { return orven_chat_save(chat, path, error); }

/* chat:load(path) -> true | nil, reason */
static int l_chat_load(lua_State *L) { return chat_file(L, orven_chat_load); }

/* chat:save(path) -> true | nil, reason */
static int l_chat_save(lua_State *L) { return chat_file(L, save_call); }

/* chat:dump() -> text | nil, reason */
static int l_chat_dump(lua_State *L) {
  orven_chat *chat = check_chat(L);
#ifdef HAVE_ORVEN_CHAT_DUMP
  char *text = NULL;
  size_t length = 0;
  char *error = NULL;
  if (orven_chat_dump(chat, &text, &length, &error) != 0) return fail(L, error);
  lua_pushlstring(L, text ? text : "", length);
  orven_free(text);
  return 1;
#else
  (void)chat;
  lua_pushnil(L);
  lua_pushliteral(L, "this liborven has no orven_chat_dump");
  return 2;
#endif
}

/* chat:restore(text) -> true | nil, reason */
static int l_chat_restore(lua_State *L) {
  orven_chat *chat = check_chat(L);
  size_t length = 0;
  const char *text = luaL_checklstring(L, 2, &length);
#ifdef HAVE_ORVEN_CHAT_DUMP
  char *error = NULL;
  if (orven_chat_restore(chat, text, length, &error) != 0) return fail(L, error);
  lua_pushboolean(L, 1);
  return 1;
#else
  (void)chat;
  (void)text;
  lua_pushnil(L);
  lua_pushliteral(L, "this liborven has no orven_chat_restore");
  return 2;
#endif
}

/* chat:seed(n) */
static int l_chat_seed(lua_State *L) {
  orven_chat *chat = check_chat(L);
  orven_chat_seed(chat, (unsigned int)luaL_checkinteger(L, 2));
  return 0;
}

/* chat:last_pattern() -> pattern ("" before any match) */
static int l_chat_last_pattern(lua_State *L) {
  lua_pushstring(L, orven_chat_last_pattern(check_chat(L)));
  return 1;
}

/* chat:close(): releases the conversation (unsaved); again does nothing. */
static int l_chat_close(lua_State *L) {
  free_chat(check_chat_box(L));
  return 0;
}

static int l_chat_tostring(lua_State *L) {
  struct chat_box *box = check_chat_box(L);
  if (box->chat)
    lua_pushfstring(L, "orven chat (%p)", (void *)box->chat);
  else
    lua_pushliteral(L, "orven chat (closed)");
  return 1;
}

/* -------------------------------------------------------------- module */

/* orven.version() -> "MAJOR.MINOR.PATCH" | nil, reason */
static int l_version(lua_State *L) {
#ifdef ORVEN_VERSION_MAJOR
  lua_pushstring(L, orven_version());
  return 1;
#else
  lua_pushnil(L);
  lua_pushliteral(L, "this liborven has no orven_version");
  return 2;
#endif
}

static const luaL_Reg bot_methods[] = {
    {"chat", l_bot_chat}, {"reload", l_bot_reload}, {"close", l_bot_close}, {NULL, NULL}};

static const luaL_Reg bot_meta[] = {
    {"__gc", l_bot_close}, {"__close", l_bot_close}, {"__tostring", l_bot_tostring}, {NULL, NULL}};

static const luaL_Reg chat_methods[] = {
    {"respond", l_chat_respond}, {"get", l_chat_get},   {"set", l_chat_set},
    {"load", l_chat_load},       {"save", l_chat_save}, {"dump", l_chat_dump},
    {"restore", l_chat_restore}, {"seed", l_chat_seed}, {"last_pattern", l_chat_last_pattern},
    {"close", l_chat_close},     {NULL, NULL}};

static const luaL_Reg chat_meta[] = {
    {"__gc", l_chat_close}, {"__close", l_chat_close}, {"__tostring", l_chat_tostring}, {NULL, NULL}};

static const luaL_Reg module_functions[] = {{"open", l_open}, {"version", l_version}, {NULL, NULL}};

static void new_type(lua_State *L, const char *name, const luaL_Reg *meta, const luaL_Reg *methods) {
  luaL_newmetatable(L, name);
  luaL_setfuncs(L, meta, 0);
  lua_newtable(L);
  luaL_setfuncs(L, methods, 0);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}

/* The entry point that require calls: the one symbol the module exports. */
__attribute__((visibility("default"))) int luaopen_orven(lua_State *L);

int luaopen_orven(lua_State *L) {
  new_type(L, BOT_TYPE, bot_meta, bot_methods);
  new_type(L, CHAT_TYPE, chat_meta, chat_methods);
  luaL_newlib(L, module_functions);
  return 1;
}
