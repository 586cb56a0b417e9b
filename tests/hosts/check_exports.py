"""Checks what the built libraries export.

    check_exports.py linux libplinkbox.so
        the dynamic symbol table defines exactly the seven entry points (nm -D).
    check_exports.py windows Plinkbox.dll OBJDUMP
        the export table holds exactly the seven entry points, undecorated, with the ordinals
        volume_ym 1, mode_ym 2, stop_ym 3, play_ym 4, free_ym 5, init_ym 6, error_ym 7.
"""
import re
import subprocess
import sys

ORDINALS = {"volume_ym": 1, "mode_ym": 2, "stop_ym": 3, "play_ym": 4, "free_ym": 5,
            "init_ym": 6, "error_ym": 7}


def linux(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    names = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            names[parts[2]] = parts[1]
    problems = []
    if set(names) != set(ORDINALS):
        problems.append(f"exports {sorted(names)}, expected {sorted(ORDINALS)}")
    problems += [f"{n} has symbol type {t}, not a function in text" for n, t in names.items()
                 if n in ORDINALS and t != "T"]
    return problems


def windows(dll, objdump):
    out = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    base = re.search(r"^Ordinal Base\s+(\d+)", out, re.M)
    table = out.split("[Ordinal/Name Pointer] Table", 1)
    if not base or len(table) != 2:
        return ["no export table in objdump's output"]
    # Each line of the name table: "[index] name", the ordinal being base + index (newer
    # binutils also print "+base[ordinal] hint" before the name).
    exports = {}
    for line in table[1].splitlines()[1:]:
        m = re.match(r"\s*\[\s*(\d+)\](?:\s+\+base\[\s*\d+\]\s+[0-9a-fA-F]+)?\s+(\S+)\s*$", line)
        if not m:
            break
        exports[m.group(2)] = int(base.group(1)) + int(m.group(1))
    problems = []
    if exports != ORDINALS:
        problems.append(f"exports {sorted(exports.items(), key=lambda e: e[1])}, "
                        f"expected {sorted(ORDINALS.items(), key=lambda e: e[1])}")
    if not re.search(r"^Name\s+[0-9a-fA-F]+\s+Plinkbox\.dll$", out, re.M):
        problems.append("the export directory does not name Plinkbox.dll")
    return problems


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "linux":
        problems = linux(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "windows":
        problems = windows(sys.argv[2], sys.argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for p in problems:
        print("FAILED:", p, file=sys.stderr)
    if not problems:
        print("exports ok:", ", ".join(sorted(ORDINALS, key=ORDINALS.get)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
