"""Runs a host that ends while a song plays (exit_host.c, exit_host.py) once for every way it can
leave, against the built library, with ALSA's "default" PCM pointed at a file (null underneath,
so the device's thread renders as fast as it can and is busy when the process ends).

    run_exit_hosts.py --song-tool TOOL --library LIB --host c|python|windows HOST...

Each way must end the process by itself within the time limit, with the expected status (no
signal, no hang), after the song reached the sink. Under Wine one prefix serves every run.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_host import alsa_environment, file_sink, host_command, parse_host_arguments  # noqa: E402

BLOCK = 65280
WAYS = {
    "c": ["return", "exit", "free-return", "free-exit", "unload"],
    "windows": ["return", "exit", "free-return", "free-exit"],
    "python": ["end", "exit", "free", "eof"],
}
TIME_LIMIT = 60  # seconds; a host that hangs at exit is stopped here and reported


def main():
    args = parse_host_arguments(argparse.ArgumentParser(), sorted(WAYS))
    if args is None:
        return 77

    work = tempfile.mkdtemp(prefix="plinkbox-exit-")
    wine_env = None
    failures = []
    try:
        song = os.path.join(work, "host.lzh")
        sink = os.path.join(work, "sink.raw")
        subprocess.run([args.song_tool, "write", song], check=True)
        env = alsa_environment(work, file_sink(sink))
        if args.host == "windows":
            wine_env = env
        command = host_command(args, env, work, [args.library, song, sink])

        for way in WAYS[args.host]:
            if os.path.exists(sink):
                os.remove(sink)
            try:
                run = subprocess.run(command + [way], env=env, capture_output=True,
                                     text=True, errors="replace", timeout=TIME_LIMIT)
            except subprocess.TimeoutExpired:
                failures.append(f"{way}: the process did not end within {TIME_LIMIT} s")
                continue
            heard = os.path.getsize(sink) if os.path.exists(sink) else 0
            # An uncaught EOFError is Python's ordinary status 1; anything else must end with 0.
            wanted = 1 if way == "eof" else 0
            if run.returncode != wanted or "playing" not in run.stdout:
                failures.append(f"{way}: status {run.returncode} (wanted {wanted}); "
                                f"stdout {run.stdout!r}; stderr {run.stderr[-2000:]!r}")
            elif way == "eof" and "EOFError" not in run.stderr:
                failures.append(f"{way}: ended without the EOFError: {run.stderr[-2000:]!r}")
            elif heard < 3 * BLOCK:
                failures.append(f"{way}: only {heard} bytes reached the device")
            else:
                print(f"{way}: ended with status {run.returncode} after {heard} bytes were heard")
    finally:
        if wine_env is not None:
            subprocess.run([args.wineserver, "-k"], env=wine_env, check=False)
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAILED:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
