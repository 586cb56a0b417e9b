"""A Python host that ends while a song plays: it loads the library through ctypes, plays the
song, waits until the sound has reached the device, and then leaves as HOW says:

    end        the script simply ends with the song playing (no stop_ym, no free_ym)
    exit       sys.exit(0) with the song playing
    free       free_ym, then the script ends
    eof        waits for Enter with input(), as a script run from a terminal does, and meets
               the end of its input instead; the EOFError ends the script

    exit_host.py LIBRARY SONG SINK HOW

The interpreter must end by itself; run_exit_hosts.py checks the status (1 for `eof`, whose
EOFError Python reports, 0 otherwise) and that the song reached the sink.
"""
import ctypes
import os
import sys
import time


def main(library_path, song, sink, how):
    ym = ctypes.CDLL(library_path)
    ym.error_ym.restype = ctypes.c_char_p
    if ym.init_ym(b"x3") != 1 or ym.play_ym(b"x" + song.encode()) != 1:
        print("exit_host.py: cannot play the song:", ym.error_ym().decode(), file=sys.stderr)
        return 1
    # Two blocks are queued by play_ym; a third means the device's thread is refilling.
    deadline = time.monotonic() + 20
    while not os.path.exists(sink) or os.path.getsize(sink) < 3 * 65280:
        if time.monotonic() > deadline:
            print("exit_host.py: the song does not reach the device", file=sys.stderr)
            return 1
        time.sleep(0.005)
    print("exit_host.py: playing, leaving by", how, flush=True)
    if how == "exit":
        sys.exit(0)
    if how == "free" and ym.free_ym() != 1:
        print("exit_host.py: free_ym:", ym.error_ym().decode(), file=sys.stderr)
        return 1
    if how == "eof":
        input("playing - press Enter to stop")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    status = main(*sys.argv[1:])
    if status:
        sys.exit(status)
