#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when any is missing.

ORVEL_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
    libxtst-dev
    libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    ableton-link-dev libmp3lame-dev libmpg123-dev libsoxr-dev libsoundtouch-dev lv2-dev
    fonts-inter fonts-material-design-icons-iconfont fonts-dejavu-core
    libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev xvfb xauth python3-numpy python3-mido openssl
    mda-lv2 lsp-plugins-lv2 x42-plugins lilv-utils jackd2 lld
    sox ffmpeg liblo-tools openbox
)

orvel_install_deps()
{
    local missing=()
    local pkg
    for pkg in "${ORVEL_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures a build folder with the cache set up so that a fresh clone elsewhere on the same
# machine reuses earlier compiler output.
orvel_configure()
{
    local root="$1" build="$2"
    shift 2
    export CCACHE_BASEDIR="$root"
    export CCACHE_NOHASHDIR=1
    export CCACHE_INODECACHE=true
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-include_file_mtime,include_file_ctime,time_macros,pch_defines}"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

# Parallel jobs for builds and test runs: ORVEL_JOBS when set (a machine shared with other
# builds), otherwise one per core.
orvel_jobs()
{
    if [ -n "${ORVEL_JOBS:-}" ]; then
        echo "$ORVEL_JOBS"
    else
        nproc 2>/dev/null || echo 2
    fi
}
