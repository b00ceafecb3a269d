# What the side-by-side comparison scripts share; each sources this file
# after `cd` to the project's top folder.

# require PROGRAM...: stops with a hint when a program has not been built.
require() {
  local program
  for program in "$@"; do
    [ -x "$program" ] || { echo "build $(basename "$program") first ($program)" >&2; exit 1; }
  done
}

# clip_size CLIP: the clip's first picture stream's size, as WxH.
clip_size() {
  ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$1"
}

# number JSON KEY: the number a bench's JSON line gives for KEY.
number() { sed -n "s/.*\"$2\": \([0-9.]*\).*/\1/p" <<< "$1"; }

# median VALUE...: the middle value (the lower of the two middle ones for an
# even count).
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
