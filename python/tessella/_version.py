"""The package's version: the same as the library's (include/tessella.h)."""

VERSION = "0.2.0"
