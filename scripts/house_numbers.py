#!/usr/bin/env python3
"""Prints the house's numbers, to be compared from one round of work to the
next:

  (a) files outside src/ that restate the engine's missing-cell rule (a cell
      compared with -9999 or the no-data value, NaN tests, the engine's
      -1e10) or the mask rule (GDAL's mask flags and mask bands), listed;
  (b) the datasets GDAL is asked to open by one `tessella render` and one
      `tessella convert` of a GeoTIFF (the demo's elevation), counted by the
      preloaded counter of tests/support/gdal_open_counter.c;
  (c) the largest functions of maps/ and tools/, in lines, by a brace scan;
  (d) the README's lines;
  (e) the rooms and the arrows between them (scripts/check_arrows.py).

The scans are plain text searches: they count what they match, no more.
Product code only: tests, benchmarks and fuzz harnesses restate rules on
purpose and are left out of (a). A line that only looks like a rule (the
file's own masks described as GDAL reports them, NaN in a user's array, the
no-data value of a file being written) says so where it stands, with a
trailing comment `not a restatement: WHY` (`// ` or `# `), or a comment line
of its own that says so above the paragraph (the lines down to the next
blank line); such lines are counted apart, file by file, so that (a) lists the real restatements and the
exceptions stay in sight.

Usage: house_numbers.py [--build BUILD_DIR] [SOURCE_DIR]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_arrows  # noqa: E402

# ---- (a) rules restated outside src/ -----------------------------------------

PRODUCT_ROOMS = ["maps", "tools", "python/tessella", "jobs", "warp"]
PRODUCT_SUFFIXES = (".h", ".cpp", ".c", ".py")

MISSING_CELL = [
    ("compared with -9999", re.compile(r"(==|!=|<=|>=|<|>)\s*-9999\b|-9999(\.0*)?f?\s*[!=]=")),
    ("-9999 as a constant", re.compile(r"[^=!<>]=\s*-9999(\.0*)?f?\s*[;,)]?\s*$")),
    ("the engine's -1e10", re.compile(r"-1(\.0*)?e\+?10\b")),
    # x != x on one name (not on a member: `out.dtype != dtype` is no NaN test).
    ("NaN test", re.compile(r"\bisnan\s*\(|(?<![\w.>])(\w+)\s*!=\s*\1\b(?![.(\[])")),
    ("compared with no-data", re.compile(
        r"(?i)[!=]=\s*(\w+(\.|->))*_?no_?data\w*\b|\b_?no_?data\w*\s*(\)|\])?\s*[!=]=")),
]
MASK = [
    ("mask flags", re.compile(r"GMF_(PER_DATASET|ALPHA|NODATA|ALL_VALID)|GetMaskFlags")),
    # GDAL's mask reads; the binding's own `read_masks` is its API's name, and
    # what its bodies read is counted by what they call.
    ("mask band", re.compile(r"GetMaskBand|ReadMasks")),
]
# The reason a line gives for being no restatement (see the docstring).
TOLD_APART = re.compile(r"(//|#)\s*not a restatement: \S")


def product_files(root):
    for room in PRODUCT_ROOMS:
        for folder, _, names in os.walk(os.path.join(root, room)):
            for name in sorted(names):
                if name.endswith(PRODUCT_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def code_lines(path):
    """(number, text, told apart) of the lines of a file with comments left
    out (a line comment, a block comment, a Python comment or docstring,
    its body lines included); told apart: the line, or a comment line that
    opens its paragraph, says it is no rule."""
    with open(path, encoding="utf-8", errors="replace") as text:
        raws = text.read().split("\n")
    paragraph = False  # below a marker line, no blank line since
    code = {number: (line, raw) for number, line, raw in _code_lines(path)}
    for number, raw in enumerate(raws, 1):
        if not raw.strip():
            paragraph = False
        elif number not in code or not code[number][0].strip():  # a comment line
            paragraph = paragraph or bool(TOLD_APART.search(raw))
        else:
            yield number, code[number][0], paragraph or bool(TOLD_APART.search(raw))


def _code_lines(path):
    python = path.endswith(".py")
    in_block = False
    in_docstring = None  # the quotes that close the open docstring
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, raw in enumerate(text, 1):
            line = raw
            if python:
                stripped = line.strip()
                if in_docstring:
                    if in_docstring in stripped:
                        in_docstring = None
                    continue
                if stripped.startswith("#"):
                    continue
                if stripped.startswith(('"""', "'''")):
                    quotes = stripped[:3]
                    if quotes not in stripped[3:]:
                        in_docstring = quotes
                    continue
                yield number, line.split(" #")[0], raw
                continue
            if in_block:
                if "*/" not in line:
                    continue
                line = line.split("*/", 1)[1]
                in_block = False
            line = re.sub(r"/\*.*?\*/", "", line)
            if "/*" in line:
                line, in_block = line.split("/*", 1)[0], True
            yield number, line.split("//")[0], raw


