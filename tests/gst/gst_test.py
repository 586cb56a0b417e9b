"""The GStreamer plugin through GStreamer's own tools and playbin, against the player API.

    gst_test.py --plugin-dir DIR --songs GST_SONGS --library LIBPLINKBOX --source SOURCE_DIR
                [--cli PLINKBOX] [unittest options and test names]

Every pipeline runs with GST_PLUGIN_PATH at the built plugin and a private registry
(GST_REGISTRY in a temporary directory), so nothing depends on or changes the user's cache. What
the element renders is compared byte for byte with the player API's render of the same song at
the same settings, through the Python binding (python/plinkbox) over the same library; the
pass count with `plinkbox render --exact --loops N`, and FLAC with the flac tool. The songs are
composed by gst_songs (tests/gst/gst_songs.cpp); the typefinder is also given archives written
by jlha at every header level and method. Needs python3-gst-1.0 (gi) for the playbin part.

Under AddressSanitizer (--preload RUNTIME, the sanitizer's shared runtime) the sanitized plugin
and library are loaded into programs built without it - this interpreter and GStreamer's tools -
so the runtime is preloaded into them: the script starts itself again with LD_PRELOAD set, and
the tools inherit it. GLib, GStreamer and Python keep memory to the end by design, so leaks are
not looked for there. The project's own programs (gst_songs, plinkbox) carry the runtime already
and run without the preload.
"""
import argparse
import array
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

ARGS = None
WORK = None        # temporary directory: songs, registry, outputs
SONGS = None       # the composed songs
ENV = None         # the environment every GStreamer process gets
VERSIONS = ("ym2", "ym3", "ym3b", "ym5", "ym6")
MS = 1000000       # nanoseconds in a millisecond


def setUpModule():
    global WORK, SONGS, ENV
    WORK = tempfile.mkdtemp(prefix="plinkbox-gst-")
    SONGS = os.path.join(WORK, "songs")
    os.mkdir(SONGS)
    subprocess.run([ARGS.songs, SONGS], check=True, env=own_program_env())
    ENV = dict(os.environ, GST_PLUGIN_PATH=ARGS.plugin_dir, GST_REGISTRY=os.path.join(WORK, "registry.bin"),
               PLINKBOX_LIBRARY=ARGS.library)
    # A private registry: the in-process playbin tests read the same variables.
    os.environ.update(GST_PLUGIN_PATH=ENV["GST_PLUGIN_PATH"], GST_REGISTRY=ENV["GST_REGISTRY"],
                      PLINKBOX_LIBRARY=ARGS.library)


def own_program_env():
    """The environment for this project's own programs: built with the sanitizer's runtime in
    them, they must not have it preloaded a second time."""
    env = dict(ENV or os.environ)
    env.pop("LD_PRELOAD", None)
    return env


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def song(name):
    return os.path.join(SONGS, name)


def run(cmd, timeout=120):
    """Runs a GStreamer tool; returns (exit status, stdout + stderr). A crash is a failure."""
    result = subprocess.run(cmd, env=ENV, capture_output=True, text=True, errors="replace", timeout=timeout)
    out = result.stdout + result.stderr
    if result.returncode < 0 or "AddressSanitizer" in out or "runtime error:" in out or "Caught SIG" in out:
        raise AssertionError(f"{' '.join(cmd)} crashed ({result.returncode}):\n{out}")
    return result.returncode, out


def player(path, rate=44100, **settings):
    import plinkbox
    return plinkbox.Player(path, rate=rate, **settings)


