#!/usr/bin/env python3
"""Drives a program through a pseudo-terminal: pty_dialogue.py WORKDIR PROGRAM
[ARGS...] < script, where each line of the script is "expected text<TAB>reply".
The program's whole output is printed; the exit code is the program's, or 90
when an expected text did not come within 20 seconds."""
import os, pty, select, sys, time

def main():
    workdir, argv = sys.argv[1], sys.argv[2:]
    steps = [line.rstrip("\n").split("\t", 1) for line in sys.stdin if line.strip()]
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(workdir)
        os.execv(argv[0], argv)
    seen = b""

    def read_some(timeout):
        nonlocal seen
        r, _, _ = select.select([fd], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(fd, 4096)
        except OSError:
            return None
        if not data:
            return None
        seen += data
        return True

    pos = 0
    for expected, reply in steps:
        want = expected.encode()
        deadline = time.time() + 20
        while seen.find(want, pos) < 0:
            if time.time() > deadline or read_some(0.5) is None:
                sys.stdout.write(seen.decode(errors="replace"))
                sys.stdout.write("\n[missing: %s]\n" % expected)
                os.kill(pid, 9)
                sys.exit(90)
        pos = seen.find(want, pos) + len(want)
        os.write(fd, reply.encode() + b"\n")
    while read_some(20):
        pass
    _, status = os.waitpid(pid, 0)
    sys.stdout.write(seen.decode(errors="replace"))
    sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 91)

main()
