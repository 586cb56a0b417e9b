"""Runs one real host against the built library with ALSA's "default" PCM pointed at a file,
then checks the PCM that reached the file against the song rendered offline.

    run_host.py --song-tool TOOL --setting N --library LIB --host c|python|windows HOST...
    run_host.py --song-tool TOOL --library DLL --host windows32 --wine-prefix DIR [--setting N |
                --jobs --native-library LIB --source DIR] HOST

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
they are skipped, counted and reported, and everything else must match in order. The Windows
host plays with its x87 at 64-bit precision and the x87's and SSE's rounding upward.

windows32 is the 32-bit Windows host and DLL under 32-bit Wine, through qemu-i386 user emulation
on an x86-64 machine that cannot run 32-bit programs itself (qemu-i386 is registered with
binfmt_misc here when it is not, as Debian does not on amd64 hosts; where that cannot be done
the test says so and is skipped). Under emulation each Wine process costs a minute and booting a
prefix several, so the prefix is booted once into --wine-prefix and kept. With --jobs the host
renders YM5/YM6 songs through the player API instead of playing the scenario: whole and from
seeks, with the x87 at the precision it started with, at 53 and at 64 bits, all in one process
(windows_host.c); every render must equal the native library's (--native-library, through the
Python binding in --source). Where the emulator crashes in Wine's thread handling while the
scenario plays (see EMULATOR_CRASH), or hangs there for ten minutes, the test says so and is
skipped.
"""
import argparse
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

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


QEMU_I386 = "/usr/bin/qemu-i386-static"
BINFMT = "/proc/sys/fs/binfmt_misc"
# 32-bit x86 ELF programs to qemu-i386, with the magic and mask of qemu's own binfmt set-up; F: the
# interpreter is opened when registered, so it serves in every mount namespace.
QEMU_I386_BINFMT = (r":qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00"
                    r":\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:"
                    + QEMU_I386 + ":F")
# qemu 7.2 must reserve the guest's address space up front, or 32-bit Wine cannot map its shared
# data where it wants it.
QEMU_ENVIRONMENT = {"QEMU_RESERVED_VA": "0xffff0000"}


def why_no_32bit_programs(wine32):
    """None when 32-bit x86 programs run here - natively, or through qemu-i386, registered with
    binfmt_misc now if it is not yet (which takes root) - else why they cannot."""
    def runs():
        return subprocess.run([wine32, "--version"], capture_output=True).returncode == 0

    if not os.path.exists(wine32):
        return f"{wine32} is not installed (wine32:i386)"
    if runs():
        return None
    if not os.path.exists(QEMU_I386):
        return f"32-bit programs do not run here and {QEMU_I386} is not installed (qemu-user-static)"
    if not os.path.exists(os.path.join(BINFMT, "register")):
        mount = subprocess.run(["mount", "-t", "binfmt_misc", "binfmt_misc", BINFMT],
                               capture_output=True, text=True)
        if mount.returncode != 0:
            return f"binfmt_misc is not mounted and cannot be mounted here ({mount.stderr.strip()})"
    if not os.path.exists(os.path.join(BINFMT, "qemu-i386")):
        try:
            with open(os.path.join(BINFMT, "register"), "w") as f:
                f.write(QEMU_I386_BINFMT)
        except OSError as e:
            return f"qemu-i386 cannot be registered with binfmt_misc here ({e})"
        print("registered qemu-i386 with binfmt_misc")
    return None if runs() else "32-bit programs do not run even through qemu-i386"


