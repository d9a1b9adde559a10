# Sourced: the environment of the project's Wine prefixes. WINE_PREFIX_NAME picks one (test, run).
WINE64=/usr/lib/wine/wine64
export WINEPREFIX="${WINEPREFIX_OVERRIDE:-$ROOT/build/wine/${WINE_PREFIX_NAME:-test}}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono and no Gecko: their installers would ask, and the program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export WINESERVER=/usr/lib/wine/wineserver64
export WINELOADER=$WINE64
# Wine keeps the recycle bin in the XDG trash of the host's user, reached through its unix path even
# without a Z: drive (and its menu entries in the same data folder): inside the prefix instead, so
# that emptying the recycle bin in there empties nothing of the machine's.
export XDG_DATA_HOME="$WINEPREFIX/xdg-data"
