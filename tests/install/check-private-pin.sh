#!/bin/sh
# check-private-pin.sh SCRIPT
# The package's cupsd.conf edit on a table of cupsd.conf shapes met in the
# wild: each goes through add, add again and remove, is checked with
# "cupsd -t" after every step, and must come back byte for byte.
set -eu
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
no() { echo "FAIL: $*"; fail=1; }
pins="PinNum1 PinNum2 PinNum3 PinNum4"
cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$cupsd" ] || { echo "no cupsd: cannot check the files"; exit 1; }
valid() { "$cupsd" -t -c "$1" >/dev/null 2>&1; }

"$(dirname "$0")/cupsd-conf-shapes.sh" "$dir"
for f in "$dir"/*.conf; do
  name=$(basename "$f" .conf)
  cp "$f" "$dir/$name.before"
  valid "$f" || no "[$name] the table's file is not valid to begin with"
  out=$("$script" add "$f") || no "[$name] add failed"
  valid "$f" || no "[$name] cupsd refuses the file after add"
  if [ -s "$dir/$name.want" ]; then
    [ "$out" = changed ] || no "[$name] add did not say changed"
    sort "$dir/$name.want" | uniq -c | sed 's/^ *//' | while IFS= read -r l; do
      n=${l%% *} w=${l#* }
      [ "$(grep -c -x -- "$w" "$f" || true)" = "$n" ] || echo "[$name] not $n line(s) '$w' after add"
    done >"$dir/$name.missing"
    [ ! -s "$dir/$name.missing" ] || no "$(cat "$dir/$name.missing")"
    [ "$(grep -c 'JobPrivateValues.*PinNum1 PinNum2' "$f")" = "$(wc -l <"$dir/$name.want")" ] ||
      no "[$name] not one line per policy"
  else
    cmp -s "$f" "$dir/$name.before" && [ -z "$out" ] || no "[$name] add changed a file that needs nothing"
  fi
  cp "$f" "$dir/$name.added"
  out=$("$script" add "$f") || no "[$name] add again failed"
  [ -z "$out" ] && cmp -s "$f" "$dir/$name.added" || no "[$name] a second add changed the file"
  "$script" remove "$f" >/dev/null || no "[$name] remove failed"
  valid "$f" || no "[$name] cupsd refuses the file after remove"
  cmp -s "$f" "$dir/$name.before" || { no "[$name] remove did not give the file back:"; diff "$dir/$name.before" "$f" || true; }
done
crlf=$(grep -c "$(printf '\r')\$" "$dir/crlf.before")
[ "$crlf" -gt 10 ] || no "the CRLF shape has no CRLF lines"

# A link stays a link, and the file it leads to is the one edited.
cp "$dir/admin_pin.before" "$dir/real.conf"
cp "$dir/real.conf" "$dir/real.before"
ln -s real.conf "$dir/link.conf"
"$script" add "$dir/link.conf" >/dev/null
[ -L "$dir/link.conf" ] || no "add replaced the link by a file"
grep -q "PinNum1" "$dir/real.conf" || no "add did not edit the linked file"
"$script" remove "$dir/link.conf" >/dev/null
[ -L "$dir/link.conf" ] && cmp -s "$dir/real.conf" "$dir/real.before" || no "remove through the link did not restore the file"

# Owner and mode stay.
cp "$dir/admin_pin.before" "$dir/mode.conf"
chmod 640 "$dir/mode.conf"
"$script" add "$dir/mode.conf" >/dev/null
[ "$(stat -c %a "$dir/mode.conf")" = 640 ] || no "add changed the file's mode"

# A file cupsd already refuses is left as it is, and the refusal is told.
printf '<Policy default>\n  JobPrivateValues\n</Policy>\n' >"$dir/broken.conf"
cp "$dir/broken.conf" "$dir/broken.before"
if "$script" add "$dir/broken.conf" >"$dir/out" 2>"$dir/err"; then no "add accepted a file cupsd refuses"; fi
cmp -s "$dir/broken.conf" "$dir/broken.before" || no "add changed a file cupsd refuses"
grep -q "left unchanged" "$dir/err" || no "add did not say why it left the file"
[ -z "$(find "$dir" -name 'broken.conf.*')" ] || no "add left its temporary file"

# An admin who changed our line keeps it: remove takes out only what it wrote.
cp "$dir/admin_pin.before" "$dir/edited.conf"
"$script" add "$dir/edited.conf" >/dev/null
sed -i "s/^  JobPrivateValues $pins\$/  JobPrivateValues $pins job-name/" "$dir/edited.conf"
"$script" remove "$dir/edited.conf" >/dev/null
grep -q "JobPrivateValues $pins job-name" "$dir/edited.conf" || no "remove took out a line the admin changed"

"$script" add "$dir/missing.conf" || no "a missing file is an error"
[ "$("$script" bogus 2>/dev/null || echo $?)" = 2 ] || no "a wrong action is not a usage error"
[ "$fail" -eq 0 ] && echo "PIN privacy edit ok on $(ls "$dir"/*.want | wc -l) cupsd.conf shapes"
exit "$fail"
