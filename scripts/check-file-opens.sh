#!/usr/bin/env bash
# Keeps every file the module touches inside the persistent store the page's
# names are relative to, by keeping the store's access in one file:
# module/src/persistent_store.cc (with its header) maps names to paths and
# opens, creates and removes files. Anywhere else in the module's code this
# check fails on:
# - the file layer's own names (HostPath, nacl_io_*): only the store calls
#   them;
# - a file opened, created or removed directly: a file-stream constructor
#   (also through make_unique or make_shared) or open(), fopen, POSIX
#   open/openat/creat, remove, unlink, rename, truncate, mkdir,
#   std::filesystem's operations or giflib's file openers. The one library
#   that opens by name, the GIF writer, may be made only on the host path
#   the store gives (StoreHostPath) in the same statement;
# - the store's mount point spelt out in a string ("/persistent").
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
  my %store = map { $_ => 1 } ("module/src/persistent_store.cc",
                               "module/include/module/persistent_store.h");
  my $openers = qr{
      \b(?:std::)?(?:i|o)?fstream\s*(?:\w+\s*)?[({](?!\s*[)}])   # a stream made with a name
    | \bmake_(?:unique|shared)\s*<\s*(?:std::)?(?:i|o)?fstream\s*>\s*\(  # one made on the heap
    | (?:\.|->)open\s*\(                                       # stream.open(name)
    | \b(?:std::)?(?:fopen|freopen|fdopen|open|openat|creat|remove|unlink|rename|truncate|mkdir|rmdir)\s*\(
    | \bstd::filesystem::\w+\s*\(
    | \b[DE]Gif(?:Open|Close)FileName\s*\(
  }x;
  my $gifWriter = qr{\bGIFMaker::Writer\s*(?:>\s*)?(?:\w+\s*)?[(\{]};  # a GIF writer made
  my $layer = qr{\bnacl_io_\w+(?:::HostPath)?\b|\bHostPath\b|"nacl_io/};
  my $bad = 0, $sites = 0;
  sub report { my ($file, $text, $at, $what) = @_;
    my $line = 1 + (substr($text, 0, $at) =~ tr/\n//);
    my ($shown) = substr($text, $at) =~ /^([^\n]*)/;
    print "$file:$line: $what: $shown\n";
    $bad = 1;
  }
  for my $file (@ARGV) {
    next if $store{$file};
    open(my $in, "<", $file) or die "$file: $!";
    local $/; my $text = <$in>;
    # Comments say nothing about what the code opens.
    $text =~ s{//[^\n]*}{}g;
    $text =~ s{/\*.*?\*/}{ my $c = $&; $c =~ s/[^\n]//g; $c }gse;
    while ($text =~ m{"/persistent\b}g) {
      report($file, $text, $-[0], "spells out the store outside persistent_store");
    }
    while ($text =~ /$layer/g) {
      report($file, $text, $-[0], "uses the file layer outside persistent_store");
    }
    # Nor do string literals; the include lines went above.
    $text =~ s{"(?:\\.|[^"\\\n])*"}{""}g;
    while ($text =~ /$openers/g) {
      ++$sites;
      report($file, $text, $-[0], "opens a file outside persistent_store");
    }
    while ($text =~ /$gifWriter/g) {
      my $start = $-[0];
      my $end = index($text, ";", $start);
      $end = length($text) if $end < 0;
      ++$sites;
      next if substr($text, $start, $end - $start) =~ /\bStoreHostPath\s*\(/;
      report($file, $text, $start, "makes a GIF writer off the store host path");
    }
  }
  print "file opens: all in persistent_store (${\scalar(@ARGV)} files)\n" unless $bad;
  exit $bad;
' "${files[@]}"
