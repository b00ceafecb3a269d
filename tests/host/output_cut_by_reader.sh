#!/usr/bin/env bash
# A standard output whose reader goes away early (a pipe into "head -1")
# ends the host by SIGPIPE, as any program that writes to a closed pipe
# ends, both without and with a store size limit (with the limit a helper
# process copies the host's output): a caller that checks the status sees
# that the output was cut, and the line it read is whole.
#   output_cut_by_reader.sh HOST
set -u
host="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/store"
# After the first line the host prints a grab of 600 x 600 pixels, about
# 2 MB in one line: far more than the pipes hold, so some of it comes after
# "head" has gone.
cat > "$work/script.jsonl" <<'SCRIPT'
{"action":"init","data":{}}
{"$host":"waitFor","match":{"event":"initComplete"}}
{"action":"grabFrame","data":{"width":600,"height":600}}
{"$host":"waitFor","match":{"event":"grabFrameComplete"}}
SCRIPT
failed=0
for limit in "" "storeFullAfter=0"; do
  args=(--persistent-dir "$work/store" --script "$work/script.jsonl" --timeout 60)
  [ -n "$limit" ] && args+=(--switch "$limit")
  # The host gets the signal as a shell would give it, whatever the test
  # runner ignores.
  env --default-signal=PIPE "$host" "${args[@]}" 2> "$work/stderr.txt" | head -1 > "$work/first.txt"
  code=${PIPESTATUS[0]}
  what="${limit:-no limit}"
  if ((code != 141)); then
    echo "FAIL ($what): vantle_host exited with $code, not 141 (SIGPIPE)"; failed=1
    cat "$work/stderr.txt"
  fi
  if ! grep -qx '{"\$page":{"errorCode":"none","errorDetails":"","event":"initComplete"}}' \
    "$work/first.txt"; then
    echo "FAIL ($what): the first line is not the whole initComplete reply:"; cat "$work/first.txt"
    failed=1
  fi
done
((failed == 0)) && echo "a cut standard output ends the host by SIGPIPE, with and without the limit"
exit "$failed"