def reference(path, rate=44100, channels=2, seek_ms=None, **settings):
    """The player API's render of the song played once (from seek_ms), as the element and
    `plinkbox render` give it: the song looping, cut at its duration_ms; stereo, or mono as
    (L + R) / 2 rounded toward zero."""
    def pairs_at(ms):  # round(ms * rate / 1000), ties to even, as the player rounds
        q, r = divmod(ms * rate, 1000)
        return q + (r > 500 or (r == 500 and q % 2 == 1))

    with player(path, rate, loop=True, **settings) as p:
        if seek_ms is not None:
            p.seek_ms(seek_ms)
        chunks = []
        left = pairs_at(p.duration_ms) - pairs_at(seek_ms or 0)
        while left > 0:
            block = p.render(min(65536, left))
            if not block:
                break
            chunks.append(block)
            left -= len(block) // 4
    pcm = b"".join(chunks)
    return pcm if channels == 2 else mono(pcm)


def mono(stereo):
    s = array.array("h")
    s.frombytes(stereo)
    # The mean of the two sides, to nearest with halves to even (Python's round), as render
    # --channels 1 writes it.
    m = array.array("h", (round((s[i] + s[i + 1]) / 2) for i in range(0, len(s), 2)))
    return m.tobytes()


def library_error(path):
    """The one-line reason the player API gives for a song that does not load."""
    import plinkbox
    try:
        player(path).close()
    except plinkbox.PlinkboxError as e:
        return str(e)
    raise AssertionError(f"{path} loads through the player API")


def decodebin_to_file(path, out, caps, element=""):
    """gst-launch-1.0 filesrc ! decodebin (or an element with properties) ! caps ! filesink."""
    middle = (element or "decodebin").split()
    return run(["gst-launch-1.0", "-q", "filesrc", f"location={path}", "!", *middle, "!", caps, "!",
                "filesink", f"location={out}"])


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Inspect(unittest.TestCase):
    """gst-inspect-1.0 lists the plugin's element, its typefinder and every property."""

    def test_plugin_lists_element_and_typefinder(self):
        status, out = run(["gst-inspect-1.0", "plinkbox"])
        self.assertEqual(status, 0, out)
        self.assertRegex(out, r"\n\s+plinkboxdec: Plinkbox YM decoder\n")
        self.assertRegex(out, r"\n\s+audio/x-ym: ym, lzh, lha\n")
        self.assertRegex(out, r"1 elements\n.*1 typefinders")
        self.assertRegex(out, r"Filename\s+" + re.escape(os.path.join(ARGS.plugin_dir, "libgstplinkbox.so")))

    def test_element_lists_properties_pads_and_rank(self):
        status, out = run(["gst-inspect-1.0", "plinkboxdec"])
        self.assertEqual(status, 0, out)
        self.assertRegex(out, r"Rank\s+primary")
        self.assertRegex(out, r"Klass\s+Codec/Decoder/Audio")
        self.assertRegex(out, r"SINK template: 'sink'.*\n.*\n.*\n\s+audio/x-ym")
        self.assertRegex(out, r"format: S16LE\n\s+layout: interleaved\n\s+rate: \[ 8000, 96000 \]\n"
                              r"\s+channels: \{ \(int\)1, \(int\)2 \}")
        properties = {
            "quality": r'Enum "GstPlinkboxQuality" Default: 1, "oversampled".*\(0\): direct.*\(1\): oversampled',
            "stereo": r'Enum "GstPlinkboxStereo" Default: 1, "abc".*\(0\): mono.*\(1\): abc.*\(2\): acb.*'
                      r'\(3\): bac.*\(4\): bca.*\(5\): cab.*\(6\): cba',
            "volume": r"Integer\. Range: 0 - 255 Default: 255",
            "loops": r"Integer\. Range: 0 - 1000 Default: 1",
            "mute": r'Flags "GstPlinkboxVoices" Default: 0x00000000.*\): a .*\): b .*\): c ',
            "clock": r"Integer\. Range: 0 - 4000000 Default: 0",
            "frame-rate": r"Integer\. Range: 0 - 1000000 Default: 0",
        }
        blocks = dict(re.findall(r"\n  ([a-z-]+)\s+: (.*?)(?=\n  [a-z-]+\s+: |\Z)", out, re.S))
        for name, pattern in properties.items():
            with self.subTest(property=name):
                self.assertIn(name, blocks, out)
                self.assertRegex(blocks[name], re.compile(pattern, re.S))
                self.assertIn("changeable in NULL, READY, PAUSED or PLAYING state", blocks[name])

    def test_only_the_plugin_entry_points_are_exported(self):
        # GST_PLUGIN_DEFINE's two functions; nothing of the element or of C++.
        plugin = os.path.join(ARGS.plugin_dir, "libgstplinkbox.so")
        listing = subprocess.run(["nm", "-D", "--defined-only", plugin], capture_output=True, text=True,
                                 check=True).stdout
        exported = sorted(line.split()[-1] for line in listing.splitlines() if line.split()[-2] in "TDBRVW")
        self.assertEqual(exported, ["gst_plugin_plinkbox_get_desc", "gst_plugin_plinkbox_register"])


