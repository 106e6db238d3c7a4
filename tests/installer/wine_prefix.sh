# Sourced by the installer tests.
# A fresh Wine prefix with its own wineserver, started with its output away
# from ctest's pipe (else ctest waits for it), stopped when the script ends.
start_wine_prefix() {  # folder
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  wineserver -p >/dev/null 2>&1 </dev/null
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}
