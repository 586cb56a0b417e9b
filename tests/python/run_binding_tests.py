"""Installs the Python binding as a user would (pip install ./python into a fresh virtual
environment, no network) and runs binding_test.py with that environment's Python.

    run_binding_tests.py SOURCE_DIR LIBRARY
"""
import os
import subprocess
import sys
import tempfile


def main():
    source, library = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="plinkbox-py-") as tmp:
        venv = os.path.join(tmp, "venv")
        subprocess.run([sys.executable, "-m", "venv", venv], check=True)
        python = os.path.join(venv, "bin", "python")
        # --no-index: the install must work without any package index (the binding has no
        # dependencies and builds with its own backend).
        subprocess.run([python, "-m", "pip", "install", "--no-index", "--quiet",
                        os.path.join(source, "python")], check=True, cwd=tmp)
        env = dict(os.environ, PLINKBOX_LIBRARY=library, PLINKBOX_SOURCE_DIR=source)
        result = subprocess.run([python, os.path.join(source, "tests", "python", "binding_test.py"),
                                 "-v"], env=env, cwd=tmp)
        return result.returncode


if __name__ == "__main__":
    sys.exit(main())