class Decodebin(unittest.TestCase):
    """decodebin plugs the element; what it writes is the player API's render, byte for byte, at the
    rate and channel count the caps after it fix (no resampler: the element renders at them)."""

    def test_every_version_raw_and_lh5_at_44100_48000_stereo_and_mono(self):
        for version in VERSIONS:
            for name in (version + ".ym", version + ".lzh"):
                for rate in (44100, 48000):
                    for channels in (2, 1):
                        with self.subTest(song=name, rate=rate, channels=channels):
                            out = os.path.join(WORK, "out.raw")
                            status, log = decodebin_to_file(
                                song(name), out, f"audio/x-raw,format=S16LE,rate={rate},channels={channels}")
                            self.assertEqual(status, 0, log)
                            expected = reference(song(name), rate, channels)
                            # 5 s of song: the render ends with the player's last pair.
                            self.assertGreater(len(expected), 4.9 * rate * 2 * channels)
                            self.assertEqual(read(out), expected)

    def test_rates_at_the_ends_of_the_range(self):
        for rate in (8000, 96000):
            with self.subTest(rate=rate):
                out = os.path.join(WORK, "out.raw")
                status, log = decodebin_to_file(song("ym5.lzh"), out, f"audio/x-raw,format=S16LE,rate={rate},channels=2")
                self.assertEqual(status, 0, log)
                self.assertEqual(read(out), reference(song("ym5.lzh"), rate))

    def test_properties_render_as_the_player_and_the_command_do(self):
        # Quality, placement, volume and muted voices as the player API renders them; two passes
        # as `plinkbox render --loops 2 --exact` counts them (the whole song, then again from its
        # loop frame).
        cases = [
            ("quality=direct stereo=cba volume=200 mute=b", dict(oversampled=False, stereo=6, volume=200, mute=2)),
            ("stereo=mono mute=a+c", dict(stereo=0, mute=5)),
        ]
        for properties, settings in cases:
            with self.subTest(properties=properties):
                out = os.path.join(WORK, "out.raw")
                status, log = decodebin_to_file(song("ym6.lzh"), out, "audio/x-raw,rate=22050,channels=2",
                                                element="plinkboxdec " + properties)
                self.assertEqual(status, 0, log)
                self.assertEqual(read(out), reference(song("ym6.lzh"), 22050, **settings))
        if not ARGS.cli:
            self.skipTest("no plinkbox command given")
        wav = os.path.join(WORK, "passes.wav")
        subprocess.run([ARGS.cli, "render", song("long.lzh"), "-o", wav, "--loops", "2", "--exact", "--rate", "48000",
                        "--quality", "direct", "--force", "-q"], check=True, env=own_program_env())
        out = os.path.join(WORK, "out.raw")
        status, log = decodebin_to_file(song("long.lzh"), out, "audio/x-raw,rate=48000,channels=2",
                                        element="plinkboxdec loops=2 quality=direct")
        self.assertEqual(status, 0, log)
        data = read(wav)
        self.assertEqual(read(out), data[data.index(b"data") + 8:])
        self.assertGreater(len(data), 4 * 48000 * 29)  # 20 s, then 10 s again

    def test_a_song_plays_at_its_own_clock_and_frame_rate_or_at_those_set(self):
        # spectrum.lzh: 421 frames at 60 Hz, looping from frame 151. Two passes at 48000 Hz are
        # 421 + 270 frames, 552800 pairs, as `plinkbox render --loops 2` counts them; at 2 MHz and
        # 50 Hz the song renders as the command renders it there.
        if not ARGS.cli:
            self.skipTest("no plinkbox command given")
        for properties, options, pairs in (("loops=2", [], 552800),
                                           ("clock=2000000 frame-rate=50000", ["--clock", "2000000", "--frame-rate", "50"],
                                            404160)):
            with self.subTest(properties=properties):
                wav = os.path.join(WORK, "timing.wav")
                loops = ["--loops", "2"] if "loops" in properties else []
                subprocess.run([ARGS.cli, "render", song("spectrum.lzh"), "-o", wav, "--exact", "--rate", "48000",
                                "--force", "-q"] + loops + options, check=True, env=own_program_env())
                out = os.path.join(WORK, "out.raw")
                status, log = decodebin_to_file(song("spectrum.lzh"), out, "audio/x-raw,rate=48000,channels=2",
                                                element="plinkboxdec " + properties)
                self.assertEqual(status, 0, log)
                data = read(wav)
                self.assertEqual(len(read(out)), 4 * pairs)
                self.assertEqual(read(out), data[data.index(b"data") + 8:])

    def test_readme_lines_transcode_and_discover(self):
        # The README's lines, run as written in a directory holding song.lzh: the FLAC file
        # decodes (flac) to the render, the Ogg file holds the whole song, the discoverer names it.
        work = tempfile.mkdtemp(dir=WORK)
        shutil.copy(song("ym6.lzh"), os.path.join(work, "song.lzh"))
        lines = readme_commands()
        for tool in ("flacenc", "vorbisenc", "gst-discoverer-1.0"):
            line = next((l for l in lines if tool in l), None)
            self.assertIsNotNone(line, f"the README has no line with {tool}")
            result = subprocess.run(line, shell=True, cwd=work, env=ENV, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, line + "\n" + result.stdout + result.stderr)
        raw = os.path.join(work, "flac.raw")
        subprocess.run(["flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o", raw,
                        os.path.join(work, "song.flac")], check=True)
        self.assertEqual(read(raw), reference(song("ym6.lzh")))
        status, out = run(["gst-discoverer-1.0", os.path.join(work, "song.ogg")])
        self.assertEqual(status, 0, out)
        self.assertIn("Vorbis", out)
        self.assertAlmostEqual(parse_duration(out) / 1e9, 5.0, delta=0.05)
        self.assertIn("title: Composed ym6\n", result.stdout)


