# Sourced: the environment of the project's Wine prefixes. WINE_PREFIX_NAME picks one (test, run).
WINE64=/usr/lib/wine/wine64
export WINEPREFIX="${WINEPREFIX_OVERRIDE:-$ROOT/build/wine/${WINE_PREFIX_NAME:-test}}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono and no Gecko: their installers would ask, and the program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export WINESERVER=/usr/lib/wine/wineserver64
export WINELOADER=$WINE64
