"""A Python host that loads libplinkbox.so through ctypes, as a user's script would, and drives
the seven entry points: the failures first, then playing the host song, changing placement and
volume while it plays, stopping, playing again and freeing. run_host.py checks the PCM that
reached ALSA's file sink.

    python_host.py LIBRARY SONG SINK SAVED_FIRST_PLAY SETTING
"""
import ctypes
import os
import shutil
import sys
import time

NO_PLAYER = "no player: call init_ym first"


def main(library_path, song, sink, saved_first_play, setting):
    lib = ctypes.CDLL(library_path)
    for name in ("init_ym", "play_ym", "mode_ym", "volume_ym"):
        getattr(lib, name).argtypes = [ctypes.c_char_p]
        getattr(lib, name).restype = ctypes.c_int
    for name in ("stop_ym", "free_ym"):
        getattr(lib, name).argtypes = []
        getattr(lib, name).restype = ctypes.c_int
    lib.error_ym.argtypes = []
    lib.error_ym.restype = ctypes.c_char_p

    failures = []

    def call(name, *text):
        # Every text argument's first character is ignored: "x" goes in front.
        args = [("x" + t).encode() for t in text]
        return getattr(lib, name)(*args), lib.error_ym().decode()

    def expect(result, wanted_message, what):
        code, message = result
        wanted_code = 0 if wanted_message else 1
        if code != wanted_code or message != wanted_message:
            failures.append(f"{what}: got ({code}, {message!r})")

    def wait_for_sink(blocks):
        # The first two blocks are the ones play_ym queued; later ones are refills.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if os.path.exists(sink) and os.path.getsize(sink) >= blocks * 65280:
                return
            time.sleep(0.005)
        failures.append("the song did not reach the device")

    expect(call("stop_ym"), NO_PLAYER, "stop_ym without a player")
    expect(call("play_ym", song), NO_PLAYER, "play_ym without a player")
    expect(call("mode_ym", "3"), NO_PLAYER, "mode_ym without a player")
    expect(call("volume_ym", "9"), NO_PLAYER, "volume_ym without a player")
    expect((lib.init_ym(None), lib.error_ym().decode()), "'' is not a valid integer value",
           "init_ym with a null text")
    expect(call("init_ym", "0x"), "'0x' is not a valid integer value", "init_ym 0x")
    expect(call("stop_ym"), NO_PLAYER, "a failed init_ym made no player")

    expect(call("init_ym", setting), "", "init_ym")
    expect(call("mode_ym", "- 1"), "'- 1' is not a valid integer value", "mode_ym '- 1'")
    expect(call("volume_ym", "99999999999"), "'99999999999' is not a valid integer value",
           "volume_ym out of range")
    expect(call("play_ym", song + ".missing"), "", "play_ym of a missing file")
    if os.path.exists(sink):
        failures.append("a missing file reached the device")
    expect(call("stop_ym"), "", "stop_ym after a missing file")

    expect(call("play_ym", song), "", "play_ym")
    wait_for_sink(2)
    expect(call("mode_ym", "3"), "", "mode_ym during playback")
    expect(call("volume_ym", "$80"), "", "volume_ym during playback")
    expect(call("stop_ym"), "", "stop_ym")
    shutil.copyfile(sink, saved_first_play)

    expect(call("play_ym", song), "", "play_ym again")
    wait_for_sink(4)
    expect(call("stop_ym"), "", "stop_ym again")
    expect(call("free_ym"), "", "free_ym")
    expect(call("free_ym"), "", "a second free_ym")
    expect(call("volume_ym", "1"), NO_PLAYER, "volume_ym after free_ym")

    for failure in failures:
        print("python_host: FAILED:", failure, file=sys.stderr)
    if failures:
        return 1
    print("python_host: ok")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
