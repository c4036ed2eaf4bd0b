#!/usr/bin/env bash
# Starts `wine ARGS...` with the address space laid out without randomisation. Wine must map
# the shared user data at a fixed address early in every process; with randomisation on, about
# one start in two thousand finds something of the kernel's there already and ends at once
# ("failed to map the shared user data: c0000018", status 1, nothing of the program run). A
# layout without randomisation is the same at every start, so a layout that starts once starts
# every time.
exec setarch "$(uname -m)" --addr-no-randomize wine "$@"
