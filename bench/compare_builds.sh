#!/usr/bin/env bash
# Side by side: the recorder, the player and the GIF export of two builds
# (say, before and after a change) on the same clip, in turns, ROUNDS times:
# record_bench's frames per second (the clip's frames with sound),
# play_bench's decode rate and seek p95 on one recording of the clip, and
# gif_export_bench's frames per second for a 5-second export of it at
# 480x270, 10 fps. Each run prints its JSON line with the build's name; the
# last line gives the medians of both builds and the ratios NEW / BASE
# (above 1 is faster for rates, slower for times).
#
#   bench/compare_builds.sh BASE_BUILD NEW_BUILD [CLIP] [FRAMES] [ROUNDS]
#
# Defaults: the corpus's web720-b.mkv, its first 150 frames, 5 rounds. The
# recording is made once, by NEW_BUILD's make_recording, so both players read
# the same file.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/compare_common.sh
[ $# -ge 2 ] || { sed -n '2,15p' "$0" >&2; exit 2; }
builds=(base new)
declare -A dir=([base]="$1" [new]="$2")
clip="${3:-$(corpus_file web720-b.mkv)}"
frames="${4:-150}"
rounds="${5:-5}"
for b in "${builds[@]}"; do
  require "${dir[$b]}/bench/record_bench/record_bench" "${dir[$b]}/bench/play_bench/play_bench" \
          "${dir[$b]}/bench/gif_export_bench/gif_export_bench"
done
require "${dir[new]}/bench/play_bench/make_recording"

work="$(scratch_dir compare-builds)"
trap 'rm -rf "$work"' EXIT
size="$(clip_size "$clip")"
width="${size%x*}"
height="${size#*x}"
ffmpeg -v error -i "$clip" -frames:v "$frames" -f rawvideo -pix_fmt rgba "$work/clip.rgba"
"${dir[new]}/bench/play_bench/make_recording" --width "$width" --height "$height" --fps 30 \
  --sound 44100 "$work/clip.rgba" "$work/clip.avi" > /dev/null

declare -A record decode seek gif
for ((round = 0; round < rounds; ++round)); do
  for b in "${builds[@]}"; do
    line="$("${dir[$b]}/bench/record_bench/record_bench" --width "$width" --height "$height" \
      --fps 30 --audio "$work/clip.rgba" "$work/recorded-$b.avi" 2> /dev/null)"
    echo "{\"build\": \"$b\", \"bench\": \"record\", ${line#\{}"
    record[$b]+=" $(number "$line" fps)"
    line="$("${dir[$b]}/bench/play_bench/play_bench" "$work/clip.avi" --seeks 50)"
    echo "{\"build\": \"$b\", \"bench\": \"play\", ${line#\{}"
    decode[$b]+=" $(number "$line" decode_fps)"
    seek[$b]+=" $(number "$line" seek_ms_p95)"
    line="$("${dir[$b]}/bench/gif_export_bench/gif_export_bench" --width 480 --height 270 \
      --fps 10 --start-ms 0 --end-ms 5000 "$work/clip.avi" "$work/export-$b.gif")"
    echo "{\"build\": \"$b\", \"bench\": \"gif_export\", ${line#\{}"
    gif[$b]+=" $(number "$line" fps)"
  done
done

# shellcheck disable=SC2086
awk -v rb="$(median ${record[base]})" -v rn="$(median ${record[new]})" \
    -v db="$(median ${decode[base]})" -v dn="$(median ${decode[new]})" \
    -v sb="$(median ${seek[base]})" -v sn="$(median ${seek[new]})" \
    -v gb="$(median ${gif[base]})" -v gn="$(median ${gif[new]})" \
    'BEGIN { printf "{\"record_fps_base\": %.1f, \"record_fps_new\": %.1f, \"record_ratio\": %.2f, \"decode_fps_base\": %.1f, \"decode_fps_new\": %.1f, \"decode_ratio\": %.2f, \"seek_ms_p95_base\": %.2f, \"seek_ms_p95_new\": %.2f, \"seek_ratio\": %.2f, \"gif_export_fps_base\": %.1f, \"gif_export_fps_new\": %.1f, \"gif_export_ratio\": %.2f}\n", rb, rn, rn / rb, db, dn, dn / db, sb, sn, sn / sb, gb, gn, gn / gb }'
