#!/usr/bin/env bash
# Side by side on the same frames: jyv2_bench's decode rate (the codec alone,
# as the player drives it) and play_bench's rates through the player, on a
# recording record_bench made of the clip (keyframes every 150 frames, 44.1 kHz
# stereo ADPCM sound). The two take turns, ROUNDS times, so that a busy
# machine slows them alike; the last lines give the medians: the player's
# decode rate as a share of the codec's, its seek and grab times, and the
# sound's speed, also for the same pictures with 8000 Hz stereo sound (the
# slowest rate to resample). A seek figure of a run without seeks (the
# 8000 Hz run asks for none) is null.
#
#   bench/play_bench/compare_jyv2.sh [BUILD_DIR] [CLIP] [ROUNDS]
#
# Defaults: build, the corpus's scroll1080-b.mkv, 5 rounds. The decoded
# frames (raw RGBA) and the recordings go to a scratch directory under $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/compare_common.sh
build="${1:-build}"
clip="${2:-$(corpus_file scroll1080-b.mkv)}"
rounds="${3:-5}"
codec="$build/bench/jyv2_bench/jyv2_bench"
player="$build/bench/play_bench/play_bench"
recorder="$build/bench/record_bench/record_bench"
maker="$build/bench/play_bench/make_recording"
require "$codec" "$player" "$recorder" "$maker"

# seeks_or_null LINE SEEKS: play_bench's LINE of a run asked for SEEKS seeks,
# with its seek figures null when it made none (it asked for none, or the
# recording has no pictures): play_bench prints 0 for them then.
seeks_or_null() {
  if [ "$2" -eq 0 ] || [ "$(number "$1" frames)" = 0 ]; then
    sed -E 's/"(seek_ms_median|seek_ms_p95)": [0-9.]+/"\1": null/g' <<< "$1"
  else
    echo "$1"
  fi
}

work="$(scratch_dir play-compare)"
trap 'rm -rf "$work"' EXIT
size="$(clip_size "$clip")"
width="${size%x*}"
height="${size#*x}"
frames="$work/frames.rgba"
ffmpeg -v error -i "$clip" -f rawvideo -pix_fmt rgba "$frames"
"$recorder" --width "$width" --height "$height" --fps 30 --audio "$frames" "$work/clip.avi" > /dev/null
"$maker" --width "$width" --height "$height" --fps 30 --sound 8000 "$frames" "$work/clip8k.avi" > /dev/null

codec_rates=() decode_rates=() seek_median=() seek_p95=() grabs=() sound=()
for ((round = 0; round < rounds; ++round)); do
  line="$("$codec" --width "$width" --height "$height" --level 2 --keyframe-interval 150 "$frames")"
  echo "{\"name\": \"jyv2_bench\", ${line#\{}"
  codec_rates+=("$(number "$line" decode_fps)")
  line="$(seeks_or_null "$("$player" "$work/clip.avi" --seeks 50)" 50)"
  echo "{\"name\": \"play_bench\", ${line#\{}"
  decode_rates+=("$(number "$line" decode_fps)")
  seek_median+=("$(number "$line" seek_ms_median)")
  seek_p95+=("$(number "$line" seek_ms_p95)")
  grabs+=("$(number "$line" grab_ms)")
  sound+=("$(number "$line" sound_x_realtime)")
done
line="$(seeks_or_null "$("$player" "$work/clip8k.avi" --seeks 0)" 0)"
echo "{\"name\": \"play_bench_8000hz\", ${line#\{}"
awk -v codec="$(median "${codec_rates[@]}")" -v decode="$(median "${decode_rates[@]}")" \
    -v seek="$(median "${seek_median[@]}")" -v p95="$(median "${seek_p95[@]}")" \
    -v grab="$(median "${grabs[@]}")" -v sound="$(median "${sound[@]}")" \
    -v sound8k="$(number "$line" sound_x_realtime)" \
    'function ms(v) { return v == "" ? "null" : sprintf("%.1f", v) }
     BEGIN { printf "{\"codec_decode_fps\": %.1f, \"player_decode_fps\": %.1f, \"player_to_codec\": %.3f, \"seek_ms_median\": %s, \"seek_ms_p95\": %s, \"grab_ms\": %.1f, \"sound_x_realtime\": %.0f, \"sound_8000hz_x_realtime\": %.0f}\n", codec, decode, decode / codec, ms(seek), ms(p95), grab, sound, sound8k }'
