#!/usr/bin/env bash
# A manual check that IGV shows Levelmap's SEG file where it belongs: runs
# levelmap-cli with --seg on the example table, then Debian's IGV (package
# igv, not installed by scripts/setup.sh) in batch mode under Xvfb on a genome
# of chr1 ... chr22, chrX, chrY written here, and saves two pictures: the
# whole genome and chromosome X. On chromosome X, Coriell.05296 must show a
# gain (red) from about 4 to 149 along the whole chromosome.
#
# The example table gives positions in kilobases, so the genome's chromosome
# sizes are written in kilobases too (the human sizes of hg19 / 1000): IGV's
# ruler then reads "kb" where the table means Mb.
#
# Usage: scripts/igv-check.sh [OUTPUT_DIR]
#   OUTPUT_DIR: where the files and pictures go (default: a new temporary
#   folder). LEVELMAP_CLI names the levelmap-cli to use (default: the Release
#   build's).
# Needs: igv, xvfb-run (apt install igv xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

cli=${LEVELMAP_CLI:-build/release/cli/levelmap-cli}
for tool in igv xvfb-run "$cli"; do
    if ! command -v "$tool" >/dev/null; then
        echo "igv-check: $tool not found (apt install igv xvfb; build with scripts/run.sh)" >&2
        exit 1
    fi
done
out=${1:-$(mktemp -d)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

"$cli" --quiet --seg --output-dir "$out" examples/coriell.txt

# chr1 ... chr22, chrX, chrY with the sizes of hg19, in kilobases.
sizes=(249251 243200 198023 191155 180916 171116 159139 146365 141214 135535 135007 133852
    115170 107350 102532 90355 81196 78078 59129 63026 48130 51305 155271 59374)
names=()
for i in $(seq 1 22); do names+=("chr$i"); done
names+=(chrX chrY)
: >"$out/levelmap.chrom.sizes"
for i in "${!names[@]}"; do
    printf '%s\t%s\n' "${names[$i]}" "${sizes[$i]}" >>"$out/levelmap.chrom.sizes"
done

cat >"$out/igv-batch.txt" <<EOF
new
genome $out/levelmap.chrom.sizes
load $out/coriell.seg
snapshotDirectory $out
goto All
snapshot igv-genome.png
goto chrX
snapshot igv-chrX.png
exit
EOF

# IGV keeps its settings under the user's home; a home of its own here leaves
# the user's untouched. Its default genome is this one: otherwise IGV first
# loads its default genome from the network, and fails without one. (Without
# network it still reports that it cannot fetch its genome list, which does
# not matter here.)
mkdir -p "$out/home/igv"
printf 'DEFAULT_GENOME_KEY=%s\n' "$out/levelmap.chrom.sizes" >"$out/home/igv/prefs.properties"
JAVA_TOOL_OPTIONS="-Duser.home=$out/home" timeout 600 \
    xvfb-run -a -s "-screen 0 1400x900x24" igv -b "$out/igv-batch.txt" >"$out/igv.log" 2>&1 || {
    tail -20 "$out/igv.log" >&2
    echo "igv-check: IGV failed; its log is $out/igv.log" >&2
    exit 1
}
for picture in igv-genome.png igv-chrX.png; do
    [ -s "$out/$picture" ] || {
        echo "igv-check: IGV wrote no $picture; its log is $out/igv.log" >&2
        exit 1
    }
done
echo "Wrote $out/igv-genome.png and $out/igv-chrX.png: look for the gain of Coriell.05296 on X."
