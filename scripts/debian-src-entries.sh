#!/usr/bin/env bash
# Prints deb-src entries (deb822) that mirror this machine's apt entries for Debian's
# binary packages: each entry whose address apt reports as Debian's is written again with
# its type deb-src, keeping its addresses, suites, components and keyring.
# Reads the entry files of the apt configuration (Dir::Etc); writes nothing.
set -euo pipefail
eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
parts=${parts%/}
# The addresses whose release files name Debian as their origin, without a trailing "/".
debian=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' 'Origin: Debian' |
  sed 's:/*$::' | sort -u)
[ -n "$debian" ] || exit 0

shopt -s nullglob
{
# deb822 files: whole stanzas, kept as they are but for their type.
for f in "$parts"/*.sources; do
  awk -v debian="$debian" '
    BEGIN { RS = ""; FS = "\n"; n = split(debian, d, "\n"); for (i = 1; i <= n; i++) ours[d[i]] = 1 }
    {
      binary = 0; enabled = 1; served = 0
      for (i = 1; i <= NF; i++) {
        line = $i
        if (line ~ /^Types:/ && line ~ /[ \t]deb([ \t]|$)/) binary = 1
        if (tolower(line) ~ /^enabled:[ \t]*no/) enabled = 0
        if (line ~ /^URIs:/) {
          m = split(substr(line, 6), uris, /[ \t]+/)
          for (j = 1; j <= m; j++) { u = uris[j]; sub(/\/+$/, "", u); if (u in ours) served = 1 }
        }
      }
      if (!binary || !enabled || !served) next
      print ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^#/) continue
        if ($i ~ /^Types:/) print "Types: deb-src"; else print $i
      }
    }' "$f"
done

# One-line entries: "deb [options] URI suite component..." becomes a stanza.
for f in "$list" "$parts"/*.list; do
  [ -f "$f" ] || continue
  awk -v debian="$debian" '
    BEGIN { n = split(debian, d, "\n"); for (i = 1; i <= n; i++) ours[d[i]] = 1 }
    $1 != "deb" { next }
    {
      options = ""; i = 2
      if ($2 ~ /^\[/) { while (i <= NF) { options = options " " $i; if ($i ~ /\]$/) break; i++ } i++ }
      uri = $i; sub(/\/+$/, "", uri)
      if (!(uri in ours)) next
      keyring = ""
      if (match(options, /signed-by=[^] ]+/)) keyring = substr(options, RSTART + 10, RLENGTH - 10)
      components = ""
      for (j = i + 2; j <= NF; j++) components = components (components == "" ? "" : " ") $j
      print ""
      print "Types: deb-src"
      print "URIs: " $i
      print "Suites: " $(i + 1)
      if (components != "") print "Components: " components
      if (keyring != "") print "Signed-By: " keyring
    }' "$f"
done
} | sed '/./,$!d'  # no blank line before the first entry
