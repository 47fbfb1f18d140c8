#!/usr/bin/env python3
"""Checks that the rooms of the source tree include one another only along
the arrows the layout allows (doc/layout.md), reading nothing but #include
lines. With --graph it prints the rooms and the arrows found instead.

A room is a folder: src/engine, src/layer, ... src/platform, maps, jobs,
warp, convert, tools (tools/tessella) and include (the public headers). An arrow
A -> B means some file of A includes a header that lives in B.

Exit status 0 when every rule holds, 1 with one line per offence otherwise.
Usage: check_arrows.py [--graph] [SOURCE_DIR]
"""
import os
import re
import sys

ENGINE_ROOMS = ["engine", "layer", "io", "display", "overlay", "geo", "platform"]
# Rooms above the engine's boundary that exist today or are being added.
UPPER_ROOMS = ["maps", "jobs", "warp", "convert"]

# Where each room may point. A room missing from a list may not be included.
ALLOWED = {
    "engine": {"layer", "io", "display", "overlay", "geo", "platform", "include"},
    "layer": {"platform", "include"},
    "io": {"layer", "platform", "include"},
    "display": {"overlay", "platform", "include"},
    "overlay": {"platform", "include"},
    "geo": {"platform", "include"},
    "platform": set(),
    "maps": {"include", "platform"},
    "jobs": {"include", "platform", "maps"},
    "warp": {"include", "platform", "maps", "convert"},
    "convert": {"include", "platform", "maps"},
    "tools": {"maps", "jobs", "warp", "convert", "include", "platform"},
    "include": set(),
}

# Above the engine, the only engine headers a room may include are the
# output pieces (they depend on the C library alone, so a host may share
# them) and the small header-only helpers they rest on.
PLATFORM_FOR_HOSTS = {"file_set.h", "file_metadata.h", "output_set.h", "memory_words.h"}

GDAL_HEADER = re.compile(r"^(gdal[a-z_]*|cpl_[a-z_]*|ogr[a-z_]*|ogrsf_frmts|vrtdataset)\.h$")

# Layer files allowed to include GDAL headers while a move of GDAL's readers
# into src/io is under way: each entry passes, and an entry that no longer
# offends is noted so the list is emptied. The last move (open, parallel_read,
# file_mask, gdal_dataset) is done, so the list is empty.
LAYER_GDAL_ALLOWED = set()


INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")


def room_of(relative):
    """The room a file (path relative to the source tree) belongs to, or None."""
    parts = relative.split("/")
    if parts[0] == "src" and len(parts) > 2 and parts[1] in ENGINE_ROOMS:
        return parts[1]
    if parts[0] in UPPER_ROOMS and len(parts) > 1:
        return parts[0]
    if parts[0] == "tools" and len(parts) > 1:
        return "tools"
    if parts[0] == "include" and len(parts) > 1:
        return "include"
    return None


def source_files(root):
    for top in ["src", "include", "tools"] + UPPER_ROOMS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def include_dirs(root, relative):
    """The folders a quoted include is looked up in, in the build's order."""
    dirs = [os.path.dirname(relative), "src", ".", "include"]
    if relative.startswith("tools/tessella/"):
        dirs.append("tools/tessella")
    for room in UPPER_ROOMS:
        if relative.startswith(room + "/"):
            dirs.append(room)
    return dirs


def resolve(root, relative, name):
    for folder in include_dirs(root, relative):
        candidate = os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def includes(root, relative):
    """(line number, kind, name, resolved path or None) of every #include."""
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE_LINE.match(line)
            if match:
                kind, name = match.groups()
                found = resolve(root, relative, name) if kind == '"' else None
                yield number, kind, name, found


def collect(root):
    """Every file's room, its arrows to other rooms and its GDAL includes."""
    arrows = {}  # (from room, to room) -> [where]
    gdal = {}  # file -> [where]
    for relative in source_files(root):
        source_room = room_of(relative)
        if source_room is None:
            continue
        for number, kind, name, found in includes(root, relative):
            where = "%s:%d: %s" % (relative, number, name)
            if kind == "<" and GDAL_HEADER.match(os.path.basename(name)):
                gdal.setdefault(relative, []).append(where)
            target_room = room_of(found) if found else None
            if target_room and target_room != source_room:
                arrows.setdefault((source_room, target_room), []).append((where, found))
    return arrows, gdal


def cycles(arrows):
    """Each cycle between rooms once, as a list of rooms."""
    graph = {}
    for source, target in arrows:
        graph.setdefault(source, set()).add(target)
    found = []
    seen = set()

    def walk(start, room, path):
        for nxt in sorted(graph.get(room, ())):
            if nxt == start:
                cycle = path[:]
                key = frozenset(cycle)
                if key not in seen:
                    seen.add(key)
                    found.append(cycle + [start])
            elif nxt not in path and nxt > start:
                walk(start, nxt, path + [nxt])

    for start in sorted(graph):
        walk(start, start, [start])
    return found


def offences(root):
    arrows, gdal = collect(root)
    problems = []
    notes = []
    for (source, target), places in sorted(arrows.items()):
        if target not in ALLOWED.get(source, set()):
            for where, _ in places:
                problems.append("%s -> %s not allowed: %s" % (source, target, where))
        elif source in UPPER_ROOMS + ["tools"] and target == "platform":
            for where, found in places:
                if os.path.basename(found) not in PLATFORM_FOR_HOSTS:
                    problems.append("%s reaches an engine-internal header: %s" % (source, where))
    for relative, places in sorted(gdal.items()):
        if room_of(relative) == "layer" and relative not in LAYER_GDAL_ALLOWED:
            problems.extend("layer includes GDAL: %s" % where for where in places)
        if room_of(relative) in ("platform", "include"):
            problems.extend("%s includes GDAL: %s" % (room_of(relative), w) for w in places)
    for relative in sorted(LAYER_GDAL_ALLOWED):
        if relative not in gdal:
            notes.append("allowed GDAL include no longer there, drop it from the list: " + relative)
    for cycle in cycles(arrows):
        problems.append("include cycle between rooms: " + " -> ".join(cycle))
    return problems, notes, arrows


def main(argv):
    graph = "--graph" in argv
    rest = [a for a in argv if a != "--graph"]
    root = rest[0] if rest else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems, notes, arrows = offences(root)
    if graph:
        for (source, target), places in sorted(arrows.items()):
            print("%s -> %s (%d)" % (source, target, len(places)))
        return 0
    for note in notes:
        print("note: " + note)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("arrows: %d between rooms, all allowed, no cycle" % len(arrows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
