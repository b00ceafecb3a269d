#!/usr/bin/env bash
# Runs the demo page (demo/demo.jsonl) through the host program in a fresh
# folder: makes the pictures and sound the page sends, plays the page, then
# checks each reply it waited for and each file the module made, printing a
# line for each check and where every file is. Exits non-zero when a step
# failed.
#
#   demo/run_demo.sh HOST OUT_DIR
#
# HOST is vantle_host; OUT_DIR must not exist yet, or be empty. Needs ffmpeg
# and ffprobe (to make the page's media and to read the files back).
set -uo pipefail
if (($# != 2)); then
  echo "usage: demo/run_demo.sh HOST OUT_DIR" >&2
  exit 2
fi
host="$(realpath "$1")"
out="$2"
demo="$(cd "$(dirname "$0")" && pwd)"
if [ -e "$out" ] && [ -n "$(ls -A "$out")" ]; then
  echo "demo: $out is not empty" >&2
  exit 2
fi
mkdir -p "$out/persistent" "$out/page" "$out/buffers"
out="$(cd "$out" && pwd)"
cd "$out"

failed=0 checks=0
ok() { checks=$((checks + 1)); printf 'ok    %s\n' "$*"; }
bad() { checks=$((checks + 1)); failed=$((failed + 1)); printf 'FAIL  %s\n' "$*"; }

# What the page sends: 30 moving pictures (R, G, B, A) and 24 buffers of
# 1000 float samples of a 660 Hz tone at 8000 Hz.
ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=10 -frames:v 30 -pix_fmt rgba \
  -f image2 -c:v rawvideo -start_number 0 page/frame-%02d.rgba &&
  ffmpeg -v error -f lavfi -i sine=frequency=660:sample_rate=8000:duration=3 -ac 1 -f f32le \
    page/tone.f32 &&
  split -b 4000 -d -a 2 --additional-suffix=.f32 page/tone.f32 page/tone- ||
  { echo "demo: cannot make the page's pictures and sound with ffmpeg" >&2; exit 1; }

echo "demo: playing demo/demo.jsonl in $out"
"$host" --persistent-dir persistent --view 640x480 --ab-dir buffers --script "$demo/demo.jsonl" \
  --settle-ms 200 --timeout 300 > replies.jsonl 2> host-stderr.txt
code=$?
if ((code == 0)); then ok "the page script ran to its end"; else bad "vantle_host exited with $code (see host-stderr.txt)"; fi
grep '^{"\$page"' replies.jsonl > page.jsonl

# The nth (default first) page message with "event" EVENT.
reply() { grep "\"event\":\"$1\"" page.jsonl | sed -n "${2:-1}p"; }
# A string or number field of a reply line (its first occurrence).
field() { sed -n "s/.*\"$1\":\"\{0,1\}\([^,\"}]*\).*/\1/p" <<< "$2" | head -n 1; }
# Checks a completion: errorCode none, then prints it with the details given.
completed() {  # completed NAME LINE [SUMMARY]
  local code
  code="$(field errorCode "$2")"
  if [ "$code" = none ]; then ok "$1: none${3:+, $3}"; else bad "$1: ${code:-no reply} $(field errorDetails "$2")"; fi
}

echo "--- replies"
completed init "$(reply initComplete)"
line="$(reply beginWriteComplete 1)"
completed "beginWrite camera.avi (tracks)" "$line" "$(field width "$line") x $(field height "$line")"
completed "endWrite camera.avi" "$(reply endWriteComplete 1)"
line="$(reply beginWriteComplete 2)"
completed "beginWrite page.avi (page messages)" "$line" "$(field width "$line") x $(field height "$line")"
completed "endWrite page.avi" "$(reply endWriteComplete 2)"
line="$(reply loadComplete)"
completed "load camera.avi" "$line" "$(printf %.2f "$(field duration "$line")") s, \
$(field width "$line") x $(field height "$line") at $(field fps "$line") fps"

positions="$(grep -c '"event":"positionUpdated"' page.jsonl)"
last="$(field position "$(reply positionUpdated "$positions")")"
if ((positions > 0)) && awk -v p="${last:-0}" 'BEGIN { exit !(p > 0) }'; then
  ok "play and paint: $positions positionUpdated events, the last at $(printf %.2f "$last") s"
else
  bad "play and paint: $positions positionUpdated events"
fi

line="$(reply grabFrameComplete)"
grabbed="$(sed -n 's/.*"\$abFile":"\([^"]*\)".*/\1/p' <<< "$line")"
bytes="$(field byteLength "$line")"
if [ "$bytes" = $((320 * 240 * 4)) ] && [ -f "$grabbed" ] &&
  ffmpeg -v error -f rawvideo -pix_fmt rgba -s 320x240 -i "$grabbed" -y grab.png; then
  completed "grabFrame at 1 s" "$line" "$bytes bytes of R, G, B, A, shown in grab.png"
else
  bad "grabFrame at 1 s: $(field errorCode "$line") $(field errorDetails "$line"), ${bytes:-no} bytes"
fi

progress="$(grep -c '"event":"createGifProgress"' page.jsonl)"
first="$(field progress "$(reply createGifProgress 1)")"
last="$(field progress "$(reply createGifProgress "$progress")")"
# 2 s at 10 frames a second: frames at 0, 0.1, ..., 1.9 s, progress n / 20.
if ((progress == 20)) && [ "$first" = 0.0 ] && awk -v p="$last" 'BEGIN { exit !(p > 0.949 && p < 0.951) }'; then
  ok "createGif: $progress createGifProgress events, from $first to $last"
else
  bad "createGif: $progress createGifProgress events (20 expected), from $first to $last"
fi
line="$(reply createGifComplete)"
completed "createGif camera.avi" "$line" "$(field gifFilePath "$line")"

errors="$(grep '"errorCode"' page.jsonl | grep -vc '"event"')"
if ((errors == 0)); then ok "no error messages"; else bad "$errors error messages: $(grep '"errorCode"' page.jsonl | grep -v '"event"' | head -n 3)"; fi

echo "--- files"
for avi in camera page; do
  file="persistent/$avi.avi"
  streams="$(ffprobe -v error -show_entries stream=codec_type,codec_tag_string,codec_name \
    -of csv=p=0 "$file" 2> /dev/null | tr '\n' ' ')"
  duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" 2> /dev/null)"
  if [[ "$streams" == *"video,jyv2"* && "$streams" == *"adpcm_ms,audio"* ]]; then
    ok "$out/$file: ffprobe lists a jyv2 video and an ADPCM sound stream, $(printf %.2f "$duration") s"
  else
    bad "$out/$file: ffprobe lists ${streams:-nothing}"
  fi
done

size="$(ffprobe -v error -show_entries stream=width,height -of csv=s=x:p=0 screen.png 2> /dev/null)"
luma="$(ffprobe -v error -f lavfi -i "movie=screen.png,signalstats" \
  -show_entries frame_tags=lavfi.signalstats.YMIN,lavfi.signalstats.YMAX \
  -of default=nw=1:nk=1 2> /dev/null | tr '\n' ' ')"
read -r ymin ymax <<< "$luma"
if [ "$size" = 640x480 ] && ((${ymax:-0} - ${ymin:-0} > 64)); then
  ok "$out/screen.png: the plug-in area, $size, luma $ymin..$ymax"
else
  bad "$out/screen.png: ${size:-unreadable}, luma ${luma:-unknown}"
fi

peak="$(ffmpeg -v info -i speaker.wav -af volumedetect -f null - 2>&1 |
  sed -n 's/.*max_volume: \([-0-9.inf]*\) dB.*/\1/p')"
heard="$(ffprobe -v error -show_entries format=duration -of csv=p=0 speaker.wav 2> /dev/null)"
if awk -v p="${peak:--inf}" -v d="${heard:-0}" 'BEGIN { exit !(p > -30 && d > 0.5) }'; then
  ok "$out/speaker.wav: what played, $(printf %.2f "$heard") s, peak $peak dB"
else
  bad "$out/speaker.wav: ${heard:-no} s, peak ${peak:-none} dB"
fi

frames="$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames,width,height \
  -of csv=p=0 persistent/camera.gif 2> /dev/null)"
# Straight after the screen descriptor: the block that loops forever.
loops="$(tail -c +14 persistent/camera.gif | head -c 19 | od -An -tx1 | tr -d ' \n')"
if [ "$frames" = "160,120,20" ] && [ "$loops" = 21ff0b4e45545343415045322e300301000000 ]; then
  ok "$out/persistent/camera.gif: 20 frames of 160 x 120, looping, for any viewer"
else
  bad "$out/persistent/camera.gif: ffprobe reads ${frames:-nothing} (160,120,20 expected), loop block $loops"
fi

echo "--- replies in $out/replies.jsonl, the host's report in $out/host-stderr.txt"
if ((failed)); then
  echo "demo: $failed of $checks checks failed"
  exit 1
fi
echo "demo: all $checks checks passed"
