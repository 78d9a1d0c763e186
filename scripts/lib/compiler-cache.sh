# Sourced by the build scripts, with $root set to the clone: sets compiler_cache to the CMake
# arguments that put ccache in front of the compilers. The cache lives outside the clone
# ($TDS_CCACHE_DIR, by default /var/cache/tds-ccache) and ignores where the clone is, so a later run
# on the same machine, from any clone, compiles only what changed. TDS_CCACHE=0 turns it off.
compiler_cache=()
if [[ "${TDS_CCACHE:-1}" != 0 ]] && command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${TDS_CCACHE_DIR:-/var/cache/tds-ccache}" CCACHE_BASEDIR="$root" \
    CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"
  mkdir -p "$CCACHE_DIR"
  compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
