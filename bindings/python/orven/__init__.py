"""orven from Python: bots and conversations over liborven's C interface.

    import orven
    with orven.Bot("kavrel/data/orven.ini") as bot, bot.chat() as ann:
        ann.load("kavrel/data/ann.txt")
        print(ann.respond("Hello there!"), end="")
        ann.save("kavrel/data/ann.txt")

A Bot is what one settings file names; a Chat is one player's conversation
with it. Texts are str both ways (UTF-8 underneath). A failure of the library
raises orven.Error with the library's one-line reason; a text that cannot
cross (not a str, a NUL character, a lone surrogate) raises TypeError or
ValueError before anything is called.

The calls go through ctypes, which releases the GIL for every call into the
library: threads answering on different chats of one bot run in parallel. One
chat answers one call at a time (a second thread waits for the first); a
callback (trace, message) may not call into the chat or bot that is calling
it, and gets orven.Error when it tries.

Closing a bot (close(), the end of its with block) closes its chats first.
Without close, a chat keeps its bot alive, and the garbage collector releases
each chat, then its bot, in that order whatever order it finds them in.

liborven is looked for as ORVEN_LIBRARY names it (a path), else as the
system's loader finds liborven.so.1 (ldconfig's folders, LD_LIBRARY_PATH),
else in PREFIX/lib of /usr/local and of this Python's prefix, else in the
folder `pkg-config --variable=libdir orven` names.
"""

import collections
import ctypes
import os
import subprocess
import sysconfig
import sys
import threading
import weakref

__all__ = ["Bot", "Chat", "Diagnostic", "Error", "check", "version"]
__version__ = "1.0.0"


class Error(Exception):
    """A failure reported by liborven; str(error) and error.reason are its reason."""

    def __init__(self, reason):
        super().__init__(reason)
        self.reason = reason


# ---------------------------------------------------------------- library


def _candidates():
    named = os.environ.get("ORVEN_LIBRARY")
    if named:
        yield named
        return
    yield "liborven.so.1"
    yield "liborven.so"
    multiarch = sysconfig.get_config_var("MULTIARCH") or ""
    for prefix in dict.fromkeys(["/usr/local", sys.base_prefix, sys.prefix]):
        for libdir in ("lib", "lib/" + multiarch, "lib64"):
            yield os.path.join(prefix, libdir, "liborven.so.1")
    try:
        libdir = subprocess.run(
            ["pkg-config", "--variable=libdir", "orven"], capture_output=True, text=True, check=False
        ).stdout.strip()
    except OSError:
        libdir = ""
    if libdir:
        yield os.path.join(libdir, "liborven.so.1")


def _load():
    tried = []
    for candidate in _candidates():
        if os.sep in candidate and not os.path.exists(candidate):
            tried.append(candidate)
            continue
        try:
            library = ctypes.CDLL(candidate)
        except OSError as error:
            tried.append(str(error))
            continue
        if hasattr(library, "orven_chat_respond"):
            return library
        tried.append(candidate + ": not liborven")
    raise ImportError(
        "cannot find liborven as a shared library (install it with cmake -DBUILD_SHARED_LIBS=ON and "
        "cmake --install, or name it in ORVEN_LIBRARY); tried: " + "; ".join(tried)
    )


_lib = _load()

_P = ctypes.c_void_p
_ERR = ctypes.POINTER(ctypes.c_void_p)
_MESSAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
_VAR_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p)
_TRACE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)


class _CDiagnostic(ctypes.Structure):
    _fields_ = [
        ("severity", ctypes.c_int),
        ("file", ctypes.c_char_p),
        ("line", ctypes.c_int),
        ("message", ctypes.c_char_p),
    ]


_DIAGNOSTIC_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_CDiagnostic))


def _bind(name, restype, *argtypes):
    """The library's call `name`, or None when this liborven lacks it."""
    function = getattr(_lib, name, None)
    if function is not None:
        function.restype = restype
        function.argtypes = argtypes
    return function


