#!/usr/bin/env bash
# Side by side: a recording whose session never ended (the player walks its
# chunks to load it) and the same recording finished (the player reads its
# index). play_bench's load time (--load-only) and seek p95 on a 1080p
# recording of the clip's coded frames REPEAT times over with 44.1 kHz stereo
# sound, the two files in turns, ROUNDS times; then the load time of a
# 10-minute 720p recording made the same way (18000 pictures). The last line
# gives the medians and the ratios unfinished / finished.
#
#   bench/play_bench/compare_unfinished.sh [BUILD_DIR] [CLIP_1080] [CLIP_720] [ROUNDS] [REPEAT]
#
# Defaults: build, the corpus's desk1080-b.mkv and web720-b.mkv, 5 rounds,
# 4 repeats. The frames and recordings go to a scratch directory under $TMPDIR
# (about 2 GB for the 10-minute pair).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/compare_common.sh
build="${1:-build}"
clip1080="${2:-$(corpus_file desk1080-b.mkv)}"
clip720="${3:-$(corpus_file web720-b.mkv)}"
rounds="${4:-5}"
repeat="${5:-4}"
player="$build/bench/play_bench/play_bench"
maker="$build/bench/play_bench/make_recording"
require "$player" "$maker"

work="$(scratch_dir play-unfinished)"
trap 'rm -rf "$work"' EXIT

# record CLIP NAME REPEAT: the clip's frames as NAME-finished.avi and
# NAME-unfinished.avi, REPEAT times over, with 44.1 kHz sound.
record() {
  local size width height
  size="$(clip_size "$1")"
  width="${size%x*}"
  height="${size#*x}"
  ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgba "$work/$2.rgba"
  for kind in finished unfinished; do
    flag=""
    [ "$kind" = unfinished ] && flag="--unfinished"
    "$maker" --width "$width" --height "$height" --fps 30 --sound 44100 --repeat "$3" $flag \
      "$work/$2.rgba" "$work/$2-$kind.avi" > /dev/null
  done
  rm "$work/$2.rgba"
}

record "$clip1080" hd "$repeat"
declare -A load seek
for ((round = 0; round < rounds; ++round)); do
  for kind in finished unfinished; do
    line="$("$player" "$work/hd-$kind.avi" --load-only)"
    echo "{\"name\": \"load_$kind\", ${line#\{}"
    load[$kind]+=" $(number "$line" load_ms)"
    line="$("$player" "$work/hd-$kind.avi" --seeks 50)"
    echo "{\"name\": \"play_$kind\", ${line#\{}"
    seek[$kind]+=" $(number "$line" seek_ms_p95)"
  done
done
rm "$work"/hd-*.avi

record "$clip720" long $((18000 / $(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=nb_read_frames -of csv=p=0 "$clip720")))
declare -A long
for ((round = 0; round < rounds; ++round)); do
  for kind in finished unfinished; do
    line="$("$player" "$work/long-$kind.avi" --load-only)"
    echo "{\"name\": \"load_10min_$kind\", ${line#\{}"
    long[$kind]+=" $(number "$line" load_ms)"
  done
done

# shellcheck disable=SC2086
awk -v lf="$(median ${load[finished]})" -v lu="$(median ${load[unfinished]})" \
    -v sf="$(median ${seek[finished]})" -v su="$(median ${seek[unfinished]})" \
    -v tf="$(median ${long[finished]})" -v tu="$(median ${long[unfinished]})" \
    'BEGIN { printf "{\"load_ms_finished\": %.2f, \"load_ms_unfinished\": %.2f, \"load_ratio\": %.1f, \"seek_ms_p95_finished\": %.2f, \"seek_ms_p95_unfinished\": %.2f, \"load_ms_10min_720p_finished\": %.2f, \"load_ms_10min_720p_unfinished\": %.2f, \"load_ratio_10min_720p\": %.1f}\n", lf, lu, lu / lf, sf, su, tf, tu, tu / tf }'