def restated_rules(root):
    """({file: {rule kind: [line numbers]}} for the two rules,
    {file: [line numbers]} of the matching lines told apart)."""
    found, apart = {}, {}
    for relative in product_files(root):
        hits = {}
        for number, line, told_apart in code_lines(os.path.join(root, relative)):
            for family, patterns in (("missing cell", MISSING_CELL), ("mask", MASK)):
                for kind, pattern in patterns:
                    if not pattern.search(line):
                        continue
                    if told_apart:
                        apart.setdefault(relative, [])
                        if number not in apart[relative]:
                            apart[relative].append(number)
                    else:
                        hits.setdefault("%s: %s" % (family, kind), []).append(number)
        if hits:
            found[relative] = hits
    return found, apart


def print_restated(root):
    found, apart = restated_rules(root)
    missing = [f for f, h in found.items() if any(k.startswith("missing") for k in h)]
    mask = [f for f, h in found.items() if any(k.startswith("mask") for k in h)]
    print("(a) files outside src/ restating a rule: %d (missing cell %d, mask %d)"
          % (len(found), len(missing), len(mask)))
    for relative in sorted(found):
        kinds = "; ".join("%s x%d" % (kind, len(lines)) for kind, lines in sorted(found[relative].items()))
        print("    %s: %s" % (relative, kinds))
    print("    told apart (`not a restatement:` on the line or above its paragraph): %d lines in %d files"
          % (sum(len(lines) for lines in apart.values()), len(apart)))
    for relative in sorted(apart):
        print("      %s: lines %s" % (relative, ", ".join(str(n) for n in apart[relative])))


# ---- (b) GDAL openings --------------------------------------------------------

# An output being written under the output set's private folder.
STAGED = re.compile(r"(\./)?\.[^/]*\.tessella-[^/]+/new/")
GDAL_OF_RASTER, GDAL_OF_VECTOR, GDAL_OF_MULTIDIM_RASTER = 0x02, 0x04, 0x10


def is_raster(function, flags):
    if function != "GDALOpenEx":
        return True
    return bool(flags & GDAL_OF_RASTER) or not flags & (GDAL_OF_VECTOR | GDAL_OF_MULTIDIM_RASTER)


def open_counter(root, build, scratch):
    """The preloaded counter: the build's, else compiled here from its source."""
    built = os.path.join(build, "tests", "libtessella_gdal_open_counter.so")
    if os.path.exists(built):
        return built
    source = os.path.join(root, "tests", "support", "gdal_open_counter.c")
    compiler = shutil.which("cc")
    if not os.path.exists(source) or not compiler:
        return None
    made = os.path.join(scratch, "gdal_open_counter.so")
    done = subprocess.run([compiler, "-shared", "-fPIC", "-O2", source, "-o", made, "-ldl"],
                          capture_output=True)
    return made if done.returncode == 0 else None


def counted_run(program, arguments, counter, folder, log_name):
    log = os.path.join(folder, log_name)
    environment = dict(os.environ, LD_PRELOAD=counter, TESSELLA_GDAL_OPEN_LOG=log)
    done = subprocess.run([program] + arguments, cwd=folder, env=environment,
                          capture_output=True, text=True)
    openings = []
    if os.path.exists(log):
        with open(log, encoding="utf-8", errors="replace") as text:
            for line in text:
                function, flags, path = (line.rstrip("\n").split("\t") + ["", ""])[:3]
                openings.append((function, int(flags or 0), path))
    return done.returncode, openings


def print_openings(root, build):
    program = os.path.join(build, "tessella")
    if not os.path.exists(program):
        print("(b) GDAL openings: not measured, no program at %s" % program)
        return
    with tempfile.TemporaryDirectory(prefix="tessella-house-") as folder:
        counter = open_counter(root, build, folder)
        if not counter:
            print("(b) GDAL openings: not measured, no open counter (tests/support/gdal_open_counter.c)")
            return
        subprocess.run([program, "demo", "demo"], cwd=folder, capture_output=True)
        print("(b) GDAL openings asked for by the program (LD_PRELOAD counter; GDAL's own "
              "openings of side files and sources left out), on the demo's GeoTIFF:")
        runs = [("render", ["render", "demo/elevation.tif", "-o", "out.png"]),
                ("convert to .tif", ["convert", "demo/elevation.tif", "out.tif"]),
                ("convert to .asc", ["convert", "demo/elevation.tif", "out.asc"])]
        for index, (name, arguments) in enumerate(runs):
            status, openings = counted_run(program, arguments, counter, folder, "log%d" % index)
            raster = [o for o in openings if is_raster(o[0], o[1])]
            paths = {}
            for _, _, path in raster:
                paths[path] = paths.get(path, 0) + 1
            detail = ", ".join("%s x%d" % (STAGED.sub("(staged) ", p), n)
                               for p, n in sorted(paths.items()))
            print("    tessella %s: %d raster openings (%d in all)%s: %s" % (
                name, len(raster), len(openings), "" if status == 0 else " [exit %d]" % status,
                detail))


