#!/bin/sh
# check-private-pin.sh SCRIPT
# The cupsd.conf edit of the package: PinNum1-4 join the private job values of
# every policy, once, whatever the policy had; "remove" gives the file back.
set -eu
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
pins="PinNum1 PinNum2 PinNum3 PinNum4"

# case: policy lines before, the line wanted after "add"
check() {
  printf 'LogLevel warn\n<Policy default>\n%b  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n' "$1" >"$dir/conf"
  cp "$dir/conf" "$dir/before"
  "$script" add "$dir/conf" >/dev/null
  got=$(grep -c "$2" "$dir/conf" || true)
  [ "$got" = 1 ] || { echo "FAIL: [$1] gave:"; cat "$dir/conf"; fail=1; }
  cp "$dir/conf" "$dir/added"
  [ -z "$("$script" add "$dir/conf")" ] && cmp -s "$dir/conf" "$dir/added" ||
    { echo "FAIL: [$1] a second add changed the file"; fail=1; }
  "$script" remove "$dir/conf" >/dev/null
  [ "$(grep -c PinNum "$dir/conf" || true)" = 0 ] || { echo "FAIL: [$1] remove left PIN names"; fail=1; }
}
check '  JobPrivateValues default\n' "^  JobPrivateValues default $pins\$"
check '' "^  JobPrivateValues default $pins\$"
check '  JobPrivateValues none\n' "^  JobPrivateValues $pins\$"
check '  JobPrivateValues job-name PinNum2\n' "^  JobPrivateValues job-name PinNum2 PinNum1 PinNum3 PinNum4\$"
check '  JobPrivateValues all\n' "^  JobPrivateValues all\$"

# The common file comes back byte for byte.
printf '<Policy default>\n  JobPrivateValues default\n</Policy>\n<Policy other>\n  JobPrivateValues default\n</Policy>\n' >"$dir/conf"
cp "$dir/conf" "$dir/before"
[ "$("$script" add "$dir/conf")" = changed ] || { echo "FAIL: add did not say changed"; fail=1; }
[ "$(grep -c "default $pins" "$dir/conf")" = 2 ] || { echo "FAIL: not every policy"; fail=1; }
"$script" remove "$dir/conf" >/dev/null
cmp -s "$dir/conf" "$dir/before" || { echo "FAIL: remove did not restore the file"; fail=1; }
"$script" add "$dir/missing.conf" || { echo "FAIL: a missing file is an error"; fail=1; }
[ "$fail" -eq 0 ] && echo "PIN privacy edit ok"
exit "$fail"
