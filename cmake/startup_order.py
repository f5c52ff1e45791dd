#!/usr/bin/env python3
"""Writes cmake/startup_order.txt: the program's functions that start-up runs.

Usage: cmake/startup_order.py PROGRAM [OUTPUT]     (needs valgrind)

Runs PROGRAM (a release build of quorva) under callgrind for each start-up
path below, in a scratch HOME and working directory with a cleared
environment, and lists the functions of the program itself that ran: first
those of `--version`, then those the other paths add, each group sorted by
name so that a regenerated file differs only where the code did. The linker
places the listed functions first in the program's code (see
src/CMakeLists.txt). Run it again when the start-up paths change; an entry
that has gone stale only costs speed.
"""
import os
import re
import subprocess
import sys
import tempfile

HEADER = """\
# The functions the program runs when it starts, placed first and side by side
# in its code, so a short run (--version, --help, a completion on every TAB)
# touches a few pages of it instead of one page per function scattered over all
# of it. Written by cmake/startup_order.py from a release build; run it again
# when the start-up paths change. A name that no longer exists is ignored.
"""


def paths(scratch):
    """The start-up paths, most frequent first: each group's functions go after
    those of the groups before it."""
    empty = os.path.join(scratch, "empty")
    os.makedirs(empty, exist_ok=True)
    return [
        ("--version", ["--version"]),
        ("--help", ["--help"]),
        ("a group's help", ["theme", "--help"]),
        ("a completion", ["__complete", "theme", ""]),
        ("an unknown command", ["nosuch"]),
        ("theme check of an empty folder", ["theme", "check", "--path", empty]),
    ]


NAME = re.compile(r"^(c?)(ob|fn)=\((\d+)\)(?: (.*))?$")
# What callgrind shows by another name or not at all: the C runtime's entry
# point and its two functions that run the constructors' and destructors' lists.
ALWAYS = ["_start", "frame_dummy", "__do_global_dtors_aux"]
# A symbol as the linker knows it; callgrind's own names ("(below main)",
# addresses for code without a symbol) are not.
SYMBOL = re.compile(r"^[A-Za-z_.$][\w.$]*$")


def functions_run(callgrind_out, program):
    """The names of the functions of `program` that have cost in a callgrind
    profile (written with --demangle=no)."""
    objects, names = {}, {}
    current_object = None
    ran = set()
    with open(callgrind_out, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = NAME.match(line.rstrip("\n"))
            if not m:
                continue
            called, kind, ident, name = m.groups()
            table = objects if kind == "ob" else names
            if name is not None:
                table[ident] = name
            if called:
                continue
            if kind == "ob":
                current_object = objects.get(ident)
            elif current_object == program:
                fn = names.get(ident, "")
                # callgrind marks recursion levels as name'2.
                fn = re.sub(r"'\d+$", "", fn)
                if SYMBOL.match(fn):
                    ran.add(fn)
    return ran


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    program = os.path.realpath(sys.argv[1])
    output = sys.argv[2] if len(sys.argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "startup_order.txt")
    listed = set()
    groups = []
    with tempfile.TemporaryDirectory() as scratch:
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        env = {"HOME": home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        for i, (label, args) in enumerate(paths(scratch)):
            out = os.path.join(scratch, f"callgrind.{i}")
            subprocess.run(
                ["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}",
                 program, *args],
                cwd=scratch, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not os.path.exists(out):
                sys.exit(f"startup_order: callgrind wrote no profile for {label}")
            ran = functions_run(out, program)
            if not ran:
                sys.exit(f"startup_order: no function of {program} ran for {label}")
            if i == 0:
                ran.update(ALWAYS)
            groups.append((label, sorted(ran - listed)))
            listed |= ran
    with open(output, "w", encoding="utf-8") as f:
        f.write(HEADER)
        for label, names in groups:
            f.write(f"\n# {label}\n")
            for name in names:
                f.write(name + "\n")
    print(f"startup_order: {len(listed)} functions in {output}")


if __name__ == "__main__":
    main()