# ---- (c) the largest functions --------------------------------------------------

NOT_FUNCTIONS = re.compile(r"^(if|for|while|switch|catch|do|else|return|sizeof|decltype)$")
TRANSPARENT = re.compile(r"\b(namespace|class|struct|union|extern\s+\"C\")\b[^()]*$")


def stripped_source(text):
    """The text with comments, strings and character literals blanked, line
    breaks kept, so braces can be counted."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(\\.|[^"\\\n])*"|'
                         r"'(\\.|[^'\\\n])*'", re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def function_name(head):
    """The name of the function whose signature ends `head`, or None."""
    head = re.sub(r"\s+", " ", head).strip()
    head = re.sub(r"\)\s*(const|noexcept|override|final|mutable|&|&&|\s)*(->\s*[^{]*)?$", ")", head)
    if not head.endswith(")"):
        return None
    depth = 0
    for index in range(len(head) - 1, -1, -1):
        if head[index] == ")":
            depth += 1
        elif head[index] == "(":
            depth -= 1
            if depth == 0:
                match = re.search(r"([~\w:]+|operator\s*\S+)\s*$", head[:index])
                if not match or NOT_FUNCTIONS.match(match.group(1).split("::")[-1]):
                    return None
                if "=" in head[:index].split(")")[-1] and "operator" not in head:
                    return None  # a lambda or an initialiser, not a definition
                return match.group(1)
    return None


def functions(path):
    """(lines, name, first line) of every function body defined in a file."""
    with open(path, encoding="utf-8", errors="replace") as text:
        source = stripped_source(text.read())
    stack = []  # per open brace: "scope" (namespace, class) or "function" or "block"
    start = 0  # where the text before the next brace began
    found = []
    for index, char in enumerate(source):
        if char in ";":
            start = index + 1
        elif char == "{":
            head = source[start:index]
            name = None
            if all(kind == "scope" for kind, _, _ in stack):
                # A constructor's initialisers are no part of its name.
                name = function_name(re.split(r"\)\s*:(?!:)", head)[0] + ")" if
                                     re.search(r"\)\s*:(?!:)", head) else head)
            if name:
                line = source.count("\n", 0, start + len(head) - len(head.lstrip()))
                stack.append(("function", name, line + 1))
            elif all(kind == "scope" for kind, _, _ in stack) and TRANSPARENT.search(head):
                stack.append(("scope", None, 0))
            else:
                stack.append(("block", None, 0))
            start = index + 1
        elif char == "}":
            if stack:
                kind, name, first = stack.pop()
                if kind == "function":
                    last = source.count("\n", 0, index) + 1
                    found.append((last - first + 1, name, first))
            start = index + 1
    return found


def print_largest(root, count=3):
    print("(c) the largest functions (lines from signature to closing brace):")
    for room in ("maps", "tools"):
        every = []
        for folder, _, names in os.walk(os.path.join(root, room)):
            for name in names:
                if name.endswith((".cpp", ".h", ".c")):
                    path = os.path.join(folder, name)
                    relative = os.path.relpath(path, root)
                    every.extend((lines, fn, relative, first) for lines, fn, first in functions(path))
        every.sort(key=lambda f: (-f[0], f[2], f[3]))
        listed = ", ".join("%s %d (%s:%d)" % (fn, lines, rel, first)
                           for lines, fn, rel, first in every[:count])
        print("    %s/: %d functions; largest %s" % (room, len(every), listed))


# ---- (d), (e) -------------------------------------------------------------------


def print_readme(root):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as text:
        print("(d) README.md: %d lines" % len(text.read().splitlines()))


def print_rooms(root):
    arrows, _ = check_arrows.collect(root)
    files = {}
    for relative in check_arrows.source_files(root):
        room = check_arrows.room_of(relative)
        if room:
            files[room] = files.get(room, 0) + 1
    problems, _, _ = check_arrows.offences(root)
    print("(e) rooms: %d; arrows: %d; offences: %d" % (len(files), len(arrows), len(problems)))
    print("    " + ", ".join("%s (%d files)" % (room, n) for room, n in sorted(files.items())))
    for (source, target), places in sorted(arrows.items()):
        print("    %s -> %s (%d includes)" % (source, target, len(places)))
    for problem in problems:
        print("    offence: " + problem)


def main(argv):
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    build = None
    rest = list(argv)
    if "--build" in rest:
        at = rest.index("--build")
        build = rest[at + 1]
        del rest[at:at + 2]
    if rest:
        root = rest[0]
    root = os.path.realpath(root)
    build = os.path.realpath(build or os.path.join(root, "build"))
    print_restated(root)
    print_openings(root, build)
    print_largest(root)
    print_readme(root)
    print_rooms(root)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
