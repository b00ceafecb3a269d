#!/usr/bin/env bash
# Fails when module code opens, creates or removes a file by a name that did
# not go through the persistent-path mapping (nacl_io_stub::HostPath): every
# file the module touches must stay inside the store the page's names are
# relative to. An open site is a call of a file-stream constructor (also
# through make_unique or make_shared) or open(), fopen, POSIX
# open/openat/creat, remove, unlink, rename, truncate, mkdir,
# std::filesystem's operations, giflib's file openers, or the construction of
# a GIF writer (which opens its file with giflib); the statement that holds it
# (up to its ';') must call HostPath.
#   scripts/check-file-opens.sh [DIRECTORY...]   (default: module recording player)
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=("$@")
((${#dirs[@]})) || dirs=(module recording player)
existing=()
for d in "${dirs[@]}"; do [ -d "$d" ] && existing+=("$d"); done
((${#existing[@]})) || { echo "file opens: no module code found"; exit 0; }
mapfile -t files < <(find "${existing[@]}" -type f \( -name '*.cc' -o -name '*.cpp' -o -name '*.h' \) | sort)

perl -e '
  my $openers = qr{
      \b(?:std::)?(?:i|o)?fstream\s*(?:\w+\s*)?[({](?!\s*[)}])   # a stream made with a name
    | \bmake_(?:unique|shared)\s*<\s*(?:std::)?(?:i|o)?fstream\s*>\s*\(  # one made on the heap
    | (?:\.|->)open\s*\(                                       # stream.open(name)
    | \b(?:std::)?(?:fopen|freopen|fdopen|open|openat|creat|remove|unlink|rename|truncate|mkdir|rmdir)\s*\(
    | \bstd::filesystem::\w+\s*\(
    | \b[DE]Gif(?:Open|Close)FileName\s*\(
    | \bGIFMaker::Writer\s*(?:>\s*)?(?:\w+\s*)?[(\{]                 # a GIF writer made
  }x;
  my $bad = 0, $sites = 0;
  for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!";
    local $/; my $text = <$in>;
    # Comments and string literals say nothing about what the code opens.
    $text =~ s{//[^\n]*}{}g;
    $text =~ s{/\*.*?\*/}{ my $c = $&; $c =~ s/[^\n]//g; $c }gse;
    $text =~ s{"(?:\\.|[^"\\\n])*"}{""}g;
    while ($text =~ /$openers/g) {
      my $start = $-[0];
      my $end = index($text, ";", $start);
      $end = length($text) if $end < 0;
      my $statement = substr($text, $start, $end - $start);
      ++$sites;
      next if $statement =~ /\bHostPath\s*\(/;
      my $line = 1 + (substr($text, 0, $start) =~ tr/\n//);
      my ($shown) = $statement =~ /^([^\n]*)/;
      print "$file:$line: opens a file without HostPath: $shown\n";
      $bad = 1;
    }
  }
  print "file opens: $sites sites, all through HostPath\n" unless $bad;
  exit $bad;
' "${files[@]}"
