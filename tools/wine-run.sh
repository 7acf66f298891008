#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine in the build's own prefix (the emulator of the
# Windows build): wine-run.sh PREFIX PROGRAM [ARGS...].
#
# The prefix is made once, with the crash debugger off (a crash would otherwise wait minutes
# for winedbg). Wine's server and services are started here with their handles on /dev/null
# and kept a minute past the last program: started by a test instead, they would inherit its
# output pipes and hold ctest or ninja until they exit.
set -u
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=$(command -v wine || command -v wine64) || { echo "wine-run: wine is not installed" >&2; exit 127; }
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=$(command -v wineserver)
mkdir -p "$(dirname "$prefix")"
{
  flock 9
  if [ ! -f "$prefix/.q4-ready" ]; then
    rm -rf "$prefix"
    "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&-
    "$wine" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f </dev/null >/dev/null 2>&1 9>&-
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 9>&-
    "$server" -w </dev/null >/dev/null 2>&1 9>&-
    touch "$prefix/.q4-ready"
  fi
  pid=$(cat "$prefix/.q4-server" 2>/dev/null)
  case "$(cat /proc/${pid:-0}/comm 2>/dev/null)" in
  wineserver*) ;;
  *)
    setsid "$server" -f -p60 </dev/null >/dev/null 2>&1 9>&- &
    echo $! >"$prefix/.q4-server"
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
    ;;
  esac
} 9>"$prefix.lock"
exec "$wine" "$@"
