"""`python3 -m tessella --version`: the package's and the library's version,
and where the library was loaded from."""

import argparse
import sys
from typing import List, Optional


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tessella",
                                     description="The Tessella raster engine from Python.")
    parser.add_argument("--version", action="store_true",
                        help="print the package's and the library's version")
    arguments = parser.parse_args(argv)
    if not arguments.version:
        parser.print_help()
        return 0
    import tessella
    from tessella._version import VERSION

    print("tessella %s (library %s, %s)" % (VERSION, tessella.__version__,
                                            tessella.library_path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