def readme_commands():
    """The command lines of the README's section on media players (comments removed)."""
    with open(os.path.join(ARGS.source, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## In your media player"):]
    section = section[:section.index("\n## ")]
    blocks = re.findall(r"```sh\n(.*?)```", section, re.S)
    return [line.split("  #")[0].strip() for block in blocks for line in block.splitlines() if line.startswith("gst-")]


def parse_duration(discoverer_output):
    h, m, s, ns = re.search(r"Duration: (\d+):(\d\d):(\d\d)\.(\d{9})", discoverer_output).groups()
    return ((int(h) * 60 + int(m)) * 60 + int(s)) * 1000000000 + int(ns)


class Discoverer(unittest.TestCase):
    """gst-discoverer-1.0 reports the song's length to the millisecond and its texts."""

    def test_duration_and_tags(self):
        for name in ("ym6.lzh", "ym5.ym", "long.lzh", "ym3b.lzh", "ym2.ym"):
            with self.subTest(song=name):
                status, out = run(["gst-discoverer-1.0", "-v", song(name)])
                self.assertEqual(status, 0, out)
                with player(song(name)) as p:
                    self.assertEqual(parse_duration(out), p.duration_ms * MS)
                    self.assertIn(f"container format: {p.format}\n", out)
                    self.assertIn("audio codec: YM2149\n", out)
                    for tag, text in (("title", p.title), ("artist", p.author), ("comment", p.comment)):
                        if text:
                            self.assertIn(f"      {tag}: {text}\n", out)
                        else:
                            self.assertNotIn(f"      {tag}: ", out)
        # A song text stored as Latin-1 comes out of the tags as UTF-8.
        status, out = run(["gst-discoverer-1.0", "-v", song("ym6.lzh")])
        self.assertIn("artist: Ren\u00e9 Plinkbox\n", out)
        self.assertIn("title: Composed ym6\n", out)


class Playbin(unittest.TestCase):
    """playbin into an appsink: queries, exact seeks (flushing, not flushing, segment seeks for
    gapless loops), EOS."""

    @classmethod
    def setUpClass(cls):
        import gi
        gi.require_version("Gst", "1.0")
        gi.require_version("GstApp", "1.0")
        from gi.repository import Gst, GstApp  # GstApp: the appsink's pull functions
        cls.Gst = Gst
        del GstApp
        Gst.init(None)

    def playbin(self, path, caps, max_buffers=0):
        Gst = self.Gst
        pipeline = Gst.ElementFactory.make("playbin")
        pipeline.set_property("uri", Gst.filename_to_uri(path))
        sink = Gst.ElementFactory.make("appsink")
        sink.set_property("caps", Gst.Caps.from_string(caps))
        sink.set_property("sync", False)
        sink.set_property("max-buffers", max_buffers)  # 0: as many as come
        pipeline.set_property("audio-sink", sink)
        pipeline.set_property("flags", 0x02 | 0x20)  # audio, and no converters: what the element gives
        self.addCleanup(pipeline.set_state, Gst.State.NULL)
        return pipeline, sink

    def wait(self, pipeline, kinds):
        Gst = self.Gst
        msg = pipeline.get_bus().timed_pop_filtered(30 * Gst.SECOND, kinds | Gst.MessageType.ERROR)
        self.assertIsNotNone(msg, "no message")
        if msg.type == Gst.MessageType.ERROR:
            self.fail(str(msg.parse_error()))
        return msg

    def pull(self, sink, timeout_s=30):
        sample = sink.try_pull_sample(timeout_s * self.Gst.SECOND)
        while sample is not None and sample.get_buffer().get_size() == 0:
            sample = sink.try_pull_sample(timeout_s * self.Gst.SECOND)
        return sample

    def test_flushing_accurate_seek_to_10_s_plays_the_exact_render_to_eos(self):
        Gst = self.Gst
        for rate, channels in ((48000, 2), (44100, 1)):
            with self.subTest(rate=rate, channels=channels):
                pipeline, sink = self.playbin(song("long.lzh"), f"audio/x-raw,format=S16LE,rate={rate},channels={channels}")
                pipeline.set_state(Gst.State.PAUSED)
                self.wait(pipeline, Gst.MessageType.ASYNC_DONE)
                self.assertEqual(pipeline.query_duration(Gst.Format.TIME), (True, 20000 * MS))
                self.assertEqual(pipeline.query_position(Gst.Format.TIME), (True, 0))
                self.assertTrue(pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE,
                                                     10 * Gst.SECOND))
                self.wait(pipeline, Gst.MessageType.ASYNC_DONE)
                pipeline.set_state(Gst.State.PLAYING)
                chunks = []
                first = None
                positions = []
                while (sample := self.pull(sink)) is not None:
                    buffer = sample.get_buffer()
                    if first is None:
                        first = buffer.pts
                        caps = sample.get_caps().get_structure(0)
                        self.assertEqual((caps.get_value("rate"), caps.get_value("channels")), (rate, channels))
                    chunks.append(buffer.extract_dup(0, buffer.get_size()))
                    if len(chunks) % 100 == 1:
                        positions.append(pipeline.query_position(Gst.Format.TIME))
                self.assertTrue(sink.is_eos())
                self.wait(pipeline, Gst.MessageType.EOS)
                self.assertEqual(first, 10 * Gst.SECOND)
                self.assertTrue(all(ok and 10 * Gst.SECOND <= at <= 20 * Gst.SECOND for ok, at in positions), positions)
                self.assertEqual(b"".join(chunks), reference(song("long.lzh"), rate, channels, seek_ms=10000))
                pipeline.set_state(Gst.State.NULL)

    def test_duration_follows_the_passes(self):
        # long.lzh: 20 s, looping from 10 s. Three passes (num-loops=2, set before the song is
        # loaded): 20 + 10 + 10 s; for ever: no duration, and the application hears that it changed.
        Gst = self.Gst
        pipeline = Gst.parse_launch(f"filesrc location={song('long.lzh')} ! plinkboxdec name=dec num-loops=2 ! fakesink")
        self.addCleanup(pipeline.set_state, Gst.State.NULL)
        pipeline.set_state(Gst.State.PAUSED)
        self.wait(pipeline, Gst.MessageType.ASYNC_DONE)
        self.assertEqual(pipeline.query_duration(Gst.Format.TIME), (True, 40000 * MS))
        decoder = pipeline.get_by_name("dec")
        self.assertEqual((decoder.get_property("loops"), decoder.get_property("num-loops")), (3, 2))
        decoder.set_property("loops", 0)
        self.wait(pipeline, Gst.MessageType.DURATION_CHANGED)
        self.assertFalse(pipeline.query_duration(Gst.Format.TIME)[0])
        self.assertEqual(decoder.get_property("num-loops"), -1)
        decoder.set_property("num-loops", 1)
        self.assertEqual((decoder.get_property("loops"), pipeline.query_duration(Gst.Format.TIME)),
                         (2, (True, 30000 * MS)))

    def test_non_flushing_seek_goes_on_from_the_exact_pair(self):
        Gst = self.Gst
        # A short queue in the sink holds the decoder back, so the seek comes in the middle of the
        # song, not after its end. A seek that does not flush waits for the streaming thread,
        # which waits for room in the queue: it is sent from a thread of its own while this one
        # goes on pulling, as a player's sink goes on playing.
        pipeline, sink = self.playbin(song("long.lzh"), "audio/x-raw,format=S16LE,rate=44100,channels=2", max_buffers=4)
        pipeline.set_state(Gst.State.PLAYING)
        self.wait(pipeline, Gst.MessageType.ASYNC_DONE)
        for _ in range(10):
            self.assertIsNotNone(self.pull(sink))
        # 12.345 s: not a whole number of pairs at 44100 Hz; the player's seek rounds ties to even.
        sought = []
        seeker = threading.Thread(
            target=lambda: sought.append(pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.ACCURATE, 12345 * MS)))
        seeker.start()
        after = []
        while (sample := self.pull(sink)) is not None:
            if sample.get_segment().start == 12345 * MS:
                buffer = sample.get_buffer()
                after.append(buffer.extract_dup(0, buffer.get_size()))
        seeker.join()
        self.assertEqual(sought, [True])
        self.wait(pipeline, Gst.MessageType.EOS)
        self.assertEqual(b"".join(after), reference(song("long.lzh"), 44100, seek_ms=12345))

    def test_segment_seeks_loop_a_stretch_without_a_gap(self):
        # The application's gapless loop: a segment seek, then at each SEGMENT_DONE the same seek
        # without flushing. Each pass is the exact render of 2 s .. 4 s, and the stream runs on.
        Gst = self.Gst
        pipeline, sink = self.playbin(song("long.lzh"), "audio/x-raw,format=S16LE,rate=44100,channels=2")
        pipeline.set_state(Gst.State.PAUSED)
        self.wait(pipeline, Gst.MessageType.ASYNC_DONE)

        def segment_seek(flags):
            self.assertTrue(pipeline.seek(1.0, Gst.Format.TIME, flags | Gst.SeekFlags.SEGMENT | Gst.SeekFlags.ACCURATE,
                                          Gst.SeekType.SET, 2 * Gst.SECOND, Gst.SeekType.SET, 4 * Gst.SECOND))

        segment_seek(Gst.SeekFlags.FLUSH)
        self.wait(pipeline, Gst.MessageType.ASYNC_DONE)
        pipeline.set_state(Gst.State.PLAYING)
        with player(song("long.lzh")) as p:
            p.seek_ms(2000)
            stretch = p.render(88200)
        received = []
        for loop in range(3):
            msg = self.wait(pipeline, Gst.MessageType.SEGMENT_DONE)
            self.assertEqual(msg.parse_segment_done(), (Gst.Format.TIME, 4 * Gst.SECOND))
            if loop < 2:
                segment_seek(Gst.SeekFlags.NONE)
        while (sample := sink.try_pull_sample(Gst.SECOND)) is not None:
            buffer = sample.get_buffer()
            received.append(buffer.extract_dup(0, buffer.get_size()))
        self.assertEqual(b"".join(received), stretch * 3)