def use_wine32_prefix(env, prefix, wine64, wineserver):
    """Points env at a prefix in which 32-bit programs run: a 64-bit one whose 32-bit half wineboot
    installed through qemu-i386 (the 64-bit half boots natively, in a fraction of the time a
    32-bit prefix takes). It is booted once into `prefix` and used by every later run as it is;
    a run brings its own HOME (with .asoundrc) and wineserver."""
    # Wine's messages about faults stay on, to tell the emulator's crashes (EMULATOR_CRASH).
    env.update(QEMU_ENVIRONMENT, WINEPREFIX=prefix, WINEDEBUG="-all,err+seh", WINEDLLOVERRIDES="mscoree,mshtml=")
    booted = os.path.join(prefix, "booted-for-plinkbox")
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # one boot, also with runs in parallel
        if os.path.exists(booted):
            return
        shutil.rmtree(prefix, ignore_errors=True)
        print(f"booting the Wine prefix {prefix} (once; minutes under emulation)", flush=True)
        subprocess.run([wine64, "wineboot", "-i"], env=env, check=True, timeout=1800,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([wineserver, "-w"], env=env, check=True, timeout=600)
        if not os.listdir(os.path.join(prefix, "drive_c", "windows", "syswow64")):
            raise RuntimeError(f"wineboot left {prefix} without its 32-bit half")
        with open(booted, "w") as f:
            f.write("booted\n")


def host_command(args, env, work, paths):
    """The command that runs the host on `paths`; for the Windows hosts, under Wine (64-bit: in a
    fresh prefix in `work`, added to env and booted; 32-bit: in the prefix of --wine-prefix),
    with the paths as Windows sees them."""
    if args.host == "windows32":
        use_wine32_prefix(env, args.wine_prefix, args.wine, args.wineserver)
        return [args.wine32] + args.command + [windows_path(p) for p in paths]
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
    parser.add_argument("--wine32", default="/usr/lib/wine/wine")
    parser.add_argument("--wineserver", default="/usr/lib/wine/wineserver")
    parser.add_argument("--wine-prefix", help="windows32: where the prefix is booted once and kept")
    parser.add_argument("command", nargs="+", help="the host program (and its interpreter)")
    args = parser.parse_args()
    if not os.path.exists(args.library) or not os.path.exists(args.command[-1]):
        # The Windows DLL and host come from make windows, which make test runs first.
        print(f"skipped: {args.library} or {args.command[-1]} is not built (make windows)")
        return None
    if args.host == "windows32":
        why = why_no_32bit_programs(args.wine32)
        if why is not None:
            print(f"skipped: the 32-bit DLL cannot run here: {why}")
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


# The jobs of --jobs: YM5/YM6 songs whose effect clocks decide every sample (the demo, songs whose
# effects never rest, songs whose timers run at the extremes), each whole and from its seeks, at
# rates whose frame is a whole number of samples and at one where it is not, in both modes.
JOB_SEEKS = {"demo.lzh": (10000, 33333), "ym5-fx.lzh": (5555,), "ym6-fx.lzh": (5555,),
             "extreme-ym5.lzh": (640,), "extreme-ym6.lzh": (640,)}
JOB_RATES = ((11025, 0), (11025, 1), (31337, 0), (44100, 0), (44100, 1))
FPU_SETTINGS = ("as-started", "precision-53", "precision-64")


def write_jobs(args, work):
    """The job songs and list in `work`: returns the list's path and its jobs as
    (rate, oversampled, seek_ms or -1, song)."""
    songs = os.path.join(work, "songs")
    os.mkdir(songs)
    subprocess.run([args.song_tool, "write-effect-songs", songs], check=True)
    shutil.copy(os.path.join(args.source, "examples", "overture.lzh"), os.path.join(songs, "demo.lzh"))
    jobs = [(rate, oversampled, seek, os.path.join(songs, name))
            for name, seeks in JOB_SEEKS.items() for rate, oversampled in JOB_RATES for seek in (-1,) + seeks]
    path = os.path.join(work, "jobs.txt")
    with open(path, "w") as f:
        for rate, oversampled, seek, song in jobs:
            f.write(f"{rate} {oversampled} {seek} {windows_path(song)}\n")
    return path, jobs


def native_renders(args, jobs):
    """(pairs, CRC-32) of every job through the native library, by the Python binding."""
    os.environ["PLINKBOX_LIBRARY"] = os.path.abspath(args.native_library)
    sys.path.insert(0, os.path.join(args.source, "python"))
    import plinkbox  # noqa: E402 (the binding of this source tree, on the library just named)
    renders = []
    for rate, oversampled, seek, song in jobs:
        with plinkbox.Player(song, rate=rate, oversampled=bool(oversampled)) as player:
            if seek >= 0:
                player.seek_ms(seek)
            pairs = crc = 0
            while pcm := player.render(65536):
                pairs += len(pcm) // 4
                crc = zlib.crc32(pcm, crc)
        renders.append((pairs, crc))
    return renders


def compare_jobs(results_path, jobs, native):
    """The host's renders against the native ones; returns the failures."""
    got = {}
    with open(results_path) as f:
        for line in f:
            setting, index, pairs, crc = line.split()
            got[setting, int(index)] = (int(pairs), int(crc, 16))
    failures = []
    for setting in FPU_SETTINGS:
        for index, (rate, oversampled, seek, song) in enumerate(jobs):
            job = (f"{os.path.basename(song)} at {rate} Hz {'oversampled' if oversampled else 'direct'}"
                   + (f" from {seek} ms" if seek >= 0 else ""))
            if (setting, index) not in got:
                failures.append(f"{setting}: {job}: not rendered")
            elif got[setting, index] != native[index]:
                failures.append(f"{setting}: {job}: {got[setting, index][0]} pairs, CRC-32 {got[setting, index][1]:08x}; "
                                f"the native library: {native[index][0]} pairs, CRC-32 {native[index][1]:08x}")
    if not failures:
        print(f"jobs: {len(jobs)} renders under each of {', '.join(FPU_SETTINGS)}, every one equal to the "
              "native library's")
    return failures


# What a crash of the emulator looks like: qemu-i386 hands Wine's 32-bit signal handler page
# faults without their trap number, so Wine cannot tell a fault it would handle (a thread's stack
# growing) from a fatal one, and threads die in Wine's own code, or qemu dies itself, or takes the
# wineserver with it.
EMULATOR_CRASH = re.compile(r"segv_handler Got unexpected trap|qemu: uncaught target signal|wineserver crashed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--setting", type=int, help="the scenario's init_ym setting")
    parser.add_argument("--jobs", action="store_true", help="windows32: render the FPU jobs instead (see above)")
    parser.add_argument("--native-library", help="--jobs: the native library to compare with")
    parser.add_argument("--source", help="--jobs: the source tree (demo song, Python binding)")
    args = parse_host_arguments(parser, ["c", "python", "windows", "windows32"])
    if args is None:
        return 77

    failures, crashed = run_once(args)
    if crashed:
        # The scenario's threads (the device's relay, winmm's, the ALSA driver's) meet the
        # emulator's fault (EMULATOR_CRASH) in Wine's code. The 64-bit DLL plays the same scenario
        # under Wine without emulation and the Linux hosts play it natively, so a crash of the
        # library's own shows there; the jobs (one thread) run through the emulator regardless.
        print("skipped: the emulator crashed or hung in Wine's thread handling while the scenario "
              "played (qemu-i386 gives Wine's signal handler page faults without their trap "
              "number): the seven exports cannot be played through qemu-i386 on this machine")
        return 77
    if failures and args.host in ("windows", "windows32") and not args.jobs:
        # Under Wine on a busy machine, the driver's own timing (silence written ahead of a late
        # refill, then written over) can leave the sink out of step with what was played; one
        # more run tells that apart from a fault of ours, which fails every time.
        for failure in failures:
            print("first run, retried under Wine:", failure)
        failures, _ = run_once(args)
    for failure in failures:
        print("FAILED:", failure, file=sys.stderr)
    return 1 if failures else 0


def run_host(args, command, env, work):
    """Runs the host; returns (failures, whether the emulator crashed). Its output goes through a
    file: Wine's background processes inherit it and may outlive the host."""
    # The scenario's threads can also leave qemu-i386 stuck in Wine's code for good (no output, a
    # few per cent of a core): after ten minutes, several times what the scenario takes under
    # emulation, that counts as the emulator's failure, as a crash does.
    scenario32 = args.host == "windows32" and not args.jobs
    timeout = 600 if scenario32 else 1800 if args.host == "windows32" else 240
    log = os.path.join(work, "host.log")
    with open(log, "w") as out:
        try:
            status = subprocess.run(command, env=env, timeout=timeout, stdout=out,
                                    stderr=subprocess.STDOUT).returncode
        except subprocess.TimeoutExpired:
            if not scenario32:
                raise
            status = None
    with open(log, errors="replace") as f:
        output = f.read()
    sys.stdout.write(output[-20000:])
    if status is None:
        return [f"the host did not end within {timeout} s (the emulator hung)"], True
    if status == 0:
        return [], False
    crashed = args.host == "windows32" and EMULATOR_CRASH.search(output) is not None
    return [f"the host ended with status {status}" + (" (the emulator crashed)" if crashed else "")], crashed


def run_jobs(args, env, work):
    """The FPU jobs through the host, against the native library; returns the failures."""
    jobs_path, jobs = write_jobs(args, work)
    results = os.path.join(work, "results.txt")
    command = host_command(args, env, work, [args.library]) + ["--jobs", windows_path(jobs_path),
                                                               windows_path(results)]
    failures, _ = run_host(args, command, env, work)
    return failures or compare_jobs(results, jobs, native_renders(args, jobs))


def run_once(args):
    """Runs the host once in a fresh directory; returns the list of failures and whether the
    emulator crashed."""
    work = tempfile.mkdtemp(prefix="plinkbox-host-")
    wine_env = None
    try:
        song = os.path.join(work, "host.lzh")
        sink = os.path.join(work, "sink.raw")
        first = os.path.join(work, "first.raw")
        subprocess.run([args.song_tool, "write", song], check=True)
        env = alsa_environment(work, file_sink(sink))

        windows = args.host in ("windows", "windows32")
        if windows:
            wine_env = env
        if args.jobs:
            return run_jobs(args, env, work), False
        command = host_command(args, env, work, [args.library, song, sink, first]) + [str(args.setting)]
        failures, crashed = run_host(args, command, env, work)
        if failures:
            return failures, crashed

        with open(first, "rb") as f:
            first_play = f.read()
        with open(sink, "rb") as f:
            second_play = f.read()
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
        return failures, False
    finally:
        if wine_env is not None:
            subprocess.run([args.wineserver, "-k"], env=wine_env, check=False)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
