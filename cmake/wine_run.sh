#!/bin/sh
# Runs a Windows program under Wine: the emulator of the Windows build (configure-time checks, test
# discovery, the tests). The Wine prefix is VELMORA_WINEPREFIX, or one kept beside the Windows
# libraries' cache; its first start creates it. Wine's own diagnostics are silenced; the program's
# exit status is passed on as it is.
: "${VELMORA_WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/velmora/wineprefix}"
WINEPREFIX="$VELMORA_WINEPREFIX"
WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX WINEDEBUG
exec wine "$@"
