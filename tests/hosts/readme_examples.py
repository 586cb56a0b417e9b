"""Compiles and runs the README's examples exactly as they are written there.

    readme_examples.py SOURCE_DIR LIBRARY CC CXX

Each example is the fenced block after a line `<!-- example: NAME -->`; the C and C++ ones are
built against include/ and the shared library, the Python one runs with python/ on its path. The
demo song renders to what the suite's locked render of it says. The host API's two examples
(play.c, play.py) play the demo song on ALSA's "default" PCM, pointed at a file through HOME's
.asoundrc, with their input at its end: they stop, free and end with status 0.
"""
import os
import re
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_host import alsa_environment, file_sink, locked_demo_render  # noqa: E402


def fnv1a(pcm):
    h = 1469598103934665603
    for byte in pcm:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    source, library, cc, cxx = sys.argv[1:5]
    library = os.path.abspath(library)
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    examples = dict(re.findall(r"<!-- example: (\S+) -->\n```\w+\n(.*?)```", readme, re.S))
    values, digest = locked_demo_render(source, 2, True, False)
    demo = os.path.join(source, "examples", "overture.lzh")
    libdir = os.path.dirname(library)
    env = dict(os.environ, LD_LIBRARY_PATH=libdir, PLINKBOX_LIBRARY=library,
               PYTHONPATH=os.path.join(source, "python"))
    problems = []
    expected = ["play.c", "play.py", "render_raw.c", "seek.cpp", "to_wav.py"]
    if sorted(examples) != expected:
        return print(f"FAILED: examples {sorted(examples)}, expected {expected}", file=sys.stderr) or 1

    with tempfile.TemporaryDirectory(prefix="plinkbox-readme-") as tmp:
        for name in expected:
            with open(os.path.join(tmp, name), "w") as f:
                f.write(examples[name])
        flags = ["-I", os.path.join(source, "include"), "-L", libdir, "-lplinkbox"]
        subprocess.run([cc, "-std=c99", "-Wall", "-Werror", os.path.join(tmp, "render_raw.c"),
                        "-o", os.path.join(tmp, "render_raw")] + flags, check=True)
        subprocess.run([cxx, "-std=c++17", "-Wall", "-Werror", os.path.join(tmp, "seek.cpp"),
                        "-o", os.path.join(tmp, "seek")] + flags, check=True)

        raw = os.path.join(tmp, "overture.raw")
        # Song texts are 8-bit as stored (the demo's author is Latin-1).
        out = subprocess.run([os.path.join(tmp, "render_raw"), demo, raw], env=env,
                             capture_output=True, encoding="latin-1")
        with open(raw, "rb") as f:
            pcm = f.read()
        if out.returncode != 0 or not out.stdout.startswith("Plinkbox Overture by "):
            problems.append(f"render_raw: {out.returncode} {out.stdout!r} {out.stderr!r}")
        if (len(pcm), fnv1a(pcm)) != (2 * int(values), int(digest, 16)):
            problems.append("render_raw: the PCM is not the locked render of the demo")

        out = subprocess.run([os.path.join(tmp, "seek"), demo], env=env, capture_output=True,
                             encoding="latin-1")
        if out.stdout != "Plinkbox Overture: 48000 pairs from 10000 ms\n":
            problems.append(f"seek: {out.returncode} {out.stdout!r} {out.stderr!r}")

        wav = os.path.join(tmp, "overture.wav")
        out = subprocess.run([sys.executable, os.path.join(tmp, "to_wav.py"), demo, wav], env=env,
                             capture_output=True, text=True)
        if out.returncode != 0 or not out.stdout.startswith("Plinkbox Overture by "):
            problems.append(f"to_wav.py: {out.returncode} {out.stdout!r} {out.stderr!r}")
        else:
            with wave.open(wav) as w:
                frames = w.readframes(w.getnframes())
                if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 44100):
                    problems.append("to_wav.py: not 16-bit stereo at 44100 Hz")
            if (len(frames), fnv1a(frames)) != (2 * int(values), int(digest, 16)):
                problems.append("to_wav.py: the WAV data is not the locked render of the demo")
        # The host API's examples, on a sound device that writes to a file.
        sink = os.path.join(tmp, "sink.raw")
        device_env = alsa_environment(tmp, file_sink(sink), env)
        subprocess.run([cc, "-std=c99", "-Wall", "-Werror", os.path.join(tmp, "play.c"),
                        "-o", os.path.join(tmp, "play")], check=True)
        for name, command in (("play.c", [os.path.join(tmp, "play"), demo]),
                              ("play.py", [sys.executable, os.path.join(tmp, "play.py"), demo])):
            out = subprocess.run(command, env=device_env, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=60)
            if out.returncode != 0 or out.stderr:
                problems.append(f"{name}: {out.returncode} {out.stdout!r} {out.stderr!r}")
    for p in problems:
        print("FAILED:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
