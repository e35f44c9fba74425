#!/usr/bin/env bash
# The man pages agree with the programs they describe:
#   brenvik.1      every option that `brenvik --help` lists is a tag of the page's OPTIONS, with
#                  the same value name, and every tag there is an option of --help; the exit
#                  statuses of --help are those of the page's EXIT STATUS; the version is
#                  `brenvik --version`'s.
#   Brenvik_CMD.1  the program takes no options (no OPTIONS section, nothing but FILE in the
#                  SYNOPSIS; `Brenvik_CMD --help` formats a file named "--help"); the trace of a
#                  run is the page's example line for line, banner and version included; each
#                  error line a run prints is one the page lists; its exit statuses are listed.
# Both pages pass groff's warnings when groff is installed.
#
#   tests/check-man-pages.sh MAN_DIR BRENVIK BRENVIK_CMD
set -uo pipefail
man_dir=$1
brenvik=$2
brenvik_cmd=$3
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The lines of section NAME (".SH NAME" up to the next ".SH") of a page.
section() { awk -v want=".SH $2" '/^\.SH/ { on = ($0 == want); next } on' "$1"; }
# The tag lines of a section: the line after each ".TP".
tags() { section "$1" "$2" | awk 'previous == ".TP" { print } { previous = $0 }'; }
# roff source as text. A font macro's arguments (quoted ones whole) are joined as roff joins
# them: with blanks for .B and .I, without for the alternating ones (.BR, .IR, ...), so that
# ".BR \-v \", \" \-\-verbose" reads "-v, --verbose". Escapes: "\-" as "-", "\(dq" as '"', "\e"
# as "\"; font changes dropped; blanks squeezed.
text() {
  awk '
    /^\.(B|I|BI|BR|IB|IR|RB|RI)( |$)/ {
      macro = substr($0, 2, index($0 " ", " ") - 2)
      rest = substr($0, length(macro) + 3)
      out = ""; arg = ""; quoted = 0; have = 0
      for (i = 1; i <= length(rest); i++) {
        c = substr(rest, i, 1)
        if (c == "\"" ) { quoted = !quoted; have = 1; continue }
        if (c == " " && !quoted) {
          if (have) { out = out (out != "" && length(macro) == 1 ? " " : "") arg; arg = ""; have = 0 }
          continue
        }
        arg = arg c; have = 1
      }
      if (have) out = out (out != "" && length(macro) == 1 ? " " : "") arg
      print out
      next
    }
    { print }' |
    sed -E -e 's/\\f[BIRP]//g' -e 's/\\\(dq/"/g' -e 's/\\-/-/g' -e 's/\\e/\\/g' \
      -e 's/[[:space:]]+/ /g' -e 's/^ //' -e 's/ $//'
}
# The version of a page: the "Brenvik X.Y.Z" of its .TH line.
page_version() { sed -n -E 's/^\.TH .*"Brenvik ([0-9.]+)".*/\1/p' "$1"; }

for page in "$man_dir/brenvik.1" "$man_dir/Brenvik_CMD.1"; do
  [ -f "$page" ] || { fail "$page is missing"; continue; }
  if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: groff warns: $warnings"
  fi
done

# ---- brenvik.1 against brenvik --help and --version
page=$man_dir/brenvik.1
help=$("$brenvik" --help) || fail "brenvik --help failed"
# The option lines of --help: "  -v, --verbose          say ..." gives "-v,--verbose".
help_options=$(printf '%s\n' "$help" | sed -n '/^Options:$/,/^$/p' |
  sed -n -E 's/^  (-[^ ].*)$/\1/p' | sed -E 's/  .*//' | text | sort)
page_options=$(tags "$page" OPTIONS | text | sort)
[ -n "$help_options" ] || fail "brenvik --help lists no options"
if [ "$help_options" != "$page_options" ]; then
  fail "the options of brenvik --help and of $page's OPTIONS differ (< --help, > page):
