#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench), runs every bench_* executable
# once and prints one table of figures against their goals; the same table is
# written to docs/benchmarks.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
out="$build/bench-results"
export QT_QPA_PLATFORM=offscreen

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNSCOPE_BUILD_TESTS=OFF \
    -DTARNSCOPE_BUILD_BENCHMARKS=ON >/dev/null
mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(bench_[a-z_]*\).*/\1/p')
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}" tarnscope tarnscope-cli

rm -rf "$out"
mkdir -p "$out"
for target in "${targets[@]}"; do
    exe="$(find "$build/bench" -type f -name "$target" -perm -u+x | head -n 1)"
    echo "== $target" >&2
    "$exe" --benchmark_format=json --benchmark_out="$out/$target.json" --benchmark_out_format=json >/dev/null
done

# Start-up with the built-in virtual frame attached: the window connects the
# frame (about half a second of protocol pauses) before it first shows.
echo "== start-up" >&2
startup_ms="$(TARNSCOPE_STARTUP_PROBE=1 HOME="$out" "$build/src/app/tarnscope" --virtual default 2>/dev/null \
    | sed -n 's/^startup-ms //p')"
export STARTUP_MS="${startup_ms:-}"

# Saved reports: inspect --summary against unzip -p over the same 1,000 archives.
echo "== inspect" >&2
inspect_figures="$("$root/scripts/bench-inspect.sh" "$build" 2>/dev/null || true)"
export INSPECT_PER_S="$(sed -n 's/^inspect-archives-per-s //p' <<<"$inspect_figures")"
export UNZIP_PER_S="$(sed -n 's/^unzip-archives-per-s //p' <<<"$inspect_figures")"
export INSPECT_RATIO="$(sed -n 's/^inspect-unzip-ratio //p' <<<"$inspect_figures")"

python3 - "$out" "$root/docs/benchmarks.md" <<'PY'
import datetime, glob, json, os, sys

out_dir, doc = sys.argv[1], sys.argv[2]
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
# (benchmark, figure, field, comparison, goal, unit); a goal of None: no goal, reported only.
GOALS = [
    ("BM_PipelineThroughput", "Pipeline throughput", "reports_per_s", ">=", 100000, "reports/s"),
    ("BM_PipelineThroughput", "Pipeline packets lost", "lost", "==", 0, "packets"),
    ("BM_PipelineCpuAtFrameRate/3000/0", "CPU per 1,000 reports at 1,000 reports/s", "cpu_ms_per_1000", None, None, "ms"),
    ("BM_PipelineCpuAtFrameRate/3000/1", "Same, with the trace recorded", "cpu_ms_per_1000", None, None, "ms"),
    ("BM_HidrawPath", "Bare read() loop on a FIFO node", "bare_reports_per_s", None, None, "reports/s"),
    ("BM_HidrawPath", "Hidraw path (backend, worker, consumer, light map)", "path_reports_per_s", None, None,
     "reports/s"),
    ("BM_HidrawPath", "Hidraw path throughput / bare read()", "throughput_ratio", ">=", 0.5, "x"),
    ("BM_HidrawPath", "CPU per report, bare read()", "bare_cpu_us", None, None, "us"),
    ("BM_HidrawPath", "CPU per report, hidraw path", "path_cpu_us", None, None, "us"),
    ("BM_HidrawPath", "CPU per report, hidraw path / bare read()", "cpu_ratio", "<=", 3, "x"),
    ("BM_HidrawPath", "Hidraw path with the light view open", "view_reports_per_s", None, None, "reports/s"),
    ("BM_HidrawPath", "Throughput, light view open / closed", "view_ratio", ">=", 0.9, "x"),
    ("BM_HidrawPath", "Hidraw path packets lost", "lost", "==", 0, "packets"),
    ("BM_PipelineTraceCost", "Pipeline throughput without the trace", "plain_reports_per_s", None, None, "reports/s"),
    ("BM_PipelineTraceCost", "Pipeline throughput with the trace", "traced_reports_per_s", None, None, "reports/s"),
    ("BM_PipelineTraceCost", "Throughput with / without the trace", "traced_ratio", None, None, "x"),
    ("BM_TraceReportOnReadingThread", "Tracing one report: reading thread CPU", "cpu_time", None, None, "ns"),
    ("BM_CountDevices32", "Counting with 32 interfaces", "real_time", "<=", 5, "ms"),
    ("BM_AnalyseBadLights", "Analysis", "real_time", "<=", 20, "ms"),
    ("BM_LayoutRenderSavePng", "Render + PNG", "real_time", "<=", 30, "ms"),
    ("BM_SaveResults", "Save", "real_time", "<=", 100, "ms"),
]

