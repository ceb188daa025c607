#!/usr/bin/env bash
# GCC 12 destroys a lambda (or braced aggregate) temporary twice when it is created inside a
# co_await expression, which corrupts whatever the lambda captured by value. Such lambdas must be
# bound to a named local first. This finds lambdas with by-value captures written inside a
# co_await statement (captures of nothing, `this` or references only are harmless). GCC 12 also
# miscompiles `while (co_await ...)` into an illegal instruction; write it as a for loop.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
find "$root/src" "$root/tests" "$root/tools" \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 perl -0777 -ne '
    while (/co_await[^;{}]*?\[([^\]\n]*)\]\s*(?:\([^)]*\))?\s*(?:mutable\s*)?(?:->\s*[^{;]*)?\{/g) {
      my $cap = $1;
      next if $cap =~ /^\s*(?:(?:this|&\w*)\s*,?\s*)*$/;
      my $line = 1 + (substr($_, 0, pos($_)) =~ tr/\n//);
      print "$ARGV:$line: lambda with by-value captures [$cap] created inside co_await\n";
      $bad = 1;
    }
    while (/\bwhile\s*\(\s*co_await\b/g) {
      my $line = 1 + (substr($_, 0, pos($_)) =~ tr/\n//);
      print "$ARGV:$line: co_await in a while condition\n";
      $bad = 1;
    }
    END { exit($bad ? 1 : 0) }'
