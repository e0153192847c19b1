#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Levelmap needs,
# when they are missing: with apt-get as root, with sudo otherwise.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config zlib1g-dev libisal-dev
    qt6-base-dev qt6-svg-dev libgl-dev libxkbcommon-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth fonts-dejavu-core xdg-utils locales
    dpkg-dev file lintian appstream desktop-file-utils man-db snakemake multiqc
    slurmctld slurmd slurm-client munge
    pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest python3-matplotlib
    r-base-dev r-cran-rcpp r-bioc-dnacopy
    cnvkit bcftools
)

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
