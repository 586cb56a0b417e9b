"""Runs player_host on the demo song and compares every line with the suite's locked renders.

    run_player_host.py PLAYER_HOST SOURCE_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_host import locked_demo_render  # noqa: E402


def main():
    host, source = sys.argv[1], sys.argv[2]
    out = subprocess.run([host, os.path.join(source, "examples", "overture.lzh")],
                         capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stderr, file=sys.stderr)
        return 1
    problems = []
    lines = out.stdout.split("\n")[:-1]
    if len(lines) != 12:
        problems.append(f"{len(lines)} lines, expected 12")
    for line in lines:
        code, oversampled, loop, values, digest = line.split()
        locked = locked_demo_render(source, code, oversampled == "1", loop == "1")
        if locked != (values, digest):
            problems.append(f"{line}: locked {locked}")
    for p in problems:
        print("FAILED:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
