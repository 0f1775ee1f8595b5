#!/bin/sh
# cupsd-conf-shapes.sh DIR
# Writes the table of cupsd.conf shapes met in the wild that the package's
# cupsd.conf edit is tried on: DIR/NAME.conf, and in DIR/NAME.want the lines
# the edit must add to it (grep -x patterns, each to be found as often as it
# is listed; an empty list: the file needs no change).
set -eu
dir=$1
pins="PinNum1 PinNum2 PinNum3 PinNum4"
limits='  <Limit Create-Job Print-Job Print-URI Validate-Job>\n    Order deny,allow\n  </Limit>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n'
# Debian's own file, shortened: three policies, one without JobPrivateValues.
debian="LogLevel warn\nListen localhost:631\nListen /run/cups/cups.sock\nBrowsing No\n<Location />\n  Order allow,deny\n</Location>\n<Policy default>\n  JobPrivateAccess default\n  JobPrivateValues default\n  SubscriptionPrivateAccess default\n  SubscriptionPrivateValues default\n$limits</Policy>\n<Policy authenticated>\n  JobPrivateAccess default\n  JobPrivateValues default\n$limits</Policy>\n<Policy kerberos>\n  JobPrivateAccess default\n$limits</Policy>\n"
policy() { printf "<Policy default>\n%b$limits</Policy>\n" "$1"; }

shape() {
  name=$1 content=$2; shift 2
  printf '%b' "$content" >"$dir/$name.conf"
  : >"$dir/$name.want"
  for w in "$@"; do printf '%s\n' "$w" >>"$dir/$name.want"; done
}
ours="  JobPrivateValues $pins"
oursdef="  JobPrivateValues default $pins"
shape debian "$debian" "$ours" "$ours" "$oursdef"
shape crlf "$(printf '%b' "$debian" | sed 's/$/\r/')\n" "$ours.$" "$ours.$" "$oursdef.$"
shape tabs "<Policy\tdefault>\n\tJobPrivateValues\tdefault\n\t<Limit All>\n\t\tOrder deny,allow\n\t</Limit>\n</Policy>\n" \
  "	JobPrivateValues $pins"
shape none "$(policy '  JobPrivateValues none\n')\n" "$ours"
shape all "$(policy '  JobPrivateValues all\n')\n"
shape lowercase "<policy default>\n  jobprivatevalues default\n  <limit all>\n    order deny,allow\n  </limit>\n</policy>\n" "$ours"
shape two_lines "$(policy '  JobPrivateValues default\n  JobPrivateValues none\n')\n" "$ours"
shape admin_pin "$(policy '  JobPrivateValues job-name PinNum2\n')\n" "$ours"
shape admin_all_pins "$(policy "  JobPrivateValues default $pins\n")\n"
shape all_lower_case_values "$(policy '  JobPrivateValues ALL\n')\n"
shape no_values "$(policy '  JobPrivateAccess default\n')\n" "$oursdef"
shape no_policy "LogLevel warn\nListen localhost:631\n<Location />\n  Order allow,deny\n</Location>\n"
shape no_final_newline "$(policy '  JobPrivateValues default\n')" "$ours"
shape comments "# <Policy default>\n<Policy default>\n  # JobPrivateValues all\n  JobPrivateValues default # the usual\n$limits</Policy>\n" "$ours"
shape empty ""

