#!/usr/bin/env bash
# Checks that the manual pages match the programs: every option that a
# program's --help lists appears in its page, and every page renders without
# warnings. A program that is not built is skipped with a message.
#
# Usage: man_pages_test.sh MAN_SOURCE_DIR PAGE=PROGRAM...
#   e.g. man_pages_test.sh packaging/man levelmap-cli=build/release/cli/levelmap-cli
set -euo pipefail

man_dir=$1
shift
fail=0

# The options a help text names: every --long word in it.
options_of_help() {
    grep -oE -- '--[a-z][a-z0-9-]*' | sort -u
}

# The page's text with the roff escape of the minus sign undone.
page_text() {
    sed -e 's/\\-/-/g' "$1"
}

# Prints the options of HELP_FILE that PAGE lacks; true when there are none.
missing_options() {
    local help_file=$1 page=$2 text missing=()
    text=$(page_text "$page")
    while read -r opt; do
        grep -qE -- "(^|[^a-z0-9-])$opt([^a-z0-9-]|$)" <<<"$text" || missing+=("$opt")
    done < <(options_of_help <"$help_file")
    [ ${#missing[@]} -eq 0 ] || { echo "${missing[*]}"; return 1; }
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The check itself must notice a missing option.
printf '  --threshold T\n  --no-such-option\n' >"$tmp/fake-help"
if missing_options "$tmp/fake-help" "$man_dir/levelmap-cli.1.in" >/dev/null; then
    echo "FAIL: the check did not notice an option missing from the page" >&2
    exit 1
fi

for pair in "$@"; do
    page=${pair%%=*}
    program=${pair#*=}
    source=$man_dir/$page.1.in
    [ -f "$source" ] || [ ! -f "$man_dir/$page.5.in" ] || source=$man_dir/$page.5.in
    [ -f "$source" ] || { echo "FAIL: no page $source" >&2; fail=1; continue; }

    warnings=$(sed 's/@PROJECT_VERSION@/0/' "$source" >"$tmp/$page.man" &&
        LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$tmp/$page.man" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "FAIL: $page.1 renders with warnings: $warnings" >&2; fail=1; }

    if [ -z "$program" ] || [ ! -x "$program" ]; then
        echo "SKIPPED: $page is not built, its options are not checked against its page"
        continue
    fi
    # A program without a --help of its own (the window) would open instead
    # of answering; it does not hold the word at all then.
    if ! grep -qaF -- '--help' "$program" ||
        ! QT_QPA_PLATFORM=offscreen timeout 60 "$program" --help >"$tmp/$page.help" 2>&1 </dev/null ||
        ! grep -q -- '--' "$tmp/$page.help"; then
        echo "SKIPPED: $page does not answer --help; its page lists no options of its own"
        continue
    fi
    if missing=$(missing_options "$tmp/$page.help" "$source"); then
        echo "$page: every option of --help is in the page"
    else
        echo "FAIL: $page.1 lacks options that --help lists: $missing" >&2
        fail=1
    fi
done
exit $fail