_bot_open = _bind("orven_bot_open", _P, ctypes.c_char_p, _MESSAGE_FN, _P, _ERR)
_bot_close = _bind("orven_bot_close", None, _P)
_bot_reload = _bind("orven_bot_reload", ctypes.c_int, _P, _MESSAGE_FN, _P, _ERR)
_bot_check = _bind("orven_bot_check", ctypes.c_int, ctypes.c_char_p, ctypes.c_int, _DIAGNOSTIC_FN, _P, _ERR)
_chat_new = _bind("orven_chat_new", _P, _P)
_chat_free = _bind("orven_chat_free", None, _P)
_chat_load = _bind("orven_chat_load", ctypes.c_int, _P, ctypes.c_char_p, _ERR)
_chat_save = _bind("orven_chat_save", ctypes.c_int, _P, ctypes.c_char_p, _ERR)
_chat_dump = _bind("orven_chat_dump", ctypes.c_int, _P, _ERR, ctypes.POINTER(ctypes.c_size_t), _ERR)
_chat_restore = _bind("orven_chat_restore", ctypes.c_int, _P, ctypes.c_char_p, ctypes.c_size_t, _ERR)
_chat_respond = _bind("orven_chat_respond", ctypes.c_char_p, _P, ctypes.c_char_p)
_chat_get = _bind("orven_chat_get", ctypes.c_char_p, _P, ctypes.c_char_p)
_chat_set = _bind("orven_chat_set", ctypes.c_int, _P, ctypes.c_char_p, ctypes.c_char_p)
_chat_vars = _bind("orven_chat_vars", None, _P, _VAR_FN, _P)
_chat_last_pattern = _bind("orven_chat_last_pattern", ctypes.c_char_p, _P)
_chat_set_trace = _bind("orven_chat_set_trace", None, _P, _TRACE_FN, _P)
_chat_seed = _bind("orven_chat_seed", None, _P, ctypes.c_uint)
_free = _bind("orven_free", None, _P)
_version = _bind("orven_version", ctypes.c_char_p)


def _require(function, name):
    if function is None:
        raise Error("this liborven has no " + name)
    return function


def _take_error(error):
    """The reason stored in `error` by a failed call, freed."""
    if not error.value:
        return "failed without a reason"
    try:
        return ctypes.string_at(error.value).decode("utf-8", "replace")
    finally:
        _free(error)


def _text(value, what):
    """`value` as the NUL-terminated UTF-8 bytes the library takes."""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be str, not {type(value).__name__}")
    try:
        data = value.encode("utf-8")
    except UnicodeEncodeError as error:
        raise ValueError(f"{what} is not valid text: {error.reason} at {error.start}") from None
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL character")
    return data


def _path(value, what="path"):
    """A file path as bytes: str (file-system encoding), bytes or os.PathLike."""
    try:
        data = os.fsencode(value)
    except TypeError:
        raise TypeError(f"{what} must be a path, not {type(value).__name__}") from None
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL character")
    return data


def _decode(data):
    return data.decode("utf-8", "replace")


class _Callback:
    """A Python function behind a C callback: an exception it raises is kept
    and raised again once the library's call has returned, since it cannot
    cross the library."""

    def __init__(self, function, convert):
        self.function = function
        self.convert = convert
        self.error = None

    def __call__(self, _context, *arguments):
        if self.error is not None:
            return
        try:
            self.function(*self.convert(*arguments))
        except BaseException as error:  # noqa: B036 - re-raised after the call
            self.error = error

    def raise_pending(self):
        error, self.error = self.error, None
        if error is not None:
            raise error


def _message_callback(on_message):
    if on_message is None:
        return None, _MESSAGE_FN()
    if not callable(on_message):
        raise TypeError("on_message must be callable")
    keeper = _Callback(on_message, lambda message: (_decode(message),))
    return keeper, _MESSAGE_FN(keeper)


# ---------------------------------------------------------------- objects


