"""plinkbox: play YM chiptunes from Python, bit-exact, through the Plinkbox player library.

    import plinkbox

    with plinkbox.Player("song.lzh", rate=48000) as player:   # a path, or the song's bytes
        print(player.title, "by", player.author, player.duration_ms, "ms")
        pcm = player.render(48000)        # one second: bytes of signed 16-bit L,R pairs
        player.seek_ms(60000)             # exact, and far cheaper than rendering there

A Player owns one song and its settings; players are independent and may be used from different
threads, one thread per player at a time. Failures raise PlinkboxError, whose `code` is an
ErrorCode (ErrorCode.CRC, ErrorCode.IO, ...: the PLINKBOX_ERROR_ codes of plinkbox_player.h, also
as module constants ERROR_CRC, ERROR_IO, ...) and whose message names the file and the reason.

The library is found at $PLINKBOX_LIBRARY when that is set, else beside this package (a
libplinkbox.so*, libplinkbox.dylib or Plinkbox.dll copied into it), else on the system's library
path.
"""
import ctypes
import ctypes.util
import glob
import os
import sys

from ._errors import ErrorCode

__all__ = ["Player", "PlinkboxError", "ErrorCode", "library", "version"]

# Each failure code also as a module constant (plinkbox.ERROR_CRC is ErrorCode.CRC).
for _code in ErrorCode:
    if _code != ErrorCode.OK:
        globals()["ERROR_" + _code.name] = _code
        __all__.append("ERROR_" + _code.name)
del _code


