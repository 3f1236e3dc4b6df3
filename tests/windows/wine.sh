#!/bin/sh
# Runs one Windows program under wine in a private prefix: wine.sh PREFIX
# PROGRAM ARGS... The prefix, its server and wine's own services are set up
# first with their standard streams on /dev/null, or the services would
# inherit the caller's pipes (or the lock) and keep them open after the
# program has ended.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$prefix"
(
  flock 9
  # 2: a server for this prefix is running already, services and all.
  status=0
  wineserver -p </dev/null >/dev/null 2>&1 9>&- || status=$?
  if [ "$status" -ne 2 ]; then
    if [ -f "$prefix/system.reg" ]; then
      /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1 9>&-
    else
      /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1 9>&-
    fi
    # wineboot returns before the services have settled; a program started
    # in that window can have its pipes held by the server after it ended.
    /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"
# QUELVAN_WINEDEBUG turns wine's traces on for the program alone.
exec env WINEDEBUG="${QUELVAN_WINEDEBUG:--all}" /usr/lib/wine/wine64 "$@"
