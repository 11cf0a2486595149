#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing.
set -euo pipefail

packages=(
    build-essential cmake make pkg-config ccache git
    juce-modules-source
    libasound2-dev libjack-jackd2-dev jackd2
    libflac-dev libvorbis-dev libogg-dev libcurl4-openssl-dev
    libmpg123-dev
    libpng-dev libjpeg-dev zlib1g-dev
    libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxext-dev libxcursor-dev libxcomposite-dev libxtst6 libxtst-dev
    libqrcodegencpp-dev libssl-dev
    libgtest-dev libgmock-dev
    xvfb xauth fonts-dejavu-core
    chromium zbar-tools
    curl wrk lame unzip
    clang libclang-rt-14-dev
    xdg-utils desktop-file-utils shared-mime-info libglib2.0-bin
)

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
