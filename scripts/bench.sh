#!/usr/bin/env bash
# Builds and runs every benchmark under bench/ (on demand; not part of the test run), then
# prints a summary table of each figure against its target. Arguments go to the Google
# Benchmark executables only; the road benchmarks always run their full counts. Exits 0 when
# every target holds, 1 when one is missed or a benchmark fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
cmake -S . -B build-bench -G Ninja -DZOL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
cmake --build build-bench -j "$(nproc)" || exit 1

summaries=$(mktemp)
trap 'rm -f "$summaries"' EXIT
failed=()
for b in build-bench/bench/bench_*; do
  # Only the executables: CMake leaves folders (bench_*_autogen) beside them.
  [ -f "$b" ] && [ -x "$b" ] || continue
  name=$(basename "$b")
  case "$name" in
    bench_card_road|bench_qr_road|bench_report_flood|bench_report_kill|bench_endurance|bench_startup|bench_flood) args=() ;;
    *) args=("$@") ;;
  esac
  echo "== $name"
  if ! QT_QPA_PLATFORM=offscreen "$b" ${args[@]+"${args[@]}"} | tee >(grep '^SUMMARY|' >>"$summaries"); then
    failed+=("$name")
  fi
done
sleep 1  # the tee's process substitutions finish writing

echo
echo "== Summary ($(nproc) cores, load averages $(cut -d' ' -f1-3 /proc/loadavg))"
{
  echo "figure|value|floor / baseline|ratio|target|verdict"
  sed 's/^SUMMARY|//' "$summaries"
} | column -t -s '|'
status=0
if [ ${#failed[@]} -gt 0 ]; then
  echo "benchmarks that failed: ${failed[*]}"
  status=1
fi
missed=$(grep -c '|MISSED$' "$summaries")
if [ "$missed" -gt 0 ]; then
  echo "targets missed: $missed"
  status=1
fi
exit $status
