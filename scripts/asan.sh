#!/usr/bin/env bash
# The whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer in
# build-asan, leak checking on for every test, Qt ones included. Built at -O1
# with line tables only: enough for readable reports, and a shorter build for
# CI to wait for. Run by test.sh and sanitize.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
asan="$root/build-asan"

cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DTARNSCOPE_SANITIZE=address -DTARNSCOPE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$asan" --parallel "$jobs"
QT_QPA_PLATFORM=offscreen \
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$asan" --output-on-failure --timeout 600 -j "$jobs"