class BadSongs(unittest.TestCase):
    """A song the library refuses ends the pipeline with an error whose debug text is the library's
    one-line reason; nothing crashes."""

    def test_damaged_and_hostile_files_end_in_the_reason(self):
        for name in ("damaged.lzh", "cut.lzh", "hostile.ym"):
            with self.subTest(song=name):
                reason = library_error(song(name))
                self.assertTrue(reason.startswith(song(name) + ": "), reason)
                status, out = run(["gst-launch-1.0", "filesrc", f"location={song(name)}", "!", "decodebin", "!",
                                   "audio/x-raw,format=S16LE,rate=44100,channels=2", "!", "fakesink"])
                self.assertEqual(status, 1, out)
                first_error = out[out.index("ERROR: from element"):]
                self.assertIn("GstPlinkboxDec", first_error.splitlines()[0])
                # The message, then the debug text (after the line naming where it was posted).
                self.assertEqual(first_error.splitlines()[0].split(": ", 2)[2], reason)
                self.assertEqual(first_error.splitlines()[3], reason)

    def test_playbin_reports_the_reason_on_the_bus(self):
        import gi
        gi.require_version("Gst", "1.0")
        from gi.repository import Gst
        Gst.init(None)
        for name in ("damaged.lzh", "hostile.ym"):
            with self.subTest(song=name):
                pipeline = Gst.ElementFactory.make("playbin")
                pipeline.set_property("uri", Gst.filename_to_uri(song(name)))
                pipeline.set_property("audio-sink", Gst.ElementFactory.make("fakesink"))
                pipeline.set_state(Gst.State.PLAYING)
                msg = pipeline.get_bus().timed_pop_filtered(30 * Gst.SECOND, Gst.MessageType.ERROR | Gst.MessageType.EOS)
                pipeline.set_state(Gst.State.NULL)
                self.assertEqual(msg.type, Gst.MessageType.ERROR)
                error, debug = msg.parse_error()
                self.assertEqual(debug.splitlines()[-1], library_error(song(name)))
                self.assertEqual(msg.src.get_factory().get_name(), "plinkboxdec")


