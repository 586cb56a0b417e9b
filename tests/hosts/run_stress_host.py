"""Runs stress_host.c with ALSA's "default" PCM pointed at its null plugin (through HOME's
.asoundrc: the library reads no configuration of its own) and the host song written by the
song tool, in a temporary directory of its own.

    run_stress_host.py SONG_TOOL STRESS_HOST CYCLES SEED [HEAP_KIB RSS_KIB]
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_host import alsa_environment  # noqa: E402


def main():
    if len(sys.argv) not in (5, 7):
        print(__doc__, file=sys.stderr)
        return 2
    song_tool, host = sys.argv[1:3]
    work = tempfile.mkdtemp(prefix="plinkbox-stress-")
    try:
        song = os.path.join(work, "host.lzh")
        subprocess.run([song_tool, "write", song], check=True)
        env = alsa_environment(work, "pcm.!default { type null; }\n")
        return subprocess.run([host, work, song] + sys.argv[3:], env=env).returncode
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
