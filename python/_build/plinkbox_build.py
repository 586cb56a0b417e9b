"""A PEP 517 build backend for the pure-Python plinkbox package.

It writes a wheel (and an sdist) from the files under plinkbox/ and needs no package of its
own, so pip can build the binding without network access. The metadata is pyproject.toml's
[project] table; the version is the library's, read from include/plinkbox/version.h when the
package is built inside the source tree (an sdist carries it in PKG-INFO).

The binding's result codes are the C header's: plinkbox/_errors.py is written from the
PLINKBOX_OK / PLINKBOX_ERROR_ definitions of include/plinkbox/plinkbox_player.h by
`python3 _build/plinkbox_build.py errors`, and the suite checks that it is up to date.
"""
import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADERS = os.path.join(HERE, "..", "include", "plinkbox")


def _project():
    """pyproject.toml's [project] table."""
    path = os.path.join(HERE, "pyproject.toml")
    try:
        import tomllib  # Python 3.11 on
    except ImportError:
        return _simple_toml(path)["project"]
    with open(path, "rb") as f:
        return tomllib.load(f)["project"]


def _simple_toml(path):
    """Enough of TOML for our pyproject.toml where tomllib is missing (Python before 3.11):
    [tables], and keys whose values are strings or arrays of strings."""
    tables, table = {}, None
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"(?m)^\s*#.*$", "", f.read())
    for m in re.finditer(r'(?ms)^\[([\w.-]+)\]|^([\w-]+)\s*=\s*("[^"]*"|\[.*?\])', text):
        if m.group(1):
            table = tables.setdefault(m.group(1), {})
        elif table is not None:
            value = m.group(3)
            table[m.group(2)] = re.findall(r'"([^"]*)"', value) if value.startswith("[") else value[1:-1]
    return tables


NAME = _project()["name"]


def _version():
    header = os.path.join(HEADERS, "version.h")
    try:
        with open(header, encoding="utf-8") as f:
            text = f.read()
        parts = [re.search(r"#define PLINKBOX_VERSION_%s (\d+)" % p, text).group(1)
                 for p in ("MAJOR", "MINOR", "PATCH")]
        return ".".join(parts)
    except (OSError, AttributeError):
        pass
    with open(os.path.join(HERE, "PKG-INFO"), encoding="utf-8") as f:  # an unpacked sdist
        return re.search(r"^Version: (.+)$", f.read(), re.M).group(1).strip()


def _package_files():
    for folder, dirs, files in os.walk(os.path.join(HERE, NAME)):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for f in sorted(files):
            if not f.endswith((".pyc", ".pyo")):
                path = os.path.join(folder, f)
                yield path, os.path.relpath(path, HERE).replace(os.sep, "/")


def _metadata(version):
    """The core metadata (METADATA, PKG-INFO) of the [project] table."""
    project = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}",
             f"Summary: {project['description']}"]
    lines += [f"Keywords: {','.join(project.get('keywords', []))}"] if project.get("keywords") else []
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    lines.append(f"Requires-Python: {project['requires-python']}")
    body = ""
    if project.get("readme"):
        lines.append("Description-Content-Type: text/markdown")
        with open(os.path.join(HERE, project["readme"]), encoding="utf-8") as f:
            body = "\n" + f.read()
    return "\n".join(lines) + "\n" + body


def errors_module(header_text):
    """plinkbox/_errors.py, written from the result codes plinkbox_player.h defines."""
    codes = re.findall(r"^#define PLINKBOX_(?:ERROR_)?([A-Z_]+) +(\d+) *(?:/\* *(.*?) *\*/)?$",
                       header_text, re.M)
    if not any(name == "NO_MEMORY" for name, _, _ in codes):
        raise ValueError("plinkbox_player.h: no result codes found")
    members = "".join(f"    {name} = {value}{'  # ' + words if words else ''}\n"
                      for name, value, words in codes)
    return ('"""The Plinkbox library\'s result codes, as include/plinkbox/plinkbox_player.h defines them\n'
            "(PLINKBOX_OK, PLINKBOX_ERROR_...). Written from that header by\n"
            '`python3 _build/plinkbox_build.py errors`; do not edit."""\n'
            "import enum\n\n\n"
            "class ErrorCode(enum.IntEnum):\n"
            '    """What a call the library refused failed on (PlinkboxError.code)."""\n\n'
            + members)


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    version = _version()
    info = f"{NAME}-{version}.dist-info"
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    with open(os.path.join(metadata_directory, info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(_metadata(version))
    return info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    wheel = f"{NAME}-{version}-py3-none-any.whl"
    info = f"{NAME}-{version}.dist-info"
    record = []
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel), "w", zipfile.ZIP_DEFLATED) as z:
        def add(name, data):
            z.writestr(name, data)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            record.append(f"{name},sha256={digest},{len(data)}")

        for path, name in _package_files():
            with open(path, "rb") as f:
                add(name, f.read())
        add(f"{info}/METADATA", _metadata(version).encode())
        add(f"{info}/WHEEL", b"Wheel-Version: 1.0\nGenerator: plinkbox_build\n"
                             b"Root-Is-Purelib: true\nTag: py3-none-any\n")
        record.append(f"{info}/RECORD,,")
        z.writestr(f"{info}/RECORD", "\n".join(record) + "\n")
    return wheel


def build_sdist(sdist_directory, config_settings=None):
    version = _version()
    base = f"{NAME}-{version}"
    name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as t:
        files = list(_package_files()) + [
            (os.path.join(HERE, "pyproject.toml"), "pyproject.toml"),
            (os.path.join(HERE, "README.md"), "README.md"),
            (os.path.join(HERE, "_build", "plinkbox_build.py"), "_build/plinkbox_build.py")]
        for path, arc in files:
            t.add(path, arcname=f"{base}/{arc}")
        info = _metadata(version).encode()
        entry = tarfile.TarInfo(f"{base}/PKG-INFO")
        entry.size = len(info)
        t.addfile(entry, io.BytesIO(info))
    return name


if __name__ == "__main__":
    import sys
    if sys.argv[1:] != ["errors"]:
        sys.exit("usage: plinkbox_build.py errors   (writes plinkbox/_errors.py from plinkbox_player.h)")
    with open(os.path.join(HEADERS, "plinkbox_player.h"), encoding="utf-8") as f:
        module = errors_module(f.read())
    with open(os.path.join(HERE, NAME, "_errors.py"), "w", encoding="utf-8") as f:
        f.write(module)
