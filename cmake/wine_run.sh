#!/bin/sh
# Runs a Windows program under Wine: the emulator of the Windows build (configure-time checks, test
# discovery, the tests). The Wine prefix is VELMORA_WINEPREFIX, or one kept beside the Windows
# libraries' cache; its first start creates it. Wine's own diagnostics are silenced; the program's
# exit status is passed on as it is.
: "${VELMORA_WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/velmora/wineprefix}"
WINEPREFIX="$VELMORA_WINEPREFIX"
WINEDEBUG="${WINEDEBUG:--all}"
# Without Wine's debugger: a program that crashes then ends with a failing status, where the
# debugger that Wine starts for it would end it with status 0 (measured, Wine 8.0).
WINEDLLOVERRIDES="winedbg.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
