#!/usr/bin/env python3
"""Checks that every source file of the project is compiled once in a build:
a piece that two binaries share is an object library both link, never a
source listed in both. Reads the build's compile_commands.json.

Usage: check_compiled_once.py BUILD_DIR [SOURCE_DIR]
Exit status 0 when no source is compiled twice, 1 listing those that are.
"""
import collections
import json
import os
import sys


def compilations(build_dir):
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as text:
        entries = json.load(text)
    for entry in entries:
        source = entry["file"]
        if not os.path.isabs(source):
            source = os.path.join(entry["directory"], source)
        yield os.path.realpath(source), entry.get("output", "")


def repeated(build_dir, source_dir):
    """{source relative to the tree: [object files]} for sources compiled more than once."""
    source_dir = os.path.realpath(source_dir)
    objects = collections.defaultdict(list)
    for source, output in compilations(build_dir):
        if source.startswith(source_dir + os.sep):
            objects[os.path.relpath(source, source_dir)].append(output)
    return {source: outputs for source, outputs in objects.items() if len(outputs) > 1}


def main(argv):
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build_dir = argv[0]
    source_dir = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    twice = repeated(build_dir, source_dir)
    for source in sorted(twice):
        print("%s compiled %d times: %s" % (source, len(twice[source]), ", ".join(twice[source])))
    return 1 if twice else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
