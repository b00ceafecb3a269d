# What the side-by-side comparison scripts share; each sources this file
# after `cd` to the project's top folder.

# corpus_file NAME: the path of a corpus recording, found as the tests find
# it: in the environment's VANTLE_CORPUS_DIR, else in ../shared/corpus beside
# the checkout, else beside its folder of worktrees. Fails, saying so, when
# the recording is not there.
corpus_file() {
  local dir="${VANTLE_CORPUS_DIR:-}"
  if [ -z "$dir" ]; then
    dir=../shared/corpus
    [ -d "$dir" ] || [ ! -d ../../shared/corpus ] || dir=../../shared/corpus
  fi
  if [ ! -f "$dir/$1" ]; then
    echo "no corpus recording $dir/$1: set VANTLE_CORPUS_DIR or name a clip" >&2
    return 1
  fi
  echo "$(cd "$dir" && pwd)/$1"
}

# scratch_dir NAME: a new scratch directory under $TMPDIR (the system's
# temporary directory when it is unset).
scratch_dir() { mktemp -d -t "$1-XXXXXX"; }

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
