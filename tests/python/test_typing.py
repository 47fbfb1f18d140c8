"""The package's public API carries type annotations, and mypy (Debian's
mypy, when installed) finds nothing wrong with them; the package says so
to type checkers with py.typed."""

import ast
import importlib.util
import os
import subprocess
import sys
import unittest

PACKAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python",
                       "tessella")
# Being rewritten for the windowed jobs; typed there.
LEFT_OUT = {"distributed.py", "_window_tasks.py"}


def package_files():
    return sorted(os.path.join(PACKAGE, name) for name in os.listdir(PACKAGE)
                  if name.endswith(".py") and name not in LEFT_OUT)


def _public(name):
    return not name.startswith("_") or (name.startswith("__") and name.endswith("__"))


def unannotated(source):
    """"Owner.name: what lacks a type" for each public function or method of
    public classes in source that lacks a parameter's or the return's type."""
    found = []

    def visit(body, owner):
        for node in body:
            if isinstance(node, ast.ClassDef) and _public(node.name):
                visit(node.body, node.name + ".")
            elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)) and _public(node.name):
                a = node.args
                parameters = a.posonlyargs + a.args + a.kwonlyargs + [
                    p for p in (a.vararg, a.kwarg) if p is not None]
                if owner and parameters and parameters[0].arg in ("self", "cls"):
                    parameters = parameters[1:]
                lacking = [p.arg for p in parameters if p.annotation is None]
                if node.returns is None:
                    lacking.append("the return")
                if lacking:
                    found.append("%s%s: %s" % (owner, node.name, ", ".join(lacking)))

    visit(ast.parse(source).body, "")
    return found


class PublicApiIsTyped(unittest.TestCase):
    def test_the_checker_sees_a_missing_type(self):
        source = ("def f(a: int, b) -> int: ...\n"
                  "def g(a: int): ...\n"
                  "def _private(a): ...\n"
                  "class C:\n"
                  "    def m(self, *items: int, **options) -> None: ...\n"
                  "    def __enter__(self): ...\n"
                  "    def _own(self, a): ...\n")
        self.assertEqual(unannotated(source), ["f: b", "g: the return", "C.m: options",
                                               "C.__enter__: the return"])

    def test_every_public_function_and_method_is_annotated(self):
        for path in package_files():
            with self.subTest(file=os.path.basename(path)), open(path, encoding="utf-8") as f:
                self.assertEqual(unannotated(f.read()), [])

    def test_the_package_ships_its_marker(self):
        self.assertTrue(os.path.isfile(os.path.join(PACKAGE, "py.typed")))

    @unittest.skipIf(importlib.util.find_spec("mypy") is None,
                     "mypy is not installed (Debian's mypy); the types go unchecked")
    def test_mypy_finds_no_fault(self):
        # No cache: an earlier run's cache would answer for files since changed.
        done = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", os.devnull,
                               "--ignore-missing-imports", "--follow-imports=silent",
                               "--check-untyped-defs", "--no-error-summary", *package_files()],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
