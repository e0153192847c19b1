#!/usr/bin/env bash
# Installs the Debian 12 packages that Levelmap needs, when they are missing:
# with apt-get as root, with sudo otherwise.
#
# Usage: scripts/setup.sh [window|tests]
#   window  what building and starting the window needs (scripts/run.sh)
#   tests   (the default) all that the whole build and every test need: the
#           test frameworks, the sanitizer and fuzzing compilers, the
#           packaging tools, Snakemake and Slurm, the Python and R bindings
#           and the other tools whose files are checked (scripts/test.sh, CI)
set -euo pipefail

what=${1:-tests}

# The compiler, CMake and the libraries of the core and the window.
window_packages=(
    g++ cmake ninja-build pkg-config zlib1g-dev libisal-dev
    qt6-base-dev qt6-svg-dev libgl-dev libxkbcommon-dev fonts-dejavu-core xdg-utils
)

test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth locales
    dpkg-dev file lintian appstream desktop-file-utils man-db snakemake multiqc
    slurmctld slurmd slurm-client munge
    pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest python3-matplotlib
    r-base-dev r-cran-rcpp r-bioc-dnacopy
    cnvkit bcftools
)

case $what in
window) packages=("${window_packages[@]}") ;;
tests) packages=("${window_packages[@]}" "${test_packages[@]}") ;;
*)
    echo "usage: scripts/setup.sh [window|tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    runner=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    runner=(sudo -n)
elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
    runner=(sudo)
else
    echo "Cannot install packages: not root and sudo is not available." >&2
    echo "Please install these Debian packages, then run this again:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${runner[@]}" apt-get update -qq
"${runner[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
