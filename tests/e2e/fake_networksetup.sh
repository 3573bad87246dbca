#!/bin/sh
# A stand-in for macOS's networksetup that keeps each network service's web, secure web
# and SOCKS proxy in files under $FAKE_NETWORKSETUP_STATE and appends every call to
# $FAKE_NETWORKSETUP_LOG (each argument as <length>:<bytes>, one call per line).
#
# $FAKE_NETWORKSETUP_STATE/services    the listing, one service a line, '*' = disabled
# $FAKE_NETWORKSETUP_STATE/<n>.<kind>   "Yes|No", server, port on three lines, where <n>
#                                       is the service's line in the listing (from 1)
#                                       and <kind> is web, secureweb or socksfirewall
# Only shell built-ins after the start, so that a call costs one process.
LC_ALL=C
export LC_ALL
{
  for argument in "$@"; do printf '%d:%s' "${#argument}" "$argument"; done
  printf '\n'
} >> "$FAKE_NETWORKSETUP_LOG"

state=$FAKE_NETWORKSETUP_STATE

if [ "$1" = "-listallnetworkservices" ]; then
  echo "An asterisk (*) denotes that a network service is disabled."
  while IFS= read -r listed; do printf '%s\n' "$listed"; done < "$state/services"
  exit 0
fi

service=$2
line=0
file=
while IFS= read -r listed; do
  line=$((line + 1))
  if [ "$listed" = "$service" ] || [ "$listed" = "*$service" ]; then
    file="$state/$line"
    break
  fi
done < "$state/services"
if [ -z "$file" ]; then
  echo "** Error: The parameters were not valid."
  exit 0 # as the real tool does
fi

case "$1" in
  -get*proxy)
    kind=${1#-get}; kind=${kind%proxy}
    if [ -f "$file.$kind" ]; then
      { read -r enabled; read -r server; read -r port; } < "$file.$kind"
    else
      enabled=No; server=; port=0
    fi
    printf 'Enabled: %s\nServer: %s\nPort: %s\nAuthenticated Proxy Enabled: 0\n' \
      "$enabled" "$server" "$port"
    ;;
  -set*proxystate)
    kind=${1#-set}; kind=${kind%proxystate}
    [ -f "$file.$kind" ] || printf 'No\n\n0\n' > "$file.$kind"
    { read -r enabled; read -r server; read -r port; } < "$file.$kind"
    case "$3" in on) enabled=Yes ;; off) enabled=No ;; *) echo "bad state" >&2; exit 2 ;; esac
    printf '%s\n%s\n%s\n' "$enabled" "$server" "$port" > "$file.$kind"
    ;;
  -set*proxy)
    kind=${1#-set}; kind=${kind%proxy}
    # Like the real tool, setting a proxy's server also switches it on.
    printf 'Yes\n%s\n%s\n' "$3" "$4" > "$file.$kind"
    ;;
  *)
    echo "** Error: unknown subcommand $1" >&2
    exit 1
    ;;
esac
exit 0
