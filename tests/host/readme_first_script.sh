#!/usr/bin/env bash
# Runs the first page script of README.md (the indented block after the line
# "<!-- first page script -->") through the host program in a fresh folder,
# as a reader would copy it, and checks that it does what the README says:
# every reply succeeds, the recording plays to its end, the files are made
# and the saved screen shows the last picture, blue. Needs ffmpeg to read
# the screen back.
#   readme_first_script.sh HOST README
set -u
host="$1" readme="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
awk '/^<!-- first page script -->$/ { on = 1; next }
     on && /^    / { print substr($0, 5); started = 1; next }
     on && started { exit }' "$readme" > "$work/first.jsonl"
cd "$work"
fail() { echo "FAIL: $*"; echo "--- script"; cat first.jsonl; echo "--- output"; cat output.jsonl; echo "--- stderr"; cat stderr.txt; exit 1; }
[ -s first.jsonl ] || { echo "FAIL: no first page script found in $readme"; exit 1; }
mkdir store
"$host" --persistent-dir store --script first.jsonl --timeout 60 > output.jsonl 2> stderr.txt
code=$?
((code == 0)) || fail "vantle_host exited with $code"
if grep '^{"\$page"' output.jsonl | grep '"errorCode"' | grep -vq '"errorCode":"none"'; then
  fail "a reply carries an error"
fi
# The replies the README's script waits for, in this order.
events="$(grep -o '"event":"[A-Za-z]*"' output.jsonl | sed 's/"event":"\([A-Za-z]*\)"/\1/' |
  grep -v -e positionUpdated -e createGifProgress | tr '\n' ' ')"
want="initComplete beginWriteComplete endWriteComplete loadComplete ended grabFrameComplete createGifComplete "
[ "$events" = "$want" ] || fail "replies: $events; expected $want"
grep -q '"event":"positionUpdated"' output.jsonl || fail "no positionUpdated"
for file in store/first.avi store/first.gif first.png; do
  [ -s "$file" ] || fail "$file was not made"
done
# Every pixel of the screen is the recorded blue, as near as the lossy
# codec keeps it, not the green or red before it.
off_blue="$(ffmpeg -v error -i first.png -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 -w3 |
  awk '$1 > 40 || $2 > 40 || $3 < 215 { n++ } END { print n + 0 " of " NR }')"
[ "${off_blue%% *}" = 0 ] && [ "${off_blue##* }" -gt 0 ] ||
  fail "first.png is not all blue: $off_blue pixels are not"
echo "the README's first page script ran: $want"
