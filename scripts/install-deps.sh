#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: when everything is already there it says nothing and asks no mirror.
# Usage: scripts/install-deps.sh [dev|fuzz|bench]...
#   dev and fuzz: also clang 16, the compiler of the sanitizer build
#   (scripts/test.sh) and of the fuzz targets (scripts/fuzz.sh); bench: also node
#   and npm for a benchmark's peer (bench/run.sh). They are kept out of the
#   default set so that building the program and its demonstration stays lean.
set -euo pipefail

packages=(
  # lld 16 links the program alone (it orders its start-up functions and packs
  # its relocations); mold links everything else
  cmake ninja-build g++ pkg-config mold lld-16
  libcurl4-openssl-dev libcpp-httplib-dev libssl-dev libbrotli-dev zlib1g-dev libdeflate-dev nettle-dev
  nlohmann-json3-dev libtomlplusplus-dev libzip-dev libre2-dev libfmt-dev
  libgtest-dev libgmock-dev
  media-types
  # tools our tests and benchmarks use to read our output or to compare with
  unzip zip python3 python3-jsonschema hyperfine ripgrep time curl
  # shells whose completion scripts the tests load
  zsh fish
  # the preview proxy: a real browser for its test, a peer and a load generator for its benchmark
  chromium nginx-light wrk
  # the editors and tools whose saves the change watcher's tests replay
  git vim
  # a real proxy and a TLS stand-in in front of the fake platform, for the proxy and private CA tests
  tinyproxy socat
  # the man pages' and the packages' checks (groff, man), the .deb's dependencies
  # (dpkg-shlibdeps) and its linter
  groff-base man-db dpkg-dev file lintian
)
want() { local w; for w in "$@"; do [[ " ${wanted[*]} " == *" $w "* ]] && return 0; done; return 1; }
wanted=("$@")
# clang compiles the instrumented suite in half g++'s time, and libFuzzer ships
# with its runtime; clang 14 cannot compile std::expected against libstdc++ 12.
if want dev fuzz; then
  packages+=(clang-16 libclang-rt-16-dev)
fi
# node runs the live-reload benchmark's peer (browser-sync, from npm).
if want bench; then
  packages+=(nodejs)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Debian's npm is a package of its own, while a nodejs from elsewhere (NodeSource's)
# carries npm inside and conflicts with it: ask for the package only when no npm runs.
if want bench; then
  command -v npm >/dev/null || missing+=(npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