$(diff <(printf '%s\n' "$help_options") <(printf '%s\n' "$page_options") | grep '^[<>]')"
fi
# "Exit status: 0 done, ...; 1 files would change ...; 2 an error ..." gives 0 1 2.
help_statuses=$(printf '%s\n' "$help" | sed -n '/^Exit status:/,$p' | tr '\n' ' ' |
  sed 's/^Exit status://' | tr ';' '\n' | sed -n -E 's/^ *([0-9]+) .*/\1/p' | sort | xargs)
page_statuses=$(tags "$page" "EXIT STATUS" | text | sort | xargs)
[ -n "$help_statuses" ] && [ "$help_statuses" = "$page_statuses" ] ||
  fail "exit statuses: brenvik --help says '$help_statuses', $page '$page_statuses'"
version=$("$brenvik" --version)
[ "$version" = "brenvik $(page_version "$page")" ] ||
  fail "brenvik --version says '$version', $page's .TH '$(page_version "$page")'"

# ---- Brenvik_CMD.1 against runs of Brenvik_CMD
page=$man_dir/Brenvik_CMD.1
grep -q '^\.SH OPTIONS' "$page" && fail "$page has OPTIONS, but Brenvik_CMD takes none"
synopsis=$(section "$page" SYNOPSIS | text | xargs)
[ "$synopsis" = "Brenvik_CMD FILE..." ] || fail "$page's SYNOPSIS is '$synopsis'"

# A copy of the program with a settings file of its own (empty: every key's default), in a
# scratch folder, so that neither the build's Brenvik.ini nor the working directory counts.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$brenvik_cmd" "$work/Brenvik_CMD"
: >"$work/Brenvik.ini"
printf 'def demo()\nend\n' >"$work/prog.src"

# The example of OUTPUT is a run on prog.src, line for line.
example=$(section "$page" OUTPUT | sed -n '/^\.nf$/,/^\.fi$/p' | sed '1d;$d' | text)
run=$(cd "$work" && ./Brenvik_CMD prog.src)
status=$?
[ "$run" = "$example" ] || fail "Brenvik_CMD prog.src prints (< run, > $page):
$(diff <(printf '%s\n' "$run") <(printf '%s\n' "$example") | grep '^[<>]')"
[ "$(page_version "$page")" = "$(printf '%s\n' "$run" | sed -n -E '1s/^Brenvik V([0-9.]+) .*/\1/p')" ] ||
  fail "$page's .TH version is not the banner's"

# No options: --help and -h are files, reported missing with a line the page lists.
cmd_statuses=$(tags "$page" "EXIT STATUS" | text | xargs)
errors=$(tags "$page" OUTPUT | text | grep '^Error: ')
help_run=$(cd "$work" && ./Brenvik_CMD --help -h)
help_status=$?
printf '%s\n' "$help_run" | grep -q '^Error: File "--help" do not exist!$' ||
  fail "Brenvik_CMD --help did not take --help for a file:
$help_run"
while IFS= read -r line; do
  matched=no
  while IFS= read -r pattern; do
    regex=$(printf '%s' "$pattern" | sed -e 's/[][\.*^$/]/\\&/g' -e 's/PATH/.*/g' -e 's/REASON/.*/g')
    if printf '%s\n' "$line" | grep -q -x -- "$regex"; then matched=yes; fi
  done <<<"$errors"
  [ $matched = yes ] || fail "Brenvik_CMD printed '$line', which $page's OUTPUT does not list"
done < <(printf '%s\n' "$help_run" | grep '^Error: ')
for observed in "$status" "$help_status"; do
  [[ " $cmd_statuses " == *" $observed "* ]] ||
    fail "Brenvik_CMD ended with $observed, which $page's EXIT STATUS ($cmd_statuses) does not list"
done

if [ $failures -ne 0 ]; then
  echo "$failures check(s) of the man pages failed" >&2
  exit 1
fi
echo "the man pages agree with brenvik --help and with Brenvik_CMD"
