#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as a user would
# meet it: its name, contents and Depends line, lintian, the AppStream and
# desktop-entry validators, and the unpacked levelmap-cli writing the same
# files as the build tree's one.
#
# Usage: package_test.sh BUILD_DIR SOURCE_DIR [LEVELMAP_PLOT]
#   LEVELMAP_PLOT: the built levelmap-plot, when there is one
set -euo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
plot=${3:-}
fail=0
problem() {
    echo "FAIL: $*" >&2
    fail=1
}

for tool in cpack dpkg-deb dpkg-shlibdeps lintian appstreamcli desktop-file-validate readelf file man; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool is not installed (scripts/setup.sh installs it)" >&2
        exit 1
    fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== building the package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 || {
    cat "$tmp/cpack.log" >&2
    echo "FAIL: cpack did not build the package" >&2
    exit 1
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb=$tmp/pkg/levelmap_${version}-1_${arch}.deb
if [ ! -f "$deb" ]; then
    ls "$tmp/pkg" >&2
    echo "FAIL: no package named $(basename "$deb")" >&2
    exit 1
fi
echo "built $(basename "$deb")"

echo "== contents"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/contents"
expected=(
    /usr/bin/levelmap /usr/bin/levelmap-cli
    /usr/share/applications/levelmap.desktop
    /usr/share/icons/hicolor/scalable/apps/levelmap.svg
    /usr/share/levelmap/help.html
    /usr/share/man/man1/levelmap.1.gz /usr/share/man/man1/levelmap-cli.1.gz
    /usr/share/man/man5/levelmap-formats.5.gz
    /usr/share/metainfo/org.levelmap.Levelmap.metainfo.xml
    /usr/share/doc/levelmap/copyright /usr/share/doc/levelmap/changelog.Debian.gz
    /usr/share/lintian/overrides/levelmap
)
for size in 16 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/levelmap.png")
done
if [ -n "$plot" ]; then
    expected+=(/usr/bin/levelmap-plot /usr/share/man/man1/levelmap-plot.1.gz)
else
    echo "levelmap-plot is not built: not expected in the package"
fi
for f in "${expected[@]}"; do
    grep -qxF "$f" "$tmp/contents" || problem "the package lacks $f"
done
# Nothing but the programs, their data and documentation, all below /usr.
grep -v '^/usr/' "$tmp/contents" && problem "files outside /usr"
grep -E '/(lib|include)/' "$tmp/contents" && problem "libraries or headers in the package"

root=$tmp/shlibs/debian/levelmap
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"
mapfile -t binaries < <(ls "$root/usr/bin")
for b in "${binaries[@]}"; do
    [ -f "$root/usr/share/man/man1/$b.1.gz" ] || problem "$b has no manual page"
done

for b in "${binaries[@]}"; do
    exe=$root/usr/bin/$b
    file -b "$exe" | grep -q ', stripped' || problem "$b is not stripped: $(file -b "$exe")"
    if readelf -d "$exe" | grep -E 'RPATH|RUNPATH'; then
        problem "$b carries a library search path"
    fi
done

echo "== Depends"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' >"$tmp/depends-names"
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6; do
    grep -qxF "$lib" "$tmp/depends-names" || problem "Depends does not name $lib"
done
# gzip input is decoded by ISA-L where the build found it, by zlib otherwise.
grep -qxE 'zlib1g|libisal2' "$tmp/depends-names" ||
    problem "Depends names neither zlib1g nor libisal2 (gzip input)"
# The line must be exactly what dpkg-shlibdeps computes from the binaries:
# nothing added or left out by hand.
touch "$tmp/shlibs/debian/control"
mkdir "$root/DEBIAN"
computed=$(cd "$tmp/shlibs" && dpkg-shlibdeps -O "${binaries[@]/#/debian/levelmap/usr/bin/}" |
    sed -n 's/^shlibs:Depends=//p')
[ "$depends" = "$computed" ] || problem "Depends differs from the computed '$computed'"

echo "== the unpacked levelmap-cli"
"$root/usr/bin/levelmap-cli" --version | grep -qxF "levelmap-cli $version" ||
    problem "the unpacked levelmap-cli does not report version $version"
mkdir "$tmp/out-package" "$tmp/out-build"
"$root/usr/bin/levelmap-cli" --quiet --output-dir "$tmp/out-package" "$source/examples/coriell.txt" ||
    problem "the unpacked levelmap-cli failed"
"$build/cli/levelmap-cli" --quiet --output-dir "$tmp/out-build" "$source/examples/coriell.txt" ||
    problem "the build tree's levelmap-cli failed"
(cd "$tmp/out-build" && ls) >"$tmp/files-build"
(cd "$tmp/out-package" && ls) >"$tmp/files-package"
diff "$tmp/files-build" "$tmp/files-package" || problem "the two runs wrote different files"
grep -qx coriell.intrvl.txt "$tmp/files-build" || problem "no coriell.intrvl.txt written"
while read -r f; do
    cmp "$tmp/out-build/$f" "$tmp/out-package/$f" || problem "$f differs"
done <"$tmp/files-build"

if [ -n "$plot" ]; then
    echo "== the unpacked levelmap-plot"
    mkdir "$tmp/pictures"
    "$root/usr/bin/levelmap-plot" --quiet --view heatmap --step "$tmp/out-package/coriell.step.txt" \
        --output-dir "$tmp/pictures" "$source/examples/coriell.txt" ||
        problem "the unpacked levelmap-plot failed"
    file -b "$tmp/pictures/coriell.heatmap.png" 2>&1 | grep -q '^PNG image' ||
        problem "the unpacked levelmap-plot drew no PNG heatmap"
fi

echo "== manual pages"
for page in "$root"/usr/share/man/man1/*.1.gz "$root"/usr/share/man/man5/*.5.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || problem "$(basename "$page"): $warnings"
done

echo "== validators"
appstreamcli validate --no-net "$root"/usr/share/metainfo/org.levelmap.Levelmap.metainfo.xml ||
    problem "appstreamcli validate failed"
desktop-file-validate "$root/usr/share/applications/levelmap.desktop" ||
    problem "desktop-file-validate failed"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' \
    "$root"/usr/share/metainfo/org.levelmap.Levelmap.metainfo.xml)
[ -f "$root/usr/share/applications/$launchable" ] ||
    problem "the metainfo launches '$launchable', which the package lacks"

echo "== lintian"
lintian --allow-root --fail-on error,warning "$deb" || problem "lintian reported errors or warnings"

# The Python module and the R package, packaged when they were built: their
# contents, Depends and lintian, and the unpacked module and package giving
# the build tree's levelmap-cli's levels.
steps=$tmp/out-build/coriell.step.txt
for name in python3-levelmap r-cran-levelmap; do
    bdeb=$tmp/pkg/${name}_${version}-1_${arch}.deb
    if [ ! -f "$bdeb" ]; then
        echo "$name is not built: not checked"
        continue
    fi
    echo "== $name"
    broot=$tmp/$name
    dpkg-deb -x "$bdeb" "$broot"
    dpkg-deb -c "$bdeb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/$name.contents"
    grep -qxF "/usr/share/doc/$name/copyright" "$tmp/$name.contents" || problem "$name lacks its copyright"
    grep -v '^/usr/' "$tmp/$name.contents" && problem "$name has files outside /usr"
    bdepends=$(dpkg-deb -f "$bdeb" Depends)
    echo "Depends: $bdepends"
    lintian --allow-root --fail-on error,warning "$bdeb" || problem "lintian reported errors or warnings on $name"
    case $name in
    python3-levelmap)
        for dep in python3-numpy python3-pandas libstdc++6; do
            grep -q "$dep" <<<"$bdepends" || problem "$name: Depends does not name $dep"
        done
        module=$(find "$broot/usr/lib/python3/dist-packages/levelmap" -name '_core*.so')
        [ -n "$module" ] || problem "$name lacks the module"
        file -b "$module" | grep -q ', stripped' || problem "$name: the module is not stripped"
        PYTHONPATH=$broot/usr/lib/python3/dist-packages /usr/bin/python3 -W ignore -c '
import sys, levelmap
r = levelmap.run(sys.argv[1], output_dir=sys.argv[2], levels=True)
rows = ["\t".join("%f" % v for v in row) for row in r.levels]
lines = open(sys.argv[3]).read().splitlines()[1:]
sys.exit(0 if rows == ["\t".join(l.split("\t")[4:6]) for l in lines] else 1)
' "$source/examples/coriell.txt" "$tmp" "$steps" || problem "the unpacked Python module differs from levelmap-cli"
        ;;
    r-cran-levelmap)
        for dep in r-base-core r-cran-rcpp; do
            grep -q "$dep" <<<"$bdepends" || problem "$name: Depends does not name $dep"
        done
        file -b "$broot/usr/lib/R/site-library/levelmap/libs/levelmap.so" | grep -q ', stripped' ||
            problem "$name: the shared object is not stripped"
        R_LIBS=$broot/usr/lib/R/site-library Rscript -e '
a <- commandArgs(TRUE)
library(levelmap)
d <- read.delim(a[1])
fit <- suppressWarnings(levelmapSegment(as.matrix(d[5:6]), chrom = d$Chr, maploc = d$Pos))
s <- read.delim(a[2], colClasses = "character", comment.char = "")
quit(status = if (identical(sprintf("%f", levelmapLevels(fit)[, 2]), s[[6]])) 0 else 1)
' "$source/examples/coriell.txt" "$steps" || problem "the unpacked R package differs from levelmap-cli"
        ;;
    esac
done

if [ "$fail" -ne 0 ]; then
    echo "package test FAILED" >&2
    exit 1
fi
echo "package test passed"
