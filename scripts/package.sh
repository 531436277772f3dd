#!/usr/bin/env bash
# Makes the Debian package from a Release build: build-package/zalefi-wash_<version>-<revision>_amd64.deb
#
#   bash scripts/package.sh                 revision 1
#   bash scripts/package.sh --revision 2    another revision of the same version
#
# Needs the build packages of scripts/setup.sh and dpkg-dev (dpkg-shlibdeps
# computes the package's dependencies from the linked libraries).
set -euo pipefail
cd "$(dirname "$0")/.."

revision=1
build_dir=build-package
while [ $# -gt 0 ]; do
  case "$1" in
    --revision) revision="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    *) echo "usage: scripts/package.sh [--revision N] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Debian's hardening flags (stack protector, fortified functions, full RELRO,
# immediate binding), as a Debian build would use them.
if command -v dpkg-buildflags >/dev/null 2>&1; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
  export CXXFLAGS LDFLAGS
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DZALEFI_TESTS=OFF \
  -DZALEFI_PACKAGE=ON -DZALEFI_PACKAGE_REVISION="$revision" -DCMAKE_INSTALL_PREFIX=/usr \
  "${launcher[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$build_dir"/zalefi-wash_*-"$revision"_*.deb