class Typefinder(unittest.TestCase):
    """gst-typefind-1.0 names YM songs audio/x-ym, raw and in LHA archives of every method and
    header level (written by jlha), and leaves everything else alone."""

    def test_raw_files_and_our_archives(self):
        names = [v + ext for v in VERSIONS for ext in (".ym", ".lzh")] + ["notes.lzh"]
        status, out = run(["gst-typefind-1.0", *map(song, names)])
        found = dict(line.rsplit(" - ", 1) for line in out.splitlines() if " - " in line)
        for name in names:
            with self.subTest(song=name):
                self.assertEqual(found[song(name)] == "audio/x-ym", name != "notes.lzh", found.get(song(name)))

    def test_jlha_archives_of_every_method_and_level(self):
        # Only the first member's name counts (an archive's other members are not played).
        work = tempfile.mkdtemp(dir=WORK)
        ym = read(song("ym6.ym"))
        every = (("o5", b"-lh5-"), ("o6", b"-lh6-"), ("o7", b"-lh7-"), ("z", b"-lh0-"))
        cases = [(("SONG.YM",), every, True), (("notes.txt",), every, False), (("song.ym",), every[:1], True),
                 (("Song.Ym",), every[1:2], True), (("notes.txt", "song.ym"), every[:1], False),
                 (("song.ym.txt",), every[:1], False)]
        expected = {}
        for n, (members, methods, claimed) in enumerate(cases):
            for member in members:
                with open(os.path.join(work, member), "wb") as f:
                    f.write(ym)
            for option, method in methods:
                for level in (0, 1, 2):
                    archive = os.path.join(work, f"{n}.{level}{option}.lzh")
                    subprocess.run(["jlha", f"c{level}{option}", os.path.basename(archive), *members], cwd=work,
                                   check=True, capture_output=True)
                    bytes_ = read(archive)
                    self.assertEqual((bytes_[2:7], bytes_[20]), (method, level), archive)
                    self.assertIn(members[0].encode(), bytes_[:64], archive)
                    expected[archive] = claimed
            for member in members:
                os.remove(os.path.join(work, member))
        # One run of the tool for all of them: it prints "FILE - TYPE" per file.
        status, out = run(["gst-typefind-1.0", *expected])
        found = dict(line.rsplit(" - ", 1) for line in out.splitlines() if " - " in line)
        for archive, claimed in expected.items():
            with self.subTest(archive=os.path.basename(archive)):
                self.assertEqual(found[archive] == "audio/x-ym", claimed, found.get(archive))

    def test_probabilities(self):
        # The identifier with its check is certain; an identifier alone nearly so; an archive's
        # header says less.
        import gi
        gi.require_version("Gst", "1.0")
        gi.require_version("GstBase", "1.0")
        from gi.repository import Gst, GstBase
        Gst.init(None)
        cases = [("ym6.ym", Gst.TypeFindProbability.MAXIMUM), ("ym5.ym", Gst.TypeFindProbability.MAXIMUM),
                 ("ym2.ym", Gst.TypeFindProbability.NEARLY_CERTAIN), ("ym3b.ym", Gst.TypeFindProbability.NEARLY_CERTAIN),
                 ("ym6.lzh", Gst.TypeFindProbability.LIKELY)]
        for name, probability in cases:
            with self.subTest(song=name):
                caps, found = GstBase.type_find_helper_for_data(None, read(song(name)))
                self.assertEqual((caps.to_string(), found), ("audio/x-ym", probability))
        # Not claimed: "YM5!"/"YM6!" without the check, another version, a cut header.
        for data in (b"YM6!LeOnArX!" + bytes(64), b"YM4!LeOnArD!" + bytes(64), b"YM6!LeOn"):
            with self.subTest(data=data[:12]):
                caps, found = GstBase.type_find_helper_for_data(None, data)
                self.assertFalse(caps is not None and caps.to_string() == "audio/x-ym", (caps, found))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin-dir", required=True)
    parser.add_argument("--songs", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cli")
    parser.add_argument("--preload")
    ARGS, rest = parser.parse_known_args()
    if ARGS.preload and os.environ.get("LD_PRELOAD") != ARGS.preload:
        env = dict(os.environ, LD_PRELOAD=ARGS.preload, ASAN_OPTIONS="detect_leaks=0")
        os.execve(sys.executable, [sys.executable] + sys.argv, env)
    for name in ("plugin_dir", "songs", "library", "source", "cli"):
        if getattr(ARGS, name):
            setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    sys.path.insert(0, os.path.join(ARGS.source, "python"))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
