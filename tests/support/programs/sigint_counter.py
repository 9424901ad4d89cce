#!/usr/bin/env python3
"""A program for a terminal in the tests that counts the interrupts (SIGINT) it receives.

Writes "0" to COUNT_FILE once it listens, then the new count after every interrupt; runs until it is terminated.
Usage: sigint_counter.py COUNT_FILE
"""
import os
import signal
import sys

count_file = sys.argv[1]
count = 0


def write_count():
    # Written whole and then renamed, so that a reader never sees half a number.
    partial = count_file + ".partial"
    with open(partial, "w") as out:
        out.write(str(count))
    os.replace(partial, count_file)


def on_interrupt(*_):
    global count
    count += 1
    write_count()


signal.signal(signal.SIGINT, on_interrupt)
write_count()
while True:
    signal.pause()
