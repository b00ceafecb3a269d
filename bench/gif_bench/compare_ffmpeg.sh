#!/usr/bin/env bash
# Side by side on the same frames: gif_bench (this library) and FFmpeg's
# two-pass palette pipeline (palettegen, then paletteuse). Prints, for each,
# frames per second of the whole pipeline, the file's bytes and the PSNR of
# the decoded GIF against the input frames.
#
#   bench/gif_bench/compare_ffmpeg.sh [BUILD_DIR] [CLIP] [SECONDS] [FPS]
#
# Defaults: build, the corpus's web720-b.mkv, 5 seconds, 10 frames per second.
# Decoded frames and the GIFs go to a scratch directory under $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/compare_common.sh
build="${1:-build}"
clip="${2:-$(corpus_file web720-b.mkv)}"
seconds="${3:-5}"
fps="${4:-10}"
bench="$build/bench/gif_bench/gif_bench"
require "$bench"

work="$(scratch_dir gif-compare)"
trap 'rm -rf "$work"' EXIT
size="$(clip_size "$clip")"
width="${size%x*}"
height="${size#*x}"
frames="$work/frames.bgra"
ffmpeg -v error -i "$clip" -t "$seconds" -vf "fps=$fps" -f rawvideo -pix_fmt bgra "$frames"
count=$(( $(stat -c %s "$frames") / (width * height * 4) ))
raw=(-f rawvideo -pix_fmt bgra -s "$size" -r "$fps" -i "$frames")

psnr() {
  ffmpeg -v info -i "$1" "${raw[@]}" -lavfi "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p'
}

seconds_of() { awk -v start="$1" -v now="$(date +%s.%N)" 'BEGIN { print now - start }'; }

report() {  # name gif elapsed extra
  printf '%-58s %6.1f fps  %10d bytes  PSNR %6s dB  %s\n' "$1" "$(awk -v n="$count" -v s="$3" 'BEGIN { print n / s }')" \
    "$(stat -c %s "$2")" "$(psnr "$2")" "$4"
}

echo "$clip: $count frames of $size at $fps fps"
for options in "" "--dither"; do
  start=$(date +%s.%N)
  json="$("$bench" --width "$width" --height "$height" --fps "$fps" $options "$frames" "$work/gifmaker.gif")"
  report "gif_bench ${options:-(no dithering)}" "$work/gifmaker.gif" "$(seconds_of "$start")" "$json"
done
for use in "paletteuse" "paletteuse=dither=none:diff_mode=rectangle"; do
  start=$(date +%s.%N)
  ffmpeg -v error "${raw[@]}" -vf palettegen -y "$work/palette.png"
  ffmpeg -v error "${raw[@]}" -i "$work/palette.png" -lavfi "$use" -y "$work/ffmpeg.gif"
  report "ffmpeg palettegen + $use" "$work/ffmpeg.gif" "$(seconds_of "$start")" ""
done
