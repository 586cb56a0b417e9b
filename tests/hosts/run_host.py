"""Runs one real host against the built library with ALSA's "default" PCM pointed at a file,
then checks the PCM that reached the file against the song rendered offline.

    run_host.py --song-tool TOOL --setting N --library LIB --host c|python|windows HOST...

Each run has its own temporary directory: the song, HOME with an .asoundrc (ALSA reads it;
the library reads no configuration of its own), the sink, and for Wine a fresh prefix. The host
(see c_host.c) plays the song twice and saves the sink after the first play:

  first play: the two blocks play_ym filled and queued were rendered before mode_ym and
    volume_ym ran, so the first 2 x 65280 bytes equal the offline render with the defaults;
  second play: starts over with placement preset 2 (mode_ym 3) and volume 128 ($80) and goes
    on until the sink holds four blocks, refills included; every byte that reached the sink
    equals the offline render with those settings.

Under Wine one thing is not ours to decide: when a refill comes later than its audio thread
wants data, Wine's ALSA driver writes silence rather than let the device run dry. For the
Windows host the sink may therefore hold whole frames of silence that the render does not;
they are skipped, counted and reported, and everything else must match in order.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

BLOCK = 65280
MODE_PRESET = 2     # mode_ym("x3"): placements are numbered from 1
VOLUME = 0x80       # volume_ym("x$80")


def windows_path(path):
    # Wine maps the Unix root to drive Z:.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def file_sink(sink):
    """ALSA's "default" PCM as a file of raw PCM over the null device."""
    return 'pcm.!default { type file; slave.pcm "null"; file "%s"; format "raw"; }\n' % sink


def alsa_environment(work, default_pcm, base=None):
    """The environment of a host run in `work` (base, else this process's environment): HOME
    there, with an .asoundrc that defines ALSA's "default" PCM (ALSA reads it; the library reads
    no configuration of its own)."""
    with open(os.path.join(work, ".asoundrc"), "w") as f:
        f.write(default_pcm)
    env = dict(os.environ if base is None else base, HOME=work)
    env.pop("ALSA_CONFIG_PATH", None)
    env.pop("XDG_CONFIG_HOME", None)
    return env


