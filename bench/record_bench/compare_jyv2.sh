#!/usr/bin/env bash
# Side by side on the same frames: jyv2_bench's encode rate (the codec alone,
# as the recorder drives it) and record_bench's rate through the whole
# recorder, flat out, flat out with sound, and paced at the recording's rate.
# The flat-out runs take turns, ROUNDS times, so that a busy machine slows
# them alike. Each line is a program's own JSON plus its peak resident
# memory; the last line gives the medians' ratios: the recorder's rate as a
# share of the codec's, and the rate with sound as a share of the rate
# without.
#
#   bench/record_bench/compare_jyv2.sh [BUILD_DIR] [CLIP] [LEVEL] [ROUNDS]
#
# Defaults: build, the corpus's desk1080-b.mkv, level 2, 5 rounds. The
# decoded frames (raw RGBA) and the recordings go to a scratch directory
# under $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/compare_common.sh
build="${1:-build}"
clip="${2:-$(corpus_file desk1080-b.mkv)}"
level="${3:-2}"
rounds="${4:-5}"
codec="$build/bench/jyv2_bench/jyv2_bench"
recorder="$build/bench/record_bench/record_bench"
require "$codec" "$recorder"

work="$(scratch_dir record-compare)"
trap 'rm -rf "$work"' EXIT
size="$(clip_size "$clip")"
width="${size%x*}"
height="${size#*x}"
frames="$work/frames.rgba"
ffmpeg -v error -i "$clip" -f rawvideo -pix_fmt rgba "$frames"

# run NAME PROGRAM ARGS...: the program's JSON line with "name" and
# "peak_rss_mb" (the whole process, frames included) added, and for
# record_bench "recorder_peak_mb" (what the recorder needs beyond the page's
# frames) and "feeder" (where the feeding thread's time went).
run() {
  local name="$1"
  shift
  local line own feeder
  line="$(/usr/bin/time -f '%M' -o "$work/rss" "$@" 2> "$work/err")"
  own="$(sed -n "s/.*beyond the page's pictures: \([0-9]*\) MB.*/\1/p" "$work/err")"
  feeder="$(sed -n 's/^record_bench: feeding thread: \(.*\); the recorder.*/\1/p' "$work/err")"
  printf '{"name": "%s", "peak_rss_mb": %d, %s%s\n' "$name" $(($(cat "$work/rss") / 1024)) \
    "${own:+\"recorder_peak_mb\": $own, \"feeder\": \"$feeder\", }" "${line#\{}"
}

common=(--width "$width" --height "$height")
codec_rates=() flat_rates=() audio_rates=()
for ((round = 0; round < rounds; ++round)); do
  line="$(run jyv2_bench "$codec" "${common[@]}" --level "$level" "$frames")"
  echo "$line"
  codec_rates+=("$(number "$line" encode_fps)")
  line="$(run record_bench "$recorder" "${common[@]}" --fps 30 --level "$level" "$frames" "$work/flat.avi")"
  echo "$line"
  flat_rates+=("$(number "$line" fps)")
  line="$(run record_bench_audio "$recorder" "${common[@]}" --fps 30 --level "$level" --audio "$frames" "$work/audio.avi")"
  echo "$line"
  audio_rates+=("$(number "$line" fps)")
done
run record_bench_pace30 "$recorder" "${common[@]}" --fps 30 --level "$level" --pace 30 "$frames" "$work/paced.avi"

awk -v codec="$(median "${codec_rates[@]}")" -v flat="$(median "${flat_rates[@]}")" \
    -v audio="$(median "${audio_rates[@]}")" \
    'BEGIN { printf "{\"codec_fps\": %.1f, \"recorder_fps\": %.1f, \"recorder_audio_fps\": %.1f, \"recorder_to_codec\": %.3f, \"audio_to_silent\": %.3f}\n", codec, flat, audio, flat / codec, audio / flat }'
