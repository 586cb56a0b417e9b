"""Compiles and runs the README's examples exactly as they are written there.

    readme_examples.py SOURCE_DIR LIBRARY CC CXX SANITIZERS [--library-sanitized]

Each example is the fenced block after a line `<!-- example: NAME -->`; the C and C++ ones are
built against include/ and the shared library with the sanitizers named (address,undefined:
AddressSanitizer reports a text read after it was freed, in printf's arguments too), the Python
ones run with python/ on their path (not when the library itself is sanitized: the interpreter
is not). Every example's whole output is compared with what it must print, from the demo song's
own header (its frames, read from the archive by lhasa) and the texts compose_demo gives it; its
PCM with the suite's locked render of the song. The host API's two examples (play.c, play.py)
play the demo song on ALSA's "default" PCM, pointed at a file through HOME's .asoundrc, with
their input at its end: they stop, free and end with status 0.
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


def demo_line(source):
    """What the examples print of the demo song: "TITLE by AUTHOR" and its length in ms (its
    frames from the YM6 header, bytes 12..15, at 20 ms each)."""
    ym = subprocess.run(["lhasa", "-pq", os.path.join(source, "examples", "overture.lzh")],
                        capture_output=True, check=True).stdout
    return "Plinkbox Overture", "The Plinkbox team", int.from_bytes(ym[12:16], "big") * 20


def main():
    source, library, cc, cxx, sanitizers = sys.argv[1:6]
    library = os.path.abspath(library)
    title, author, duration_ms = demo_line(source)
    # A sanitized library is loaded by programs built with the same sanitizers only.
    library_sanitized = "--library-sanitized" in sys.argv[6:]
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
        sanitize = ["-g", "-fno-omit-frame-pointer", "-fsanitize=" + sanitizers]

        def build(name, libraries):
            """The example NAME, compiled as C99 or C++17 with the sanitizers; linked by the C++
            driver, which brings the sanitizers' C++ runtime a sanitized library needs."""
            source_file, program = os.path.join(tmp, name), os.path.join(tmp, name.split(".")[0])
            compiler, std = (cc, "-std=c99") if name.endswith(".c") else (cxx, "-std=c++17")
            subprocess.run([compiler, std, "-Wall", "-Werror", "-I", os.path.join(source, "include"),
                            "-c", source_file, "-o", program + ".o"] + sanitize, check=True)
            subprocess.run([cxx, program + ".o", "-o", program] + sanitize + libraries, check=True)
            return program

        def run(name, command, expected, run_env=env):
            """Runs an example; its whole standard output must be `expected`, and nothing may
            come on standard error (where a sanitizer reports)."""
            out = subprocess.run(command, env=run_env, stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=120)
            if out.returncode != 0 or out.stdout != expected.encode() or out.stderr:
                problems.append(f"{name}: status {out.returncode}, printed {out.stdout!r}, expected "
                                f"{expected!r}; {out.stderr.decode(errors='replace')}")

        linked = ["-L", libdir, "-lplinkbox"]
        raw = os.path.join(tmp, "overture.raw")
        run("render_raw.c", [build("render_raw.c", linked), demo, raw],
            f"{title} by {author}, {duration_ms} ms\n")
        pcm = b""
        if os.path.exists(raw):
            with open(raw, "rb") as f:
                pcm = f.read()
        if (len(pcm), fnv1a(pcm)) != (2 * int(values), int(digest, 16)):
            problems.append("render_raw: the PCM is not the locked render of the demo")

        run("seek.cpp", [build("seek.cpp", linked), demo], f"{title}: 48000 pairs from 10000 ms\n")

        wav = os.path.join(tmp, "overture.wav")
        if not library_sanitized:
            run("to_wav.py", [sys.executable, os.path.join(tmp, "to_wav.py"), demo, wav],
                f"{title} by {author} {duration_ms} ms\n")
            with wave.open(wav) as w:
                frames = w.readframes(w.getnframes())
                if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 44100):
                    problems.append("to_wav.py: not 16-bit stereo at 44100 Hz")
            if (len(frames), fnv1a(frames)) != (2 * int(values), int(digest, 16)):
                problems.append("to_wav.py: the WAV data is not the locked render of the demo")
        # The host API's examples, on a sound device that writes to a file.
        sink = os.path.join(tmp, "sink.raw")
        device_env = alsa_environment(tmp, file_sink(sink), env)
        run("play.c", [build("play.c", ["-ldl"]), demo], "", device_env)
        if not library_sanitized:
            run("play.py", [sys.executable, os.path.join(tmp, "play.py"), demo],
                "playing - press Enter to stop\n", device_env)
    for p in problems:
        print("FAILED:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
