"""The product's output set from Python: the files of an output are
written into a private folder beside its path (0700, removed by the next
output to the same path if this process is killed) and put in place as one
set by the engine, as the program puts its own outputs in place: a kill at
any instant leaves the complete earlier set or the complete new one, the
earlier set's companions that the new one lacks go with it, each new file
keeps the mode, owner and ACL of the one it replaces, and a link is written
through."""

from __future__ import annotations

import contextlib
import os
from typing import ContextManager, Optional, Sequence

from . import _library as C


class OutputSet:
    """One output's set, as a context manager: leaving the block without a
    commit removes the staged files and leaves the earlier ones as they
    were (as does a process that ends with the set open: the next output to
    the path removes what it left). lock: held around each engine call (the
    engine keeps one failure reason per process)."""

    def __init__(self, path: str, lock: Optional[ContextManager] = None) -> None:
        self._lock = lock if lock is not None else contextlib.nullcontext()
        self.path = path
        self._handle = None
        with self._lock:
            self._handle = C.lib.BeginOutputSet(C.encode(path))
            if not self._handle:
                C.fail("cannot begin writing '%s'" % path)

    def staged(self, name: Optional[str] = None) -> str:
        """Where the file that goes beside the output as name (the output's
        own name by default) is written."""
        with self._lock:
            text = C.lib.GetOutputSetStagedPath(self._handle, C.encode(name))
            if text is None:
                C.fail("no staged path for %r" % name)
        return os.fsdecode(text)

    def commit(self, key: Optional[str] = None, stale: Optional[Sequence[str]] = None) -> None:
        """Puts the staged files in place, key last (by default a raw grid's
        header, else the output); of stale (by default the companions a
        writer may add beside the output), the names the set lacks go."""
        names = None if stale is None else [C.encode(n) for n in stale]
        array = None if names is None else (C.text * max(1, len(names)))(*names)
        with self._lock:
            if not C.lib.CommitOutputSet(self._handle, C.encode(key), array,
                                         0 if names is None else len(names)):
                C.fail("cannot put '%s' in place" % self.path)

    def commit_as_new(self) -> None:
        """Puts the one staged entry (a file or a folder) at the path only
        while nothing is there: what appeared there meanwhile is never
        replaced (TessellaError)."""
        with self._lock:
            if not C.lib.CommitOutputSetAsNew(self._handle):
                C.fail("cannot put '%s' in place" % self.path)

    def close(self) -> None:
        if self._handle:
            with self._lock:
                C.lib.AbandonOutputSet(self._handle)
            self._handle = None

    def __enter__(self) -> "OutputSet":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()
