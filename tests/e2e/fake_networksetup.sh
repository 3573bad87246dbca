#!/bin/sh
# A stand-in for macOS's networksetup that keeps each network service's web, secure web
# and SOCKS proxy in files under $FAKE_NETWORKSETUP_STATE and appends every call to
# $FAKE_NETWORKSETUP_LOG (each argument as <length>:<bytes>, one call per line).
#
# $FAKE_NETWORKSETUP_STATE/services    the listing, one service a line, '*' = disabled
# $FAKE_NETWORKSETUP_STATE/<n>.<kind>   "Yes|No", server, port on three lines, where <n>
#                                       is the service's line in the listing (from 1)
#                                       and <kind> is web, secureweb or socksfirewall;
#                                       then, optionally, "1|0" (authenticated) and the
#                                       user name
# $FAKE_NETWORKSETUP_STATE/<n>.<kind>.password
#                                       the proxy's password, as the keychain keeps it:
#                                       written only by a -set…proxy call that passes one
# $FAKE_NETWORKSETUP_STATE/hold        a subcommand (e.g. -setwebproxy): a call of it
#                                       creates held/ and waits while hold is there,
#                                       then fails when fail-held is there
# Only shell built-ins after the start (but while held), so that a call costs one process.
LC_ALL=C
export LC_ALL
{
  for argument in "$@"; do printf '%d:%s' "${#argument}" "$argument"; done
  printf '\n'
} >> "$FAKE_NETWORKSETUP_LOG"

state=$FAKE_NETWORKSETUP_STATE

if [ -f "$state/hold" ] && [ "$(cat "$state/hold")" = "$1" ]; then
  mkdir -p "$state/held"
  while [ -f "$state/hold" ]; do sleep 0.02; done
  if [ -f "$state/fail-held" ]; then
    echo "** Error: held call failed" >&2
    exit 3
  fi
fi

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
    enabled=No; server=; port=0; authenticated=; user=
    if [ -f "$file.$kind" ]; then
      { read -r enabled; read -r server; read -r port; read -r authenticated; read -r user; } \
        < "$file.$kind"
    fi
    printf 'Enabled: %s\nServer: %s\nPort: %s\nAuthenticated Proxy Enabled: %s\n' \
      "$enabled" "$server" "$port" "${authenticated:-0}"
    [ -z "$user" ] || printf 'Username: %s\n' "$user"
    ;;
  -set*proxystate)
    kind=${1#-set}; kind=${kind%proxystate}
    [ -f "$file.$kind" ] || printf 'No\n\n0\n' > "$file.$kind"
    { read -r enabled; read -r server; read -r port; read -r authenticated; read -r user; } \
      < "$file.$kind"
    case "$3" in on) enabled=Yes ;; off) enabled=No ;; *) echo "bad state" >&2; exit 2 ;; esac
    printf '%s\n%s\n%s\n%s\n%s\n' "$enabled" "$server" "$port" "$authenticated" "$user" \
      > "$file.$kind"
    ;;
  -set*proxy)
    kind=${1#-set}; kind=${kind%proxy}
    authenticated=; user=
    [ -f "$file.$kind" ] && { read -r _; read -r _; read -r _; read -r authenticated; read -r user; } \
      < "$file.$kind"
    # [on|off [user [password]]]: without it the authentication stays as it was; "off"
    # keeps the user name; a password goes to the keychain only when one is given.
    case "$5" in
      on) authenticated=1; user=$6 ;;
      off) authenticated=0 ;;
      '') ;;
      *) echo "bad authenticated" >&2; exit 2 ;;
    esac
    [ $# -lt 7 ] || printf '%s' "$7" > "$file.$kind.password"
    # Like the real tool, setting a proxy's server also switches it on.
    printf 'Yes\n%s\n%s\n%s\n%s\n' "$3" "$4" "$authenticated" "$user" > "$file.$kind"
    ;;
  *)
    echo "** Error: unknown subcommand $1" >&2
    exit 1
    ;;
esac
exit 0
