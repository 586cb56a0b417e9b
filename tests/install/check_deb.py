"""Builds the Debian package from the build with CPack and checks what it holds.

    check_deb.py BUILD_DIR SOURCE_DIR

The package must hold, under /usr: the shared library with its SONAME link and the development
link, the static library, the public headers, the command, its manual, the CMake package and
plinkbox.pc, and where the build has it the GStreamer plugin in LIBDIR/gstreamer-1.0; its
control file must name the version and declare the shared libraries it needs (GStreamer's too
with the plugin).
(make deb builds the same package from a build configured for /usr.)
"""
import os
import re
import subprocess
import sys
import tempfile


def main():
    build, source = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, "include", "plinkbox", "version.h")) as f:
        text = f.read()
    version = ".".join(re.search(r"#define PLINKBOX_VERSION_%s (\d+)" % p, text).group(1)
                       for p in ("MAJOR", "MINOR", "PATCH"))
    major = version.split(".")[0]
    problems = []
    with tempfile.TemporaryDirectory(prefix="plinkbox-deb-") as tmp:
        subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                        "-B", tmp], check=True, capture_output=True)
        debs = [f for f in os.listdir(tmp) if f.endswith(".deb")]
        if len(debs) != 1 or not re.fullmatch(r"plinkbox_%s_[a-z0-9]+\.deb" % re.escape(version), debs[0]):
            print(f"FAILED: packages {debs}", file=sys.stderr)
            return 1
        deb = os.path.join(tmp, debs[0])
        listing = subprocess.run(["dpkg-deb", "-c", deb], check=True, capture_output=True, text=True).stdout
        entries = {}
        for line in listing.splitlines():
            fields = line.split(None, 5)
            name = fields[5].split(" -> ")[0].lstrip(".")
            entries[name] = fields[0]
        libdir = "/usr/" + next(d for d in ("lib", "lib/x86_64-linux-gnu")
                                if f"/usr/{d}/libplinkbox.so.{version}" in entries)
        wanted = {
            f"{libdir}/libplinkbox.so.{version}": "-",
            f"{libdir}/libplinkbox.so.{major}": "l",
            f"{libdir}/libplinkbox.so": "l",
            f"{libdir}/libplinkbox.a": "-",
            "/usr/include/plinkbox/plinkbox_player.h": "-",
            "/usr/include/plinkbox/player.hpp": "-",
            "/usr/include/plinkbox/plinkbox.h": "-",
            "/usr/include/plinkbox/version.h": "-",
            "/usr/bin/plinkbox": "-",
            "/usr/share/man/man1/plinkbox.1.gz": "-",
            f"{libdir}/cmake/Plinkbox/PlinkboxConfig.cmake": "-",
            f"{libdir}/pkgconfig/plinkbox.pc": "-",
        }
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            gstreamer = re.search(r"^PLINKBOX_GSTREAMER:BOOL=ON$", f.read(), re.M) is not None
        if gstreamer:
            wanted[f"{libdir}/gstreamer-1.0/libgstplinkbox.so"] = "-"
        for name, kind in wanted.items():
            if name not in entries:
                problems.append(f"the package lacks {name}")
            elif not entries[name].startswith(kind):
                problems.append(f"{name} is {entries[name]}, expected a {'link' if kind == 'l' else 'file'}")
        control = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Version", "Depends"], check=True,
                                 capture_output=True, text=True).stdout
        if f"Version: {version}" not in control:
            problems.append(f"control file: {control!r}")
        needs = ["libc6", "libstdc++6", "libasound2", "libmp3lame0", "libsndfile1"]
        if gstreamer:
            needs += ["libgstreamer1.0-0", "libgstreamer-plugins-base1.0-0", "libgstreamer-plugins-bad1.0-0"]
        for needed in needs:
            if needed not in control:
                problems.append(f"Depends does not name {needed}: {control!r}")
    for p in problems:
        print("FAILED:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
