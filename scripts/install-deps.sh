#!/usr/bin/env bash
# Installs the Debian packages that are missing.
#   install-deps.sh        what building and running the program needs (make run)
#   install-deps.sh test   that and what the tests and benchmarks need (make test)
set -euo pipefail

# Building the program, and what it calls while it runs: fonts for its texts, and the
# desktop tools that register its file types.
run_packages=(
    build-essential cmake make pkg-config ccache git
    juce-modules-source
    libasound2-dev libjack-jackd2-dev
    libflac-dev libvorbis-dev libogg-dev libcurl4-openssl-dev
    libmpg123-dev
    libpng-dev libjpeg-dev zlib1g-dev
    libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxext-dev libxcursor-dev libxcomposite-dev
    libqrcodegencpp-dev libssl-dev
    fonts-dejavu-core
    xdg-utils desktop-file-utils shared-mime-info libglib2.0-bin
)

# The tests, the benchmarks and the fuzzers: the test framework, an X server and key
# input for the window tests, a JACK server for the real-time runs, a browser for the
# phone page, the tools that make and read their fixtures, and clang for the fuzzers.
test_packages=(
    libgtest-dev libgmock-dev
    xvfb xauth libxtst6 libxtst-dev
    jackd2
    chromium zbar-tools
    curl wrk lame unzip
    clang libclang-rt-14-dev
)

packages=("${run_packages[@]}")
case "${1:-run}" in
    run) ;;
    test) packages+=("${test_packages[@]}") ;;
    *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable real-time priority; the preset answer keeps it quiet.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections 2>/dev/null || true
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