runs, context = {}, {}
for path in sorted(glob.glob(os.path.join(out_dir, "*.json"))):
    with open(path) as f:
        data = json.load(f)
    context = data.get("context", context)
    for bench in data["benchmarks"]:
        # By full name (with arguments) and by function name, the first run of it.
        name = bench["name"].split("/iterations")[0]
        runs[name] = bench
        runs.setdefault(name.split("/")[0], bench)

def figure(bench, field):
    if field == "real_time":
        return bench["real_time"] * TO_MS[bench.get("time_unit", "ns")]
    if field == "cpu_time":
        return bench["cpu_time"] * TO_MS[bench.get("time_unit", "ns")] * 1e6
    return bench.get(field)

rows, named = [], set()
for name, label, field, op, goal, unit in GOALS:
    named.update((name, name.split("/")[0]))
    bench = runs.get(name)
    goal_text = f"{op} {goal:,} {unit}" if op else "-"
    if bench is None:
        rows.append((label, "not run", goal_text, "-"))
        continue
    if bench.get("error_occurred"):
        rows.append((label, "error: " + bench.get("error_message", ""), goal_text, "FAIL"))
        continue
    value = figure(bench, field)
    met = {">=": value >= goal, "<=": value <= goal, "==": value == goal}[op] if op else None
    shown = f"{value:,.0f}" if value >= 1000 else f"{value:.3g}"
    rows.append((label, f"{shown} {unit}", goal_text, "-" if met is None else ("ok" if met else "MISSED")))
for name, bench in sorted(runs.items()):
    if name not in named and "/" not in name:
        rows.append((name, f"{figure(bench, 'real_time'):.3g} ms", "-", "-"))
startup = os.environ.get("STARTUP_MS", "")
rows.append(("Start-up to window shown (frame attached)", f"{float(startup):.0f} ms" if startup else "not measured",
             "-", "-"))
inspect_rate, unzip_rate, ratio = (os.environ.get(k, "") for k in ("INSPECT_PER_S", "UNZIP_PER_S", "INSPECT_RATIO"))
rows.append(("inspect --summary, 1,000 typical archives", f"{inspect_rate} archives/s" if inspect_rate else "not run",
             "-", "-"))
rows.append(("unzip -p of the same archives, same run", f"{unzip_rate} archives/s" if unzip_rate else "not run",
             "-", "-"))
rows.append(("inspect time / unzip -p time", ratio or "not run", "<= 2",
             ("ok" if float(ratio) <= 2 else "MISSED") if ratio else "-"))

header = ("Figure", "Measured", "Goal", "Result")
widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
def line(cells):
    return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
table = [line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"] + [line(r) for r in rows]
print("\n".join(table))

load = context.get("load_avg", [])
with open(doc, "w") as f:
    f.write("# Benchmarks\n\n")
    f.write("Written by `scripts/bench.sh`: a Release build, every `bench_*` executable run once, "
            "all figures from the same run.\n\n")
    f.write("The inspect rows come from `scripts/bench-inspect.sh`: one archive saved by a nine-second "
            "diagnosis of the built-in virtual frame at its default pace, copied 1,000 times; "
            "`tarnscope-cli inspect --summary` over them and `unzip -p` of each to /dev/null, three rounds "
            "each, alternating, medians.\n\n")
    f.write(f"Run {datetime.datetime.now():%Y-%m-%d %H:%M} on {context.get('num_cpus', '?')} CPUs "
            f"at {context.get('mhz_per_cpu', '?')} MHz, load average "
            f"{', '.join(f'{x:.2f}' for x in load) if load else '?'}.\n\n")
    f.write("\n".join(table) + "\n")
    f.write("\nThe hidraw path figures come from one run of `bench_hidraw`: another process writes data packets "
            "as fast as they are taken into a FIFO that stands as a hidraw node in a fake sysfs tree; the same "
            "number of reports is read, in turn, by a bare blocking `read()` loop and by the hidraw backend, the "
            "link's worker and consumer and the light map (collecting, packet log included), with the live light "
            "view closed and open. Each figure is the median of five interleaved rounds of 200,000 reports; CPU "
            "is that of the reading process only.\n")
PY