class Bot:
    """What one settings file names: compiled knowledge base, substitution
    files, data file; opened (compiled first when needed) on creation.
    `on_message` receives each message of a compile, as a str."""

    def __init__(self, settings_path, on_message=None):
        self._ptr = None
        self._lock = threading.RLock()
        self._chats = weakref.WeakSet()
        self._live = 0
        self._closing = False
        self._busy = None
        self._on_message = on_message
        # Kept with the object, for a bot collected as the interpreter ends.
        self._c_close = _bot_close
        keeper, function = _message_callback(on_message)
        error = ctypes.c_void_p()
        ptr = _bot_open(_path(settings_path, "settings_path"), function, None, ctypes.byref(error))
        if not ptr:
            raise Error(_take_error(error)) from (keeper.error if keeper is not None else None)
        self._ptr = ptr
        if keeper is not None:
            try:
                keeper.raise_pending()
            except BaseException:
                self.close()
                raise

    def _check_open(self):
        if self._ptr is None or self._closing:
            raise Error("the bot is closed")
        if self._busy == threading.get_ident():
            raise Error("a bot's callback cannot call its own bot")

    def _in_own_callback(self):
        """Whether this thread is inside a call of one of the bot's chats."""
        me = threading.get_ident()
        return self._busy == me or any(chat._owner == me for chat in list(self._chats))

    def chat(self):
        """A new conversation with this bot, seeded from its data file."""
        with self._lock:
            self._check_open()
            ptr = _chat_new(self._ptr)
            if not ptr:
                raise Error("out of memory")
            chat = Chat._adopt(self, ptr)
            self._live += 1
            self._chats.add(chat)
            return chat

    def reload(self):
        """Answers from the bot's sources as they are now: compiles them when
        they changed, then swaps the knowledge base in place; chats keep their
        state. True when it reloaded, False when nothing had changed."""
        reload = _require(_bot_reload, "orven_bot_reload")
        keeper, function = _message_callback(self._on_message)
        with self._lock:
            self._check_open()
            # A reload waits for the replies in progress: one of them is the
            # caller's own when a trace callback asks for it.
            if self._in_own_callback():
                raise Error("a chat's callback cannot reload its bot")
            error = ctypes.c_void_p()
            self._busy = threading.get_ident()
            try:
                result = reload(self._ptr, function, None, ctypes.byref(error))
            finally:
                self._busy = None
        if keeper is not None and result >= 0:
            keeper.raise_pending()
        if result < 0:
            raise Error(_take_error(error))
        return result == 0

    def close(self):
        """Closes the bot's chats, then the bot. Closing again does nothing."""
        with self._lock:
            if self._in_own_callback():
                raise Error("a bot's callback cannot close its own bot")
            self._closing = True
            chats = list(self._chats)
        for chat in chats:
            chat.close()
        self._release()

    def _chat_gone(self):
        with self._lock:
            self._live -= 1
            if self._closing:
                self._release()

    def _release(self):
        with self._lock:
            if self._live == 0 and self._ptr is not None:
                ptr, self._ptr = self._ptr, None
                self._c_close(ptr)

    @property
    def closed(self):
        return self._ptr is None or self._closing

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        # A chat keeps its bot alive, so a bot collected with chats left
        # is part of garbage with them: the last chat freed closes it.
        if getattr(self, "_lock", None) is None:
            return
        self._closing = True
        self._release()


