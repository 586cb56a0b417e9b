"""Runs player_host on the demo song and compares every line with the suite's locked renders.

    run_player_host.py PLAYER_HOST SOURCE_DIR
"""
import os
import re
import subprocess
import sys


def main():
    host, source = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, "tests", "support", "render_lock_table.inc")) as f:
        table = f.read()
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
        pattern = r'\{"demo", %s, %s, %s, (\d+), 0x([0-9a-f]+)ull\}' % (
            code, "true" if oversampled == "1" else "false", "true" if loop == "1" else "false")
        m = re.search(pattern, table)
        if not m or (m.group(1), m.group(2)) != (values, digest):
            problems.append(f"{line}: locked {m.groups() if m else None}")
    for p in problems:
        print("FAILED:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
