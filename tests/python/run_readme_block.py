"""Runs the README example that begins at a given line as the main module of a process of its own, as a service
runs its module: the processes of a spawn pool import that module again to find the function that they run,
which an example run inside the test's own process could not give them.

Usage: run_readme_block.py FIRST_LINE OUTPUT writes what each checked print printed, by line, to OUTPUT as JSON.
"""

import json
import sys

from test_readme import Printed, checked_program, python_blocks

_first_line = int(sys.argv[1])
_source = next(block.values[0] for block in python_blocks() if block.values[1] == _first_line)
_code, _ = checked_program(_source, _first_line)
_printed = Printed()
# In this module's own namespace: pickle names the example's functions as this module's, and a process of the
# pool, which runs this file again under another name, defines them there too.
exec(_code, globals())
if __name__ == "__main__":
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        json.dump(_printed.texts(), out)