class Chat:
    """One player's conversation with a bot (Bot.chat() makes one).

    chat[name] and chat[name] = value read and set predicates (names in any
    case; KeyError when the chat has no such predicate)."""

    __slots__ = ("_ptr", "_bot", "_lock", "_owner", "_trace", "_trace_function", "_c_free", "__weakref__")

    def __init__(self):
        raise TypeError("a chat comes from Bot.chat()")

    @classmethod
    def _adopt(cls, bot, ptr):
        chat = object.__new__(cls)
        chat._ptr = ptr
        chat._bot = bot
        chat._lock = threading.Lock()
        chat._owner = None
        chat._trace = None
        chat._trace_function = None
        chat._c_free = _chat_free
        return chat

    @property
    def bot(self):
        return self._bot

    @property
    def closed(self):
        return self._ptr is None

    # One thread in the chat at a time; a callback of this chat calling back
    # into it is refused rather than left to wait for itself.
    def _enter(self):
        me = threading.get_ident()
        if self._owner == me:
            raise Error("a chat's callback cannot call its own chat")
        self._lock.acquire()
        if self._ptr is None:
            self._lock.release()
            raise Error("the chat is closed")
        self._owner = me
        return self._ptr

    def _leave(self):
        self._owner = None
        self._lock.release()

    def respond(self, text):
        """The bot's reply to one line of the player, ending with a line feed."""
        if type(text) is not str:
            raise TypeError(f"text must be str, not {type(text).__name__}")
        try:
            data = text.encode("utf-8")
        except UnicodeEncodeError as error:
            raise ValueError(f"text is not valid text: {error.reason} at {error.start}") from None
        if b"\0" in data:
            raise ValueError("text holds a NUL character")
        ptr = self._enter()
        try:
            reply = _chat_respond(ptr, data)
        finally:
            self._leave()
        if self._trace is not None:
            self._trace.raise_pending()
        return reply.decode("utf-8", "replace")

    def load(self, path):
        """Replaces the chat's state with the variable file at `path` (a file
        that does not exist gives a fresh conversation)."""
        data = _path(path)
        ptr = self._enter()
        try:
            error = ctypes.c_void_p()
            result = _chat_load(ptr, data, ctypes.byref(error))
        finally:
            self._leave()
        if result != 0:
            raise Error(_take_error(error))

    def save(self, path):
        """Saves the chat's state to the variable file at `path`, whole."""
        data = _path(path)
        ptr = self._enter()
        try:
            error = ctypes.c_void_p()
            result = _chat_save(ptr, data, ctypes.byref(error))
        finally:
            self._leave()
        if result != 0:
            raise Error(_take_error(error))

    def dump(self):
        """The chat's state as bytes, exactly what save() writes to a file."""
        dump = _require(_chat_dump, "orven_chat_dump")
        ptr = self._enter()
        try:
            text = ctypes.c_void_p()
            length = ctypes.c_size_t()
            error = ctypes.c_void_p()
            result = dump(ptr, ctypes.byref(text), ctypes.byref(length), ctypes.byref(error))
        finally:
            self._leave()
        if result != 0:
            raise Error(_take_error(error))
        try:
            return ctypes.string_at(text.value, length.value) if length.value else b""
        finally:
            _free(text)

    def restore(self, data):
        """Replaces the chat's state with `data` from dump() (bytes, or str as
        UTF-8); a malformed text changes nothing and raises Error."""
        restore = _require(_chat_restore, "orven_chat_restore")
        if isinstance(data, str):
            data = _text(data, "data")
        elif isinstance(data, (bytes, bytearray, memoryview)):
            data = bytes(data)
        else:
            raise TypeError(f"data must be bytes or str, not {type(data).__name__}")
        ptr = self._enter()
        try:
            error = ctypes.c_void_p()
            result = restore(ptr, data, len(data), ctypes.byref(error))
        finally:
            self._leave()
        if result != 0:
            raise Error(_take_error(error))

    def __getitem__(self, name):
        key = _text(name, "name")
        ptr = self._enter()
        try:
            value = _chat_get(ptr, key)
        finally:
            self._leave()
        if value is None:
            raise KeyError(name)
        return _decode(value)

    def get(self, name, default=None):
        """The predicate's value, or `default` when the chat has none."""
        try:
            return self[name]
        except KeyError:
            return default

    def __contains__(self, name):
        return self.get(name) is not None

    def __setitem__(self, name, value):
        key = _text(name, "name")
        data = _text(value, "value")
        if not key:
            raise ValueError("a predicate name cannot be empty")
        ptr = self._enter()
        try:
            result = _chat_set(ptr, key, data)
        finally:
            self._leave()
        if result != 0:
            raise Error(f"cannot set the predicate {name!r}")

    def vars(self):
        """Every predicate as a dict, in the order of creation."""
        found = {}

        def collect(_context, name, value):
            found[_decode(name)] = _decode(value)

        function = _VAR_FN(collect)
        ptr = self._enter()
        try:
            _chat_vars(ptr, function, None)
        finally:
            self._leave()
        return found

    @property
    def last_pattern(self):
        """The pattern that the last match chose; "" before any or when none matched."""
        ptr = self._enter()
        try:
            return _decode(_chat_last_pattern(ptr))
        finally:
            self._leave()

    def seed(self, n):
        """Seeds the chat's random generator, so that its choices repeat."""
        if not isinstance(n, int):
            raise TypeError(f"seed must be int, not {type(n).__name__}")
        ptr = self._enter()
        try:
            _chat_seed(ptr, n & 0xFFFFFFFF)
        finally:
            self._leave()

    def trace(self, callback):
        """Calls `callback(line)` for each step of every later reply; None stops."""
        if callback is not None and not callable(callback):
            raise TypeError("callback must be callable or None")
        if callback is None:
            keeper, function = None, _TRACE_FN()
        else:
            keeper = _Callback(callback, lambda line: (_decode(line),))
            function = _TRACE_FN(keeper)
        ptr = self._enter()
        try:
            _chat_set_trace(ptr, function, None)
            # The C function must live as long as the chat may call it.
            self._trace, self._trace_function = keeper, function
        finally:
            self._leave()

    def close(self):
        """Releases the conversation (its state is not saved). Closing again does nothing."""
        me = threading.get_ident()
        if self._owner == me:
            raise Error("a chat's callback cannot close its own chat")
        with self._lock:
            freed = self._free()
        # The bot's lock is taken after the chat's is let go: a thread that
        # holds the bot's (a reload) may be waiting for this chat.
        if freed:
            self._bot._chat_gone()

    def _free(self):
        ptr, self._ptr = self._ptr, None
        if ptr is not None:
            self._c_free(ptr)
        return ptr is not None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        # Nobody else holds the chat any more: no call can be running in it.
        if getattr(self, "_lock", None) is not None and self._free():
            self._bot._chat_gone()