def start_wine(env, work, wine):
    """Adds a fresh Wine prefix in `work` to env and boots it."""
    env.update(WINEPREFIX=os.path.join(work, "wine"), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run([wine, "wineboot", "-i"], env=env, check=True, timeout=240,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def host_command(args, env, work, paths):
    """The command that runs the host on `paths`; for the Windows host, under Wine in a fresh
    prefix in `work` (added to env and booted), with the paths as Windows sees them."""
    if args.host != "windows":
        return args.command + paths
    start_wine(env, work, args.wine)
    return [args.wine] + args.command + [windows_path(p) for p in paths]


def parse_host_arguments(parser, hosts):
    """Adds the options every host runner takes to `parser` and parses them. Returns the
    arguments, or None (having said so) when the library or the host program is not built."""
    parser.add_argument("--song-tool", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--host", required=True, choices=hosts)
    parser.add_argument("--wine", default="/usr/lib/wine/wine64")
    parser.add_argument("--wineserver", default="/usr/lib/wine/wineserver")
    parser.add_argument("command", nargs="+", help="the host program (and its interpreter)")
    args = parser.parse_args()
    if not os.path.exists(args.library) or not os.path.exists(args.command[-1]):
        # The Windows DLL and host come from make windows, which make test runs first.
        print(f"skipped: {args.library} or {args.command[-1]} is not built (make windows)")
        return None
    return args


def locked_demo_render(source, code, oversampled, loop):
    """The suite's locked render of the demo song (tests/support/render_lock_table.inc) at rate
    code `code`, oversampled or not, looping or not: (values, digest in hex) as the table writes
    them, or None when the table has no such render."""
    with open(os.path.join(source, "tests", "support", "render_lock_table.inc")) as f:
        table = f.read()
    m = re.search(r'\{"demo", %s, %s, %s, (\d+), 0x([0-9a-f]+)ull\}' % (
        code, "true" if oversampled else "false", "true" if loop else "false"), table)
    return m.groups() if m else None


def render(tool, song, setting, preset, volume, size, out):
    subprocess.run([tool, "render", song, str(setting), str(preset), str(volume), str(size), out],
                   check=True)
    with open(out, "rb") as f:
        return f.read()


FRAME = 4  # one stereo pair of 16-bit values
SILENT_FRAME = bytes(FRAME)


def compare(heard, expected, length, allow_inserted_silence):
    """Walks heard against the first `length` bytes of expected, frame by frame, until either
    runs out; with allow_inserted_silence, silent frames of heard that expected lacks are skipped.
    Returns (byte of heard where they differ, or None; bytes of expected matched; bytes skipped)."""
    if len(heard) >= length and heard[:length] == expected[:length]:
        return None, length, 0
    i = j = skipped = 0
    while i < len(heard) and j < length:
        frame = heard[i:i + FRAME]
        if frame == expected[j:j + FRAME]:
            j += FRAME
        elif allow_inserted_silence and frame == SILENT_FRAME:
            skipped += FRAME
        else:
            return i, j, skipped
        i += FRAME
    return None, j, skipped


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--setting", type=int, required=True)
    args = parse_host_arguments(parser, ["c", "python", "windows"])
    if args is None:
        return 77

    failures = run_once(args)
    if failures and args.host == "windows":
        # Under Wine on a busy machine, the driver's own timing (silence written ahead of a late
        # refill, then written over) can leave the sink out of step with what was played; one
        # more run tells that apart from a fault of ours, which fails every time.
        for failure in failures:
            print("first run, retried under Wine:", failure)
        failures = run_once(args)
    for failure in failures:
        print("FAILED:", failure, file=sys.stderr)
    return 1 if failures else 0


def run_once(args):
    """Runs the host once in a fresh directory; returns the list of failures."""
    work = tempfile.mkdtemp(prefix="plinkbox-host-")
    wine_env = None
    try:
        song = os.path.join(work, "host.lzh")
        sink = os.path.join(work, "sink.raw")
        first = os.path.join(work, "first.raw")
        subprocess.run([args.song_tool, "write", song], check=True)
        env = alsa_environment(work, file_sink(sink))

        if args.host == "windows":
            wine_env = env
        command = host_command(args, env, work, [args.library, song, sink, first])
        subprocess.run(command + [str(args.setting)], env=env, check=True, timeout=240)

        failures = []
        with open(first, "rb") as f:
            first_play = f.read()
        with open(sink, "rb") as f:
            second_play = f.read()
        windows = args.host == "windows"
        for name, heard, preset, volume, length in (
                ("first play", first_play, -1, -1, 2 * BLOCK),
                ("second play", second_play, MODE_PRESET, VOLUME, len(second_play))):
            if len(heard) < (2 if name == "first play" else 4) * BLOCK:
                failures.append(f"{name}: only {len(heard)} bytes reached the device")
                continue
            expected = render(args.song_tool, song, args.setting, preset, volume, length,
                              os.path.join(work, "expected.raw"))
            mismatch, matched, skipped = compare(heard, expected, length, windows)
            # The first play must match its two blocks; the second, everything heard (with
            # inserted silence, less than `length` bytes of the render account for it all).
            complete = matched == length or (name == "second play" and skipped > 0)
            if mismatch is not None:
                failures.append(f"{name}: differs from the offline render at byte {mismatch} "
                                f"(render byte {matched}; heard {heard[mismatch:mismatch + 16].hex()}, "
                                f"render {expected[matched:matched + 16].hex()}; "
                                f"{skipped} bytes of silence skipped before)")
            elif not complete:
                failures.append(f"{name}: only {matched} of {length} bytes of the render heard")
            else:
                note = f" (and {skipped} bytes of silence Wine inserted)" if skipped else ""
                print(f"{name}: {matched} bytes equal the offline render{note}")
        return failures
    finally:
        if wine_env is not None:
            subprocess.run([args.wineserver, "-k"], env=wine_env, check=False)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
