#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each of them.
#   lorvex/fuzz/run.sh [SECONDS]     (default 60 for each target)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$root/build/lorvex-fuzz"
seconds="${1:-60}"
mkdir -p "$out/corpus" "$out/scenarios"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I "$root/lorvex/wire" -I "$root/lorvex/serial" -I "$root/lorvex/commands" -I "$root/modem")
clang++ "${flags[@]}" "$here/frame_fuzz.cpp" "$root/lorvex/wire/codec.cpp" -o "$out/frame_fuzz"
clang++ "${flags[@]}" "$here/scenario_fuzz.cpp" "$root/lorvex/commands/scenario.cpp" "$root/lorvex/commands/commands.cpp" \
  "$root/lorvex/serial/dial_number.cpp" "$root/lorvex/wire/codec.cpp" "$root/lorvex/wire/codes.cpp" \
  "$root/lorvex/wire/words.cpp" -o "$out/scenario_fuzz"
cp "$root"/lorvex/scenarios/*.scn "$out/scenarios/"
# Seeds: a Hello, an Enum, a Status (type, length, payload; little-endian).
printf '\x01\x00\x00\x00\x10\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' > "$out/corpus/hello"
printf '\x0a\x00\x00\x00\x00\x00\x00\x00' > "$out/corpus/enum"
printf '\x2a\x00\x00\x00\x00\x00\x00\x00\x13\x00\x00\x00\x04\x00\x00\x00\x01\x00\x00\x00' > "$out/corpus/status-result"
"$out/frame_fuzz" -max_total_time="$seconds" -print_final_stats=1 "$out/corpus"
"$out/scenario_fuzz" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 "$out/scenarios"
