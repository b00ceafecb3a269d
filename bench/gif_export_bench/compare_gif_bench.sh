#!/usr/bin/env bash
# Side by side in one run: "createGif" through the module (gif_export_bench:
# loading, decoding the recording, scaling, the GIF writer) and gif_bench
# (the GIF writer alone) on the same pictures, the ones the export grabbed.
# The recording is made by record_bench from SECONDS of a corpus clip
# (looped when shorter), at the clip's size and 30 fps, and exported at each
# SIZE at FPS frames per second. The runs take turns, ROUNDS times, so that
# a busy machine slows them alike; each line is a program's JSON with the
# PSNR of its GIF against the source frames scaled the same way, and the
# last line per size gives the medians and the export's rate as a share of
# gif_bench's.
#
#   bench/gif_export_bench/compare_gif_bench.sh [BUILD_DIR] [CLIP] [SECONDS] [FPS] [ROUNDS]
#
# Defaults: build, the corpus's desk1080-b.mkv, 10 seconds, 10 frames per
# second, 3 rounds; sizes 640x360 and 1280x720 (SIZES="WxH ..." to change).
# The frames, the recording and the GIFs go to a scratch directory under
# $TMPDIR (about 2.5 GB for 10 s of 1920x1080).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/compare_common.sh
build="${1:-build}"
clip="${2:-$(corpus_file desk1080-b.mkv)}"
seconds="${3:-10}"
fps="${4:-10}"
rounds="${5:-3}"
sizes=(${SIZES:-640x360 1280x720})
exporter="$build/bench/gif_export_bench/gif_export_bench"
writer="$build/bench/gif_bench/gif_bench"
recorder="$build/bench/record_bench/record_bench"
require "$exporter" "$writer" "$recorder"

work="$(scratch_dir gif-export-compare)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/store"
size="$(clip_size "$clip")"
frames="$work/frames.rgba"
ffmpeg -v error -stream_loop -1 -i "$clip" -t "$seconds" -f rawvideo -pix_fmt rgba "$frames"
"$recorder" --width "${size%x*}" --height "${size#*x}" --fps 30 "$frames" "$work/store/clip.avi" \
  2> /dev/null > "$work/recorded.json"
echo "$clip: ${seconds} s of $size at 30 fps recorded: $(cat "$work/recorded.json")"

psnr() {  # psnr GIF WxH REFERENCE.rgba
  ffmpeg -v info -i "$1" -f rawvideo -pix_fmt rgba -s "$2" -r "$fps" -i "$3" \
    -lavfi "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p'
}

for wxh in "${sizes[@]}"; do
  w="${wxh%x*}" h="${wxh#*x}"
  pictures="$work/pictures-$wxh.bgra" reference="$work/reference-$wxh.rgba"
  export_gif="$work/store/export-$wxh.gif" bench_gif="$work/bench-$wxh.gif"
  export_rates=() bench_rates=()
  for ((round = 0; round < rounds; ++round)); do
    extra=()
    ((round)) || extra=(--pictures "$pictures" --source "$frames" --reference "$reference")
    line="$("$exporter" --width "$w" --height "$h" --fps "$fps" "${extra[@]}" \
      "$work/store/clip.avi" "$export_gif")"
    ((round)) || export_psnr="$(psnr "$export_gif" "$wxh" "$reference")"
    echo "{\"name\": \"createGif $wxh\", \"psnr\": $export_psnr, ${line#\{}"
    export_rates+=("$(number "$line" fps)")
    line="$("$writer" --width "$w" --height "$h" --fps "$fps" "$pictures" "$bench_gif")"
    ((round)) || bench_psnr="$(psnr "$bench_gif" "$wxh" "$reference")"
    ms="$(number "$line" ms_per_frame)"
    echo "{\"name\": \"gif_bench $wxh\", \"psnr\": $bench_psnr, \"fps\": $(awk -v ms="$ms" 'BEGIN { printf "%.2f", 1000 / ms }'), ${line#\{}"
    bench_rates+=("$(awk -v ms="$ms" 'BEGIN { print 1000 / ms }')")
  done
  awk -v size="$wxh" -v export="$(median "${export_rates[@]}")" -v bench="$(median "${bench_rates[@]}")" \
    'BEGIN { printf "{\"size\": \"%s\", \"createGif_fps\": %.1f, \"gif_bench_fps\": %.1f, \"createGif_to_gif_bench\": %.3f}\n", size, export, bench, export / bench }'
done
