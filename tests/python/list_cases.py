"""Names the test classes of the binding's test files, one "module.Class" a
line, so that CTest runs each class on its own: one failing method then
hides nothing of the other classes, and each class starts in a fresh
process, as the engine's own tests do.

The files are read, not imported: at configure time the library they load
is not built yet. A class counts when it, or a class of the same file it
derives from, has a test_ method (a shared base without tests of its own is
left out, as unittest itself finds nothing to run in it). A file that
cannot be read, or holds no such class, is named whole, so that its run
shows why instead of leaving it out in silence.

    python3 list_cases.py test_a.py test_b.py ...
"""

import ast
import os
import sys


def _own_tests(node):
    return any(isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef))
               and item.name.startswith("test") for item in node.body)


def test_classes(source):
    """The names of the classes in source that hold tests, in file order."""
    classes = {node.name: node for node in ast.parse(source).body
               if isinstance(node, ast.ClassDef)}

    def has_tests(name, seen=()):
        node = classes.get(name)
        if node is None or name in seen:
            return False
        bases = [base.id for base in node.bases if isinstance(base, ast.Name)]
        return _own_tests(node) or any(has_tests(b, seen + (name,)) for b in bases)

    return [name for name in classes if has_tests(name)]


def main(paths):
    for path in paths:
        module = os.path.splitext(os.path.basename(path))[0]
        try:
            with open(path, encoding="utf-8") as f:
                names = test_classes(f.read())
        except (OSError, SyntaxError, ValueError):
            names = []
        for line in ["%s.%s" % (module, name) for name in names] or [module]:
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
