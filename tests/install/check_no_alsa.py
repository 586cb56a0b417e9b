"""Builds the command without ALSA (-DPLINKBOX_ALSA=OFF, as on a system without it) and checks
that everything but sound output works: render writes the song, and play says in one line that
this build has no sound output, with exit status 1.

    check_no_alsa.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import wave


def wave_pairs(path):
    """The sample pairs of a 16-bit stereo WAV file, as Python's wave module reads it."""
    with wave.open(path) as w:
        return w.getnframes() if (w.getnchannels(), w.getsampwidth()) == (2, 2) else -1


def main():
    source = sys.argv[1]
    demo = os.path.join(source, "examples", "overture.lzh")
    with tempfile.TemporaryDirectory(prefix="plinkbox-no-alsa-") as tmp:
        build = os.path.join(tmp, "build")
        subprocess.run(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DPLINKBOX_ALSA=OFF", "-DPLINKBOX_TESTS=OFF", "-DPLINKBOX_EXAMPLES=OFF",
                        "-DPLINKBOX_INSTALL=OFF"], check=True, capture_output=True)
        subprocess.run(["cmake", "--build", build, "--target", "plinkbox", "plinkbox_shared"],
                       check=True, capture_output=True)
        plinkbox = os.path.join(build, "plinkbox")
        problems = []
        nm = subprocess.run(["nm", "-D", "--undefined-only", plinkbox], capture_output=True, text=True).stdout
        if "snd_pcm" in nm:
            problems.append("the command still calls ALSA")
        wav = os.path.join(tmp, "demo.wav")
        r = subprocess.run([plinkbox, "render", demo, "-o", wav, "--seconds", "2"], capture_output=True, text=True)
        if r.returncode != 0 or wave_pairs(wav) != 88200:
            problems.append(f"render: {r.returncode} {r.stderr!r}")
        r = subprocess.run([plinkbox, "play", demo, "--seconds", "1"], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
        if r.returncode != 1 or "no sound output" not in r.stderr or r.stderr.count("\n") != 1:
            problems.append(f"play: exit {r.returncode}, {r.stderr!r}")
    for p in problems:
        print("FAILED:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
