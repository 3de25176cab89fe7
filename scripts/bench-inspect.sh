#!/usr/bin/env bash
# Side by side in one run: `tarnscope-cli inspect --summary` over 1,000 saved
# archives of a typical size, and `unzip -p` extracting the same archives to
# /dev/null (one unzip per archive, as it takes one archive at a time).
#   scripts/bench-inspect.sh [BUILD_DIR] [ARCHIVES]
# The archive is saved by one automatic diagnosis of the built-in virtual
# frame at its default pace (nine seconds), then copied. Each side runs three
# times, alternating; the medians are printed as
#   inspect-archives-per-s N / unzip-archives-per-s N / inspect-unzip-ratio R
# where R is inspect's time over unzip's (the goal is at most 2).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${BENCH_BUILD_DIR:-$root/build-bench}}"
count="${2:-1000}"
cli="$build/src/cli/tarnscope-cli"
[[ -x "$cli" ]] || { echo "bench-inspect: build $cli first" >&2; exit 2; }
command -v unzip >/dev/null || { echo "bench-inspect: unzip is not installed" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$work/reports"

"$cli" diagnose --virtual --save "$work/typical.rep" >/dev/null 2>&1 || [[ -f "$work/typical.rep" ]]
for ((i = 0; i < count; i++)); do
    cp "$work/typical.rep" "$(printf '%s/reports/report-%04d.rep' "$work" "$i")"
done
echo "archive-bytes $(stat -c %s "$work/typical.rep")" >&2

run_inspect() {
    "$cli" inspect --summary "$work/reports" --csv /dev/null >/dev/null 2>&1 || true
}
run_unzip() {
    for file in "$work"/reports/*.rep; do
        unzip -p "$file" >/dev/null
    done
}
# Warm the page cache so neither side pays for the first read.
run_unzip
inspect_times=()
unzip_times=()
for round in 1 2 3; do
    start=$EPOCHREALTIME; run_inspect; inspect_times+=("$start:$EPOCHREALTIME")
    start=$EPOCHREALTIME; run_unzip; unzip_times+=("$start:$EPOCHREALTIME")
done

python3 - "$count" "${inspect_times[*]}" "${unzip_times[*]}" <<'PY'
import statistics, sys
count = int(sys.argv[1])
def median(spans):
    return statistics.median(float(end) - float(start) for start, end in (s.split(":") for s in spans.split()))
inspect = median(sys.argv[2])
unzip = median(sys.argv[3])
print(f"inspect-archives-per-s {count / inspect:.0f}")
print(f"unzip-archives-per-s {count / unzip:.0f}")
print(f"inspect-unzip-ratio {inspect / unzip:.2f}")
PY