class PlinkboxError(Exception):
    """A call the library refused: `code` (an ErrorCode) says which kind of failure, str()
    says why."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = ErrorCode(code)


def _candidates():
    env = os.environ.get("PLINKBOX_LIBRARY")
    if env:
        yield env
        return
    here = os.path.dirname(os.path.abspath(__file__))
    for pattern in ("libplinkbox.so*", "libplinkbox*.dylib", "Plinkbox.dll"):
        yield from sorted(glob.glob(os.path.join(here, pattern)))
    found = ctypes.util.find_library("plinkbox") or ctypes.util.find_library("Plinkbox")
    if found:
        yield found
    yield "Plinkbox.dll" if sys.platform == "win32" else "libplinkbox.so.0"
    yield "libplinkbox.so"


def _load():
    tried = []
    for name in _candidates():
        try:
            lib = ctypes.CDLL(name)
        except OSError as e:
            tried.append(f"{name} ({e})")
            continue
        _declare(lib)
        return lib
    raise ImportError("plinkbox: cannot load the Plinkbox library; tried " + "; ".join(tried) +
                     ". Set PLINKBOX_LIBRARY to the path of libplinkbox.so or Plinkbox.dll.")


def _declare(lib):
    p = ctypes.c_void_p
    signatures = {
        "plinkbox_create": (p, []),
        "plinkbox_destroy": (None, [p]),
        "plinkbox_load": (ctypes.c_int, [p, ctypes.c_char_p, ctypes.c_size_t]),
        "plinkbox_load_file": (ctypes.c_int, [p, ctypes.c_char_p]),
        "plinkbox_error": (ctypes.c_char_p, [p]),
        "plinkbox_set_sample_rate": (ctypes.c_int, [p, ctypes.c_int]),
        "plinkbox_set_quality": (ctypes.c_int, [p, ctypes.c_int]),
        "plinkbox_set_stereo": (ctypes.c_int, [p, ctypes.c_int]),
        "plinkbox_set_volume": (ctypes.c_int, [p, ctypes.c_int]),
        "plinkbox_set_loop": (ctypes.c_int, [p, ctypes.c_int]),
        "plinkbox_set_mute": (ctypes.c_int, [p, ctypes.c_int]),
        "plinkbox_set_separation": (ctypes.c_int, [p, ctypes.c_int]),
        "plinkbox_meta": (ctypes.c_char_p, [p, ctypes.c_char_p]),
        "plinkbox_frames": (ctypes.c_longlong, [p]),
        "plinkbox_loop_frame": (ctypes.c_longlong, [p]),
        "plinkbox_duration_ms": (ctypes.c_longlong, [p]),
        "plinkbox_render": (ctypes.c_size_t, [p, ctypes.c_void_p, ctypes.c_size_t]),
        "plinkbox_seek_ms": (ctypes.c_int, [p, ctypes.c_longlong]),
        "plinkbox_position_ms": (ctypes.c_longlong, [p]),
        "plinkbox_registers": (ctypes.c_int, [p, ctypes.c_void_p]),
        "plinkbox_version": (ctypes.c_char_p, []),
        "plinkbox_voice_levels": (ctypes.c_int, [p, ctypes.c_void_p]),
        "plinkbox_set_clock": (ctypes.c_int, [p, ctypes.c_long]),
        "plinkbox_set_frame_rate": (ctypes.c_int, [p, ctypes.c_long]),
        "plinkbox_clock": (ctypes.c_long, [p]),
        "plinkbox_frame_rate": (ctypes.c_long, [p]),
    }
    for name, (result, args) in signatures.items():
        f = getattr(lib, name)
        f.restype = result
        f.argtypes = args


_lib = None


def library():
    """The loaded Plinkbox library (a ctypes.CDLL), loaded on first use."""
    global _lib
    if _lib is None:
        _lib = _load()
    return _lib


def version():
    """The version of the loaded library, "MAJOR.MINOR.PATCH"."""
    return library().plinkbox_version().decode()


def _text(raw):
    # The library returns song texts decoded, as UTF-8 (see plinkbox_meta).
    return (raw or b"").decode("utf-8", "replace")


def _setting(name, setter, kind, doc):
    """A property for one of a Player's settings, `kind` int or bool: set through the library's
    `setter`, which refuses a value out of range (PlinkboxError, the setting unchanged), and read
    back as it was last set."""
    attribute = "_" + name

    def get(self):
        return getattr(self, attribute)

    def put(self, value):
        handle = self._handle()
        value = kind(value)
        self._check(getattr(self._lib, setter)(handle, int(value)))
        setattr(self, attribute, value)

    return property(get, put, doc=doc)


class Player:
    """One song and its settings. `song` is a path (str or os.PathLike) or the song's bytes."""

    def __init__(self, song=None, *, rate=44100, oversampled=True, stereo=1, volume=255,
                 loop=False, mute=0, separation=100, clock=None, frame_rate=None):
        self._lib = library()
        self._p = self._lib.plinkbox_create()
        if not self._p:
            raise MemoryError("plinkbox: out of memory")
        self.rate = rate
        self.oversampled = oversampled
        self.stereo = stereo
        self.volume = volume
        self.loop = loop
        self.mute = mute
        self.separation = separation
        self.clock = clock
        self.frame_rate = frame_rate
        if song is not None:
            self.load(song)

    def close(self):
        """Frees the player now (it is freed anyway when it is garbage)."""
        if getattr(self, "_p", None):
            self._lib.plinkbox_destroy(self._p)
            self._p = None

    def __del__(self):
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _handle(self):
        if not self._p:
            raise ValueError("plinkbox: the player is closed")
        return self._p

    def _check(self, code):
        if code != 0:
            raise PlinkboxError(code, self._lib.plinkbox_error(self._p).decode("utf-8", "replace"))

    def load(self, song):
        """Loads an LHA archive or a raw YM file, from a path or from bytes; the player goes to
        the start of the new song. On failure the previous song stays."""
        handle = self._handle()
        if isinstance(song, (bytes, bytearray, memoryview)):
            data = bytes(song)
            self._check(self._lib.plinkbox_load(handle, data, len(data)))
        else:
            self._check(self._lib.plinkbox_load_file(handle, os.fsencode(song)))

    # ---- Settings ---------------------------------------------------------------------------

    rate = _setting("rate", "plinkbox_set_sample_rate", int,
                    "Output rate in Hz, 8000..96000 (the position in time is kept when it "
                    "changes).")
    oversampled = _setting("oversampled", "plinkbox_set_quality", bool,
                           "True: the chip runs tick by tick and each sample averages its "
                           "ticks; False: direct.")
    stereo = _setting("stereo", "plinkbox_set_stereo", int,
                      "Stereo placement 0..6 (0 mono, 1 abc, 2 acb, 3 bac, 4 bca, 5 cab, 6 cba).")
    volume = _setting("volume", "plinkbox_set_volume", int, "Master volume 0..255.")
    loop = _setting("loop", "plinkbox_set_loop", bool,
                    'True: the song loops for ever; False: render() returns less at its end, '
                    'then b"".')
    mute = _setting("mute", "plinkbox_set_mute", int,
                    "Voices to silence: bit 0 voice A, bit 1 B, bit 2 C.")
    separation = _setting("separation", "plinkbox_set_separation", int,
                          "Stereo separation in percent, 0..100: 100 the placement as it is, 0 "
                          "the same mix on both sides, between each side its own signal and "
                          "the other's in proportion.")

    @property
    def clock(self):
        """The chip clock in Hz the song plays at: the one its header records (a ZX Spectrum's
        1773400, an Amstrad CPC's 1000000) when within 1000000..3000000, else 2000000; or the
        one set, 100000..4000000 (None or 0: the song's own again). It sets the pitch. A change
        takes effect at once, at the same time in the song."""
        return self._lib.plinkbox_clock(self._handle())

    @clock.setter
    def clock(self, hz):
        self._check(self._lib.plinkbox_set_clock(self._handle(), int(hz or 0)))

    @property
    def frame_rate(self):
        """The frames per second the song plays at, in Hz (a float: 48.828 for the Pentagon's
        48.828125): the rate its header records when within 10..1000, else 50; or the one set,
        1..1000 to the millihertz (None or 0: the song's own again). It sets the speed, and
        duration_ms follows; a change takes effect at once, at the same frame of the song."""
        return self._lib.plinkbox_frame_rate(self._handle()) / 1000

    @frame_rate.setter
    def frame_rate(self, hz):
        self._check(self._lib.plinkbox_set_frame_rate(self._handle(), round((hz or 0) * 1000)))

    # ---- The song ---------------------------------------------------------------------------

    def meta(self, key):
        """Song information by key: "format", "title", "author", "comment", "container",
        "method"; "" for an unknown key or without a song. The song's texts are decoded by the
        library as it loads the song (a text stored as valid UTF-8 as such, any other as
        Latin-1) and come back as str; control characters (a comment's line breaks, say) are
        kept, so escape or replace them before showing a text on a terminal."""
        return _text(self._lib.plinkbox_meta(self._handle(), key.encode()))

    title = property(lambda self: self.meta("title"))
    author = property(lambda self: self.meta("author"))
    comment = property(lambda self: self.meta("comment"))
    format = property(lambda self: self.meta("format"))
    frames = property(lambda self: self._lib.plinkbox_frames(self._handle()))
    loop_frame = property(lambda self: self._lib.plinkbox_loop_frame(self._handle()))
    duration_ms = property(lambda self: self._lib.plinkbox_duration_ms(self._handle()))
    position_ms = property(lambda self: self._lib.plinkbox_position_ms(self._handle()))

    # ---- Rendering --------------------------------------------------------------------------

    def render(self, pairs):
        """Up to `pairs` stereo sample pairs as bytes (signed 16-bit, native byte order, L,R
        interleaved): fewer only at the end of a song that does not loop, b"" after it."""
        pairs = int(pairs)
        if pairs < 0:
            raise ValueError("plinkbox: render needs a count of pairs >= 0")
        buffer = ctypes.create_string_buffer(4 * pairs)
        got = self._lib.plinkbox_render(self._handle(), buffer, pairs)
        return buffer.raw[:4 * got]

    def seek_ms(self, ms):
        """Moves to `ms` milliseconds from the start, exactly as if rendered that far."""
        self._check(self._lib.plinkbox_seek_ms(self._handle(), int(ms)))

    def registers(self):
        """The chip's registers R0..R13 now, as 14 bytes."""
        regs = ctypes.create_string_buffer(14)
        self._check(self._lib.plinkbox_registers(self._handle(), regs))
        return regs.raw

    def voice_levels(self):
        """Each voice's output level now (A, B, C), 0..31: a fixed volume V is 2V + 1, a voice
        on the envelope is at the envelope's step."""
        levels = ctypes.create_string_buffer(3)
        self._check(self._lib.plinkbox_voice_levels(self._handle(), levels))
        return tuple(levels.raw)
