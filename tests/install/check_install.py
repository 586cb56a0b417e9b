"""Installs the build into a fresh prefix and uses it as other projects would.

    check_install.py BUILD_DIR SOURCE_DIR C_COMPILER

1. `cmake --install` puts the shared library (with its SONAME and links), the static library,
   the public headers, the command, its manual, the CMake package and plinkbox.pc in place, and
   where the build has the GStreamer plugin, libgstplinkbox.so in LIBDIR/gstreamer-1.0, from
   where gst-inspect-1.0 loads it (finding the library beside it, with no library path set).
2. A consumer project (tests/install/consumer) builds with find_package(Plinkbox) against the
   prefix and renders the demo song through the shared library (C and C++) and the static one.
3. A C program builds with `pkg-config --cflags --libs plinkbox` and does the same.
4. The consumer adds Plinkbox's source tree with add_subdirectory: none of Plinkbox's compile
   lines gets -Werror or its warning flags, no test, benchmark, tool or GStreamer plugin is
   configured, GoogleTest is not looked for, and the consumer builds and renders the demo.
Every render must be the locked render of the demo (tests/support/render_lock_table.inc).
"""
import gzip
import json
import os
import re
import subprocess
import sys
import tempfile


def run(cmd, **kw):
    result = subprocess.run(cmd, capture_output=True, text=True, encoding="latin-1", **kw)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def gstreamer_plugin_built(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        return re.search(r"^PLINKBOX_GSTREAMER:BOOL=ON$", f.read(), re.M) is not None


def main():
    build, source, cc = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    with open(os.path.join(source, "include", "plinkbox", "version.h")) as f:
        text = f.read()
    version = ".".join(re.search(r"#define PLINKBOX_VERSION_%s (\d+)" % p, text).group(1)
                       for p in ("MAJOR", "MINOR", "PATCH"))
    major = version.split(".")[0]
    with open(os.path.join(source, "tests", "support", "render_lock_table.inc")) as f:
        values, digest = re.search(r'\{"demo", 2, true, false, (\d+), 0x([0-9a-f]+)ull\}', f.read()).groups()
    demo = os.path.join(source, "examples", "overture.lzh")
    expected = f"Plinkbox Overture|{version}|{values}|{digest}"
    problems = []

    def check_render(what, program, env=None):
        out = run([program, demo], env=env).strip()
        if out != expected:
            problems.append(f"{what}: printed {out!r}, expected {expected!r}")

    with tempfile.TemporaryDirectory(prefix="plinkbox-install-") as tmp:
        prefix = os.path.join(tmp, "prefix")
        run(["cmake", "--install", build, "--prefix", prefix])
        # Where GNUInstallDirs put the libraries for this build.
        libdir = next(os.path.join(prefix, d) for d in ("lib", "lib64", "lib/x86_64-linux-gnu")
                      if os.path.exists(os.path.join(prefix, d, "libplinkbox.a")))
        lib_env = dict(os.environ, LD_LIBRARY_PATH=libdir)

        # 1. The installed tree.
        wanted = [
            f"{libdir}/libplinkbox.so.{version}", f"{libdir}/libplinkbox.so.{major}",
            f"{libdir}/libplinkbox.so", f"{libdir}/libplinkbox.a",
            f"{prefix}/include/plinkbox/plinkbox_player.h", f"{prefix}/include/plinkbox/player.hpp",
            f"{prefix}/include/plinkbox/plinkbox.h", f"{prefix}/include/plinkbox/version.h",
            f"{prefix}/bin/plinkbox", f"{prefix}/share/man/man1/plinkbox.1.gz",
            f"{libdir}/cmake/Plinkbox/PlinkboxConfig.cmake",
            f"{libdir}/cmake/Plinkbox/PlinkboxConfigVersion.cmake",
            f"{libdir}/pkgconfig/plinkbox.pc",
        ]
        problems += [f"not installed: {os.path.relpath(p, prefix)}" for p in wanted if not os.path.exists(p)]
        if os.path.islink(f"{libdir}/libplinkbox.so.{major}") is False:
            problems.append(f"libplinkbox.so.{major} is not a link")
        soname = re.search(r"\(SONAME\)\s+Library soname: \[(.+)\]",
                           run(["readelf", "-d", f"{libdir}/libplinkbox.so.{version}"]))
        if not soname or soname.group(1) != f"libplinkbox.so.{major}":
            problems.append(f"SONAME {soname.group(1) if soname else None}, expected libplinkbox.so.{major}")
        headers = sorted(os.listdir(os.path.join(prefix, "include")))
        if headers != ["plinkbox"]:
            problems.append(f"include/ holds {headers}, not plinkbox/ alone: the source layout leaks")
        # The manual page has a section for every command `plinkbox --help` lists, and mentions
        # every option of each.
        page_path = f"{prefix}/share/man/man1/plinkbox.1.gz"
        page = gzip.open(page_path, "rt", encoding="latin-1").read() if os.path.exists(page_path) else ""
        overview = run([f"{prefix}/bin/plinkbox", "--help"], env=lib_env)
        commands = sorted(set(re.findall(r"^  ([a-z]+) ", overview.split("commands:")[1], re.M)))
        if len(commands) < 5:
            problems.append(f"plinkbox --help lists only {commands}")
        for command in commands:
            if f".SS {command}\n" not in page:
                problems.append(f"the manual page has no section for {command}")
            options = re.findall(r"(--[a-z][a-z-]*)", run([f"{prefix}/bin/plinkbox", command, "--help"], env=lib_env))
            missing = [o for o in set(options) if o.replace("-", "\\-") not in page]
            if missing:
                problems.append(f"the manual page does not mention {command} {sorted(missing)}")
        if gstreamer_plugin_built(build):
            plugin_dir = os.path.join(libdir, "gstreamer-1.0")
            gst_env = dict(os.environ, GST_PLUGIN_PATH=plugin_dir, GST_REGISTRY=os.path.join(tmp, "registry.bin"))
            gst_env.pop("LD_LIBRARY_PATH", None)
            inspect = subprocess.run(["gst-inspect-1.0", "plinkboxdec"], env=gst_env, capture_output=True, text=True)
            if f"Filename                 {plugin_dir}/libgstplinkbox.so" not in inspect.stdout:
                problems.append(f"gst-inspect-1.0 does not load the installed plugin: {inspect.stdout}{inspect.stderr}")
        version_out = run([f"{prefix}/bin/plinkbox", "--version"], env=lib_env).strip()
        if version_out != f"plinkbox {version}":
            problems.append(f"plinkbox --version says {version_out!r}")

        # 2. find_package.
        consumer = os.path.join(source, "tests", "install", "consumer")
        fp = os.path.join(tmp, "find-package")
        run(["cmake", "-S", consumer, "-B", fp, "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_PREFIX_PATH={prefix}"])
        run(["cmake", "--build", fp])
        for program in ("consumer_cpp", "consumer_c", "consumer_static"):
            check_render(f"find_package {program}", os.path.join(fp, program), lib_env)

        # 3. pkg-config.
        pc_env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "plinkbox"], env=pc_env).split()
        if run(["pkg-config", "--modversion", "plinkbox"], env=pc_env).strip() != version:
            problems.append("pkg-config --modversion is not the library's version")
        program = os.path.join(tmp, "consumer_pc")
        run([cc, os.path.join(consumer, "consumer.c"), "-o", program] + flags)
        check_render("pkg-config consumer_c", program, lib_env)

        # 4. add_subdirectory.
        sub = os.path.join(tmp, "subdirectory")
        run(["cmake", "-S", consumer, "-B", sub, "-DCMAKE_BUILD_TYPE=Release", f"-DPLINKBOX_SOURCE={source}",
             "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
             "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"])
        with open(os.path.join(sub, "compile_commands.json")) as f:
            commands = json.load(f)
        # Plinkbox's own compile lines (not the consumer's, which lies in tests/install too).
        ours = [c for c in commands if not c["file"].startswith(consumer)]
        flagged = [c["file"] for c in ours if re.search(r"(^| )-W(error|all|extra|pedantic)\b", c["command"])]
        if flagged:
            problems.append(f"add_subdirectory: warning flags on {len(flagged)} compile lines, e.g. {flagged[0]}")
        extras = [c["file"] for c in ours
                  if os.path.relpath(c["file"], source).split(os.sep)[0] in ("tests", "bench", "fuzz", "examples", "cli", "gst")]
        if extras:
            problems.append(f"add_subdirectory: tests, benchmarks, tools, the command or the GStreamer plugin are "
                            f"configured: {extras[:3]}")
        if not ours:
            problems.append("add_subdirectory: no compile line of Plinkbox's at all")
        with open(os.path.join(sub, "CMakeCache.txt")) as f:
            cache = f.read()
        if re.search(r"^GTest_DIR:PATH=/", cache, re.M):
            problems.append("add_subdirectory: GoogleTest was looked for and found")
        run(["cmake", "--build", sub, "--target", "consumer_cpp", "consumer_c", "consumer_static"])
        for program in ("consumer_cpp", "consumer_c", "consumer_static"):
            check_render(f"add_subdirectory {program}", os.path.join(sub, program))

    for p in problems:
        print("FAILED:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as e:
        print("FAILED:", e, file=sys.stderr)
        sys.exit(1)
