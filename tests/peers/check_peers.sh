#!/usr/bin/env bash
# Reads Levelmap's files for other tools back with the tools themselves.
#   check_peers.sh cnvkit|bcftools LEVELMAP_CLI FIXTURE.cnr
# Runs levelmap-cli on the committed bin table, then the peer's commands on
# what it wrote; any failure of theirs fails the test. Exits 77 (skipped)
# when the peer is not installed.
set -euo pipefail

peer=$1
cli=$2
fixture=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$fixture" "$work/sample.cnr"
cd "$work"
# cnvkit's plots need a writable matplotlib folder and no display.
export MPLCONFIGDIR="$work/mpl" MPLBACKEND=Agg HOME="$work"

"$cli" --quiet --cns --vcf --bed --gatk-seg --genes --seg --summary sample.cnr

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

case "$peer" in
cnvkit)
    command -v cnvkit >/dev/null || exit 77
    # The bins' depths and weights reach the segment table, and cnvkit's
    # call keeps them.
    head -1 sample.cns | grep -q "	log2	depth	probes	weight	" || fail ".cns has no depth column"
    cnvkit call sample.cns -o sample.call.cns
    awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
                 $col["depth"] > 100 && $col["weight"] != $col["probes"] { ok = 1 }
                 END { exit !ok }' sample.call.cns ||
        fail "cnvkit call lost the depths or weights"
    # Every segment is called; the gain on chr1 and the loss on chr2 too.
    [ "$(tail -n +2 sample.call.cns | wc -l)" -eq "$(tail -n +2 sample.cns | wc -l)" ] ||
        fail "cnvkit call lost segments"
    awk -F'\t' 'NR > 1 && $1 == "chr1" && $6 >= 3 { gain = 1 }
                NR > 1 && $1 == "chr2" && $6 <= 1 { loss = 1 }
                END { exit !(gain && loss) }' sample.call.cns ||
        fail "cnvkit call found neither the gain nor the loss"
    cnvkit scatter sample.cnr -s sample.cns -o scatter.png
    [ -s scatter.png ] || fail "scatter drew nothing"
    cnvkit diagram sample.cnr -s sample.cns -o diagram.pdf
    [ -s diagram.pdf ] || fail "diagram drew nothing"
    cnvkit genemetrics sample.cnr -s sample.cns -t 0.3 -m 3 -o genes.txt
    # The genes of the gain and the loss are found, by their names.
    grep -q "MYCL" genes.txt || fail "genemetrics did not find the gained gene"
    grep -q "ALK" genes.txt || fail "genemetrics did not find the lost gene"
    cnvkit export seg sample.cns -o exported.seg
    grep -q "^sample	chr1	" exported.seg || fail "export seg lost the chromosome names"
    cnvkit export vcf sample.cns -o exported.vcf
    grep -q "SVTYPE=DUP" exported.vcf || fail "export vcf has no gain"
    cnvkit export bed sample.cns -o exported.bed
    [ -s exported.bed ] || fail "export bed wrote nothing"
    ;;
bcftools)
    command -v bcftools >/dev/null || exit 77
    bcftools view sample.vcf >viewed.vcf
    records=$(bcftools view -H sample.vcf | wc -l)
    [ "$records" -ge 2 ] || fail "bcftools view reads $records records"
    bcftools query -f '%CHROM\t%POS\t%INFO/END\t%INFO/SVTYPE\t%INFO/LOG2\t%INFO/BINS[\t%GT:%CN]\n' \
        sample.vcf >query.txt
    grep -q "^chr1	.*	DUP	" query.txt || fail "no gain on chr1"
    grep -q "^chr2	.*	DEL	" query.txt || fail "no loss on chr2"
    # Sorted as bcftools sorts.
    bcftools sort -T "$work" sample.vcf 2>/dev/null | grep -v "^##bcftools" >sorted.vcf
    grep -v "^##bcftools" viewed.vcf | cmp -s - sorted.vcf || fail "records not sorted"
    # Compressed and indexed, a region is found.
    bcftools view -Oz -o sample.vcf.gz sample.vcf
    bcftools index sample.vcf.gz
    [ "$(bcftools view -H -r chr2 sample.vcf.gz | wc -l)" -ge 1 ] || fail "no record on chr2"
    ;;
*)
    echo "unknown peer $peer" >&2
    exit 2
    ;;
esac
echo "$peer read every file"
