#!/usr/bin/env python3
"""Runs the examples of README.md as a reader would, so the front door cannot
go stale: in a fresh folder that stands for the checkout (build/, include/
and python/ linked in, demo/ written by the program's demo as `make demo`
writes it), every code block under "## A first look" in the README's order:
a sh block through bash, a c block saved as host.c (and compiled once more
with every warning an error), a python block with the binding and the built
library on its paths.

Usage: readme_examples.py SOURCE_DIR BUILD_DIR PYTHON
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SECTION = "## A first look"
FENCE = re.compile(r"^```(\w*)\s*$")


def examples(readme):
    """(language, code, first line) of every fenced block in the section."""
    inside = False
    block = None
    for number, line in enumerate(readme.splitlines(), 1):
        if line.startswith("## "):
            inside = line.strip() == SECTION
            continue
        if not inside:
            continue
        fence = FENCE.match(line)
        if fence and block is None:
            block = (fence.group(1), [], number + 1)
        elif fence:
            yield block[0], "\n".join(block[1]) + "\n", block[2]
            block = None
        elif block is not None:
            block[1].append(line)


def run(command, folder, environment, what):
    done = subprocess.run(command, cwd=folder, env=environment, capture_output=True, text=True,
                          timeout=240)
    if done.returncode != 0:
        sys.exit("README example at %s failed (exit %d):\n%s%s" % (
            what, done.returncode, done.stdout[-2000:], done.stderr[-2000:]))
    return done.stdout


def main(source_dir, build_dir, python):
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as text:
        blocks = list(examples(text.read()))
    languages = {language for language, _, _ in blocks}
    if not {"sh", "c", "python"} <= languages:
        sys.exit("README.md: the examples lack a sh, c or python block (found %s)"
                 % sorted(languages))
    folder = tempfile.mkdtemp(prefix="tessella-readme-")
    try:
        os.symlink(os.path.realpath(build_dir), os.path.join(folder, "build"))
        for name in ("include", "python"):
            os.symlink(os.path.join(os.path.realpath(source_dir), name),
                       os.path.join(folder, name))
        environment = dict(os.environ, PYTHONPATH="python", PYTHONDONTWRITEBYTECODE="1",
                           TESSELLA_LIBRARY="build/libtessella.so.0")
        # What `make demo` leaves behind.
        run(["build/tessella", "demo", "demo"], folder, environment, "make demo")
        for index, (language, code, line) in enumerate(blocks):
            where = "README.md:%d (%s)" % (line, language)
            if language == "sh":
                said = run(["bash", "-euo", "pipefail", "-c", code], folder, environment, where)
            elif language == "c":
                with open(os.path.join(folder, "host.c"), "w", encoding="utf-8") as out:
                    out.write(code)
                said = run(["cc", "-std=c99", "-Wall", "-Wextra", "-Werror", "-fsyntax-only",
                            "-Iinclude", "host.c"], folder, environment, where + " warnings")
            elif language == "python":
                script = os.path.join(folder, "example_%d.py" % index)
                with open(script, "w", encoding="utf-8") as out:
                    out.write(code)
                said = run([python, script], folder, environment, where)
            else:
                sys.exit("%s: a block of an unknown language in the examples" % where)
            print("%s: ran\n%s" % (where, said), end="")
        # The pictures and files the examples say they make.
        for made in ("demo/map.png", "demo/elevation.asc", "build/host", "demo/doubled.tif"):
            if not os.path.exists(os.path.join(folder, made)):
                sys.exit("README examples ran, but made no %s" % made)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        # The C example writes its host beside the build.
        host = os.path.join(build_dir, "host")
        if os.path.exists(host):
            os.remove(host)
    print("README examples: %d blocks ran" % len(blocks))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip())
    sys.exit(main(*sys.argv[1:]))
