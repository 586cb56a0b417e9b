"""Checks what the built libraries export.

    check_exports.py linux libplinkbox.so PLAYER_HEADER
        the dynamic symbol table defines exactly the seven entry points, every function the C
        player API header declares, and members of the C++ class plinkbox::Player (nm -D -C).
    check_exports.py windows Plinkbox.dll OBJDUMP PLAYER_HEADER
        the export table holds exactly the seven entry points with the ordinals volume_ym 1,
        mode_ym 2, stop_ym 3, play_ym 4, free_ym 5, init_ym 6, error_ym 7, and every function of
        the C player API by name after them, each at the ordinal it was first published with
        (PLAYER_ORDINALS), so that programs linked by ordinal keep working; all undecorated.
"""
import os
import re
import subprocess
import sys

ORDINALS = {"volume_ym": 1, "mode_ym": 2, "stop_ym": 3, "play_ym": 4, "free_ym": 5,
            "init_ym": 6, "error_ym": 7}

# The player API's ordinals, for good once published.
PLAYER_ORDINALS = {
    "plinkbox_create": 8, "plinkbox_destroy": 9, "plinkbox_load": 10, "plinkbox_load_file": 11,
    "plinkbox_error": 12, "plinkbox_set_sample_rate": 13, "plinkbox_set_quality": 14,
    "plinkbox_set_stereo": 15, "plinkbox_set_volume": 16, "plinkbox_set_loop": 17,
    "plinkbox_set_mute": 18, "plinkbox_meta": 19, "plinkbox_frames": 20, "plinkbox_loop_frame": 21,
    "plinkbox_duration_ms": 22, "plinkbox_render": 23, "plinkbox_seek_ms": 24,
    "plinkbox_position_ms": 25, "plinkbox_registers": 26, "plinkbox_version": 27,
    "plinkbox_voice_levels": 28, "plinkbox_set_clock": 29, "plinkbox_set_frame_rate": 30,
    "plinkbox_clock": 31, "plinkbox_frame_rate": 32, "plinkbox_set_separation": 33,
    "plinkbox_separation": 34,
}


def player_functions(header):
    """The functions plinkbox_player.h declares, read from the header itself."""
    text = open(header, encoding="utf-8").read()
    return set(re.findall(r"PLINKBOX_PLAYER_API\s+[\w\s\*]*?\b(plinkbox_\w+)\s*\(", text))


def linux(library, header):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    demangled = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True,
                               capture_output=True, text=True).stdout
    names = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            names[parts[2]] = parts[1]
    cxx = {line.split(" ", 2)[2] for line in demangled.splitlines() if line.count(" ") >= 2}
    cxx = {n for n in cxx if n.startswith("plinkbox::Player") or n.startswith("typeinfo")}
    c_functions = set(ORDINALS) | player_functions(header)
    problems = []
    missing = c_functions - set(names)
    if missing:
        problems.append(f"does not export {sorted(missing)}")
    cxx_prefixes = ("_ZN8plinkbox6Player", "_ZNK8plinkbox6Player", "_ZTIN8plinkbox6Player")
    extra = {n for n in names if n not in c_functions and not n.startswith(cxx_prefixes)}
    if extra:
        problems.append(f"exports more than the API: {sorted(extra)}")
    problems += [f"{n} has symbol type {t}, not a function in text" for n, t in names.items()
                 if n in c_functions and t != "T"]
    if not any(n.startswith("plinkbox::Player::render") for n in cxx):
        problems.append("the C++ class plinkbox::Player is not exported")
    inner = sorted(n for n in cxx if "PlayerState" in n)
    if inner:
        problems.append(f"exports the class's insides: {inner}")
    return problems


def windows(dll, objdump, header):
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
    fixed = {n: o for n, o in exports.items() if n in ORDINALS}
    if fixed != ORDINALS:
        problems.append(f"entry points {sorted(fixed.items(), key=lambda e: e[1])}, "
                        f"expected {sorted(ORDINALS.items(), key=lambda e: e[1])}")
    expected = set(ORDINALS) | player_functions(header)
    if set(exports) != expected:
        problems.append(f"exports {sorted(exports)}, expected {sorted(expected)}")
    numbered = {n: exports.get(n) for n in PLAYER_ORDINALS}
    if numbered != PLAYER_ORDINALS:
        problems.append(f"player functions at ordinals {numbered}, expected {PLAYER_ORDINALS}")
    late = [n for n, o in exports.items() if n not in ORDINALS and o <= 7]
    if late:
        problems.append(f"player functions take the entry points' ordinals: {late}")
    moved = sorted((n, o, PLAYER_ORDINALS[n]) for n, o in exports.items()
                   if n in PLAYER_ORDINALS and o != PLAYER_ORDINALS[n])
    if moved:
        problems.append(f"player functions at other ordinals than published (name, now, published): {moved}")
    unlisted = sorted(player_functions(header) - set(PLAYER_ORDINALS))
    if unlisted:
        problems.append(f"player functions without a published ordinal here: {unlisted}")
    if not re.search(r"^Name\s+[0-9a-fA-F]+\s+Plinkbox\.dll$", out, re.M):
        problems.append("the export directory does not name Plinkbox.dll")
    return problems


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "linux":
        problems = linux(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "windows":
        if not os.path.exists(sys.argv[2]):
            # The DLLs come from make windows, which make test runs first.
            print(f"skipped: {sys.argv[2]} is not built (make windows)")
            return 77
        problems = windows(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for p in problems:
        print("FAILED:", p, file=sys.stderr)
    if not problems:
        print("exports ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