# ---------------------------------------------------------------- functions

Diagnostic = collections.namedtuple("Diagnostic", "severity file line message")
Diagnostic.__doc__ = """One finding of check(): severity ("note", "warning" or "error"),
file (as the source list names it, or None), line (1-based, 0 when none) and a
one-line message."""

_SEVERITIES = {0: "note", 1: "warning", 2: "error"}


class Diagnostics(list):
    """The findings of check(), with `count`: the number of errors (with
    strict, errors and warnings) that the check counted."""

    count = 0


def check(settings_path, strict=False):
    """What `orven check` finds in the bot that `settings_path` names, as a
    list of Diagnostic (raises Error when the check cannot run)."""
    run = _require(_bot_check, "orven_bot_check")
    found = Diagnostics()

    def collect(diagnostic):
        d = diagnostic.contents
        found.append(
            Diagnostic(
                _SEVERITIES.get(d.severity, str(d.severity)),
                _decode(d.file) if d.file is not None else None,
                d.line,
                _decode(d.message or b""),
            )
        )

    keeper = _Callback(collect, lambda diagnostic: (diagnostic,))
    error = ctypes.c_void_p()
    count = run(_path(settings_path, "settings_path"), 1 if strict else 0, _DIAGNOSTIC_FN(keeper), None,
                ctypes.byref(error))
    if count < 0:
        raise Error(_take_error(error))
    keeper.raise_pending()
    found.count = count
    return found


def version():
    """liborven's version, "MAJOR.MINOR.PATCH"."""
    return _decode(_require(_version, "orven_version")())
