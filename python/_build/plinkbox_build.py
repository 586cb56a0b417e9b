"""A PEP 517 build backend for the pure-Python plinkbox package.

It writes a wheel (and an sdist) from the files under plinkbox/ and needs no package of its
own, so pip can build the binding without network access. The version is the library's, read
from include/plinkbox/version.h when the package is built inside the source tree.
"""
import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

NAME = "plinkbox"
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUMMARY = "Python binding of the Plinkbox YM chiptune player library"


def _version():
    header = os.path.join(HERE, "..", "include", "plinkbox", "version.h")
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
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {version}\nSummary: {SUMMARY}\n"
            "Requires-Python: >=3.8\n")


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
            (os.path.join(HERE, "_build", "plinkbox_build.py"), "_build/plinkbox_build.py")]
        for path, arc in files:
            t.add(path, arcname=f"{base}/{arc}")
        info = _metadata(version).encode()
        entry = tarfile.TarInfo(f"{base}/PKG-INFO")
        entry.size = len(info)
        t.addfile(entry, io.BytesIO(info))
    return name
