"""The Python binding, installed with pip, against the built library ($PLINKBOX_LIBRARY): the
locked render of the demo song, exact seeking, song information, errors, and where the library
is looked for."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import plinkbox

SOURCE = os.environ["PLINKBOX_SOURCE_DIR"]
DEMO = os.path.join(SOURCE, "examples", "overture.lzh")


def fnv1a(pcm):
    h = 1469598103934665603
    for byte in pcm:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def locked(song, rate_code, oversampled, loop):
    """The locked render's (values, hash) from the suite's table of whole-song hashes."""
    with open(os.path.join(SOURCE, "tests", "support", "render_lock_table.inc")) as f:
        table = f.read()
    pattern = (r'\{"%s", %d, %s, %s, (\d+), 0x([0-9a-f]+)ull\}'
               % (song, rate_code, "true" if oversampled else "false", "true" if loop else "false"))
    values, digest = re.search(pattern, table).groups()
    return int(values), int(digest, 16)


def render_all(player, block=7000):
    parts = []
    while True:
        pcm = player.render(block)
        if not pcm:
            return b"".join(parts)
        parts.append(pcm)


def raw_ym6(title, author, comment, frames=50, clock=2000000, rate=50, tone=0):
    """A raw YM6 file with the given texts (bytes), recorded at `clock` Hz and `rate` frames a
    second, as the format lays it out: the header, the zero-terminated texts, the frames
    register by register, "End!". The frames are silent, or hold a tone of period `tone` on
    voice A."""
    header = (b"YM6!LeOnArD!" + struct.pack(">IIHIHIH", frames, 1, 0, clock, rate, 0, 0))
    rows = [0] * 16
    if tone:
        rows[0], rows[1], rows[7], rows[8], rows[13] = tone & 255, tone >> 8, 0x3E, 15, 0xFF
    data = b"".join(bytes([value]) * frames for value in rows)
    return header + title + b"\0" + author + b"\0" + comment + b"\0" + data + b"End!"


class Binding(unittest.TestCase):
    def test_texts_come_decoded_from_utf8_and_from_latin1(self):
        song = raw_ym6("Café – Ñandú".encode(), "José Peña".encode("latin-1"), b"line one\nline two")
        with plinkbox.Player(song) as player:
            self.assertEqual(player.title, "Café – Ñandú")
            self.assertEqual(player.author, "José Peña")
            self.assertEqual(player.comment, "line one\nline two")

    def test_renders_the_locked_render_of_the_demo(self):
        with plinkbox.Player(DEMO) as player:
            pcm = render_all(player)
        values, digest = locked("demo", 2, True, False)
        self.assertEqual(len(pcm), 2 * values)
        self.assertEqual(fnv1a(pcm), digest)

    def test_bytes_and_settings_at_construction(self):
        with open(DEMO, "rb") as f:
            data = f.read()
        with plinkbox.Player(data, rate=22050, oversampled=False) as player:
            pcm = render_all(player)
        values, digest = locked("demo", 1, False, False)
        self.assertEqual((len(pcm), fnv1a(pcm)), (2 * values, digest))

    def test_song_information(self):
        with plinkbox.Player(DEMO) as player:
            self.assertEqual(player.format, "YM6!")
            self.assertEqual(player.title, "Plinkbox Overture")
            self.assertEqual(player.meta("container"), "lha")
            self.assertEqual(player.meta("method"), "-lh5-")
            self.assertEqual(player.duration_ms, player.frames * 20)
            self.assertEqual(player.position_ms, 0)
            player.render(44100)
            self.assertEqual(player.position_ms, 1000)
            regs = player.registers()
            self.assertEqual(len(regs), 14)
            levels = player.voice_levels()
            self.assertEqual(len(levels), 3)
            for voice, level in enumerate(levels):
                if not regs[8 + voice] & 0x10:  # a fixed volume V is level 2V + 1 of 0..31
                    self.assertEqual(level, 2 * (regs[8 + voice] & 15) + 1)
                self.assertLessEqual(level, 31)

    def test_seek_resumes_where_the_render_from_the_start_is(self):
        with plinkbox.Player(DEMO, rate=48000, loop=True) as player:
            whole = player.render(48000 * 50)   # past the end: the song loops
            player.seek_ms(12345)               # 592560 pairs
            rest = player.render(48000 * 50 - 592560)
        self.assertEqual(rest, whole[4 * 592560:])

    def test_clock_and_frame_rate_are_the_songs_or_those_set(self):
        spectrum = raw_ym6(b"", b"", b"", frames=120, clock=1773400, rate=60, tone=284)
        with plinkbox.Player(spectrum) as player:
            self.assertEqual((player.clock, player.frame_rate), (1773400, 60.0))
            self.assertEqual(player.duration_ms, 2000)       # 120 frames at 60 a second
            player.frame_rate = 48.828125                   # to the millihertz
            self.assertEqual(player.frame_rate, 48.828)
            self.assertEqual(player.duration_ms, 2458)
            player.clock = 1000000
            self.assertEqual(player.clock, 1000000)
            for name, value, text in (("clock", 99999, "100000..4000000"),
                                      ("clock", 4000001, "100000..4000000"),
                                      ("frame_rate", 0.999, "1000..1000000"),
                                      ("frame_rate", 1000.5, "1000..1000000")):
                with self.assertRaises(plinkbox.PlinkboxError) as e:
                    setattr(player, name, value)
                self.assertIs(e.exception.code, plinkbox.ErrorCode.BAD_ARGUMENT)
                self.assertIn(text, str(e.exception))
                self.assertEqual((player.clock, player.frame_rate), (1000000, 48.828))
            player.clock = None
            player.frame_rate = 0
            self.assertEqual((player.clock, player.frame_rate), (1773400, 60.0))
            own = render_all(player)
        # At 2 MHz and 50 Hz the song renders as the same song recorded there.
        st = raw_ym6(b"", b"", b"", frames=120, tone=284)
        with plinkbox.Player(spectrum, clock=2000000, frame_rate=50) as player:
            forced = render_all(player)
        with plinkbox.Player(st) as player:
            self.assertEqual(render_all(player), forced)
        self.assertNotEqual(own, forced)

    def test_mute_all_voices_is_silence(self):
        with plinkbox.Player(DEMO, mute=7) as player:
            pcm = player.render(20000)
        self.assertEqual(set(struct.unpack("<%dh" % (len(pcm) // 2), pcm)), {0})

    def test_separation_narrows_each_side_towards_the_other(self):
        # At 40 % each side is (140 own + 60 other) / 200 of the full-width render, rounded to
        # nearest with halves to even (Python's round does the same); out of range is refused.
        with plinkbox.Player(DEMO) as player:
            self.assertEqual(player.separation, 100)
            wide = struct.unpack("<%dh" % (2 * 30000), player.render(30000))
            player.seek_ms(0)
            player.separation = 40
            narrow = struct.unpack("<%dh" % (2 * 30000), player.render(30000))
            for bad in (-1, 101):
                with self.assertRaises(plinkbox.PlinkboxError) as e:
                    player.separation = bad
                self.assertEqual(e.exception.code, plinkbox.ERROR_BAD_ARGUMENT)
                self.assertIn("0..100", str(e.exception))
                self.assertEqual(player.separation, 40)
        expected = []
        for left, right in zip(wide[0::2], wide[1::2]):
            expected += [round((140 * left + 60 * right) / 200), round((140 * right + 60 * left) / 200)]
        self.assertNotEqual(list(wide), expected)  # the demo's sides differ: the test sees a change
        self.assertEqual(list(narrow), expected)

    def test_errors_raise_with_their_code_and_message(self):
        with plinkbox.Player() as player:
            with self.assertRaises(plinkbox.PlinkboxError) as e:
                player.load(b"This is a text file, not a song.\n")
            self.assertEqual(e.exception.code, plinkbox.ERROR_NOT_AN_ARCHIVE)
            missing = os.path.join(tempfile.gettempdir(), "plinkbox-no-such-song.lzh")
            with self.assertRaises(plinkbox.PlinkboxError) as e:
                player.load(missing)
            self.assertEqual(e.exception.code, plinkbox.ERROR_IO)
            self.assertTrue(str(e.exception).startswith(missing), str(e.exception))
            with self.assertRaises(plinkbox.PlinkboxError) as e:
                player.rate = 7999
            self.assertEqual(e.exception.code, plinkbox.ERROR_BAD_ARGUMENT)
            self.assertIn("8000..96000", str(e.exception))
            self.assertEqual(player.rate, 44100)
            with self.assertRaises(plinkbox.PlinkboxError) as e:
                player.seek_ms(10)
            self.assertEqual(e.exception.code, plinkbox.ERROR_NO_SONG)
            self.assertIs(e.exception.code, plinkbox.ErrorCode.NO_SONG)

    def test_result_codes_are_the_c_headers(self):
        # Every PLINKBOX_OK / PLINKBOX_ERROR_ definition of the header, by name and value, read
        # here on its own; and the package's module is the one the build backend writes from it.
        with open(os.path.join(SOURCE, "include", "plinkbox", "plinkbox_player.h")) as f:
            header = f.read()
        defined = {m.group(1): int(m.group(2)) for m in
                   re.finditer(r"^#define PLINKBOX_(?:ERROR_)?(\w+) (\d+)\b", header, re.M)}
        self.assertIn("CRC", defined)
        self.assertEqual({c.name: c.value for c in plinkbox.ErrorCode}, defined)
        self.assertEqual(plinkbox.ERROR_CRC, defined["CRC"])
        sys.path.insert(0, os.path.join(SOURCE, "python", "_build"))
        try:
            import plinkbox_build
        finally:
            sys.path.pop(0)
        with open(os.path.join(os.path.dirname(plinkbox.__file__), "_errors.py")) as f:
            self.assertEqual(f.read(), plinkbox_build.errors_module(header),
                             "python/plinkbox/_errors.py is stale: python3 python/_build/plinkbox_build.py errors")

    def test_installed_metadata_is_pyprojects(self):
        import importlib.metadata
        with open(os.path.join(SOURCE, "include", "plinkbox", "version.h")) as f:
            header = f.read()
        version = ".".join(re.search(r"#define PLINKBOX_VERSION_%s (\d+)" % part, header).group(1)
                           for part in ("MAJOR", "MINOR", "PATCH"))
        meta = importlib.metadata.metadata("plinkbox")
        self.assertEqual(meta["Version"], version)
        self.assertEqual(meta["Summary"], "Python binding of the Plinkbox YM chiptune player library")
        self.assertEqual(meta["Requires-Python"], ">=3.8")
        self.assertIn("plinkbox.Player", meta.get_payload())  # the README, as the description

    def test_library_beside_the_package_then_the_environment(self):
        package = os.path.dirname(plinkbox.__file__)
        library = os.environ["PLINKBOX_LIBRARY"]
        probe = "import plinkbox; print(plinkbox.Player(%r).title)" % DEMO
        env = {k: v for k, v in os.environ.items() if k != "PLINKBOX_LIBRARY"}
        env["LD_LIBRARY_PATH"] = ""  # nothing on the search path: only the package's copy
        copy = os.path.join(package, os.path.basename(library))
        shutil.copy(library, copy)
        try:
            out = subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True,
                                 text=True, cwd=tempfile.gettempdir())
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(out.stdout.strip(), "Plinkbox Overture")
        finally:
            os.remove(copy)
        env["PLINKBOX_LIBRARY"] = "/nonexistent/libplinkbox.so"
        out = subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True,
                             text=True, cwd=tempfile.gettempdir())
        self.assertNotEqual(out.returncode, 0)
        self.assertIn("PLINKBOX_LIBRARY", out.stderr)


if __name__ == "__main__":
    unittest.main()
