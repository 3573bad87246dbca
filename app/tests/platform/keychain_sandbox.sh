#!/bin/bash
# Runs a command against a throw-away Secret Service, never the user's keyring:
# HOME and the XDG directories live in a temporary directory (named to the
# command in VELMORA_KEYCHAIN_SANDBOX), the session bus is a private one that
# starts no service on demand, and --with-keyring starts gnome-keyring-daemon
# on it with an unlocked "login" collection. --without-keyring leaves the bus
# without any Secret Service.
#
#   keychain_sandbox.sh --with-keyring|--without-keyring <command> [arguments...]
set -euo pipefail

mode=${1:-}
case $mode in
--with-keyring | --without-keyring) shift ;;
*)
    echo "usage: $0 --with-keyring|--without-keyring <command> [arguments...]" >&2
    exit 2
    ;;
esac
[ $# -gt 0 ] || { echo "$0: no command given" >&2; exit 2; }

# The keyring's own password: a non-empty one, so that its file on disk is
# encrypted and a secret found there in the clear is a real fault.
keyring_password=velmora-fixture

keyring_pid=""

# No daemon outlives the run, whatever the command's outcome.
stop_keyring() {
    if [ -n "$keyring_pid" ]; then
        kill "$keyring_pid" 2>/dev/null || true
        wait "$keyring_pid" 2>/dev/null || true
    fi
}

run_inside_bus() {
    trap stop_keyring EXIT

    if [ "$mode" = --with-keyring ]; then
        printf '%s' "$keyring_password" |
            gnome-keyring-daemon --foreground --unlock --components=secrets \
                >"$VELMORA_KEYCHAIN_SANDBOX/keyring.env" &
        keyring_pid=$!
        wait_for_unlocked_login_collection
        # Whatever the daemon announces (a control socket in some versions).
        while IFS= read -r line; do
            case $line in [A-Z_]*=*) export "${line?}" ;; esac
        done <"$VELMORA_KEYCHAIN_SANDBOX/keyring.env"
    fi

    local status=0
    "$@" || status=$?
    exit "$status"
}

# The default alias answers once the daemon owns its bus name and has opened
# the login keyring; "false" means unlocked.
wait_for_unlocked_login_collection() {
    local answer
    for _ in $(seq 1 100); do
        answer=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets \
            /org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get \
            string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null) || answer=""
        case $answer in
        *false*) return 0 ;;
        *true*) echo "$0: the login collection is locked" >&2; exit 1 ;;
        esac
        kill -0 "$keyring_pid" 2>/dev/null || { echo "$0: gnome-keyring-daemon exited" >&2; exit 1; }
        sleep 0.1
    done
    echo "$0: gnome-keyring-daemon opened no unlocked login collection in 10 s" >&2
    exit 1
}

if [ "${VELMORA_KEYCHAIN_SANDBOX_BUS:-}" = 1 ]; then
    run_inside_bus "$@"
fi

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/velmora-keychain.XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home/.local/share" "$sandbox/home/.config" "$sandbox/home/.cache" \
    "$sandbox/runtime" "$sandbox/bus-services"
chmod 700 "$sandbox/runtime"

# Like the stock session bus, but with an empty service directory: the stock
# one would start gnome-keyring on the first call and hide a missing service.
cat >"$sandbox/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$sandbox/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$sandbox/bus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

export VELMORA_KEYCHAIN_SANDBOX="$sandbox"
export HOME="$sandbox/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$sandbox/runtime"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
export VELMORA_KEYCHAIN_SANDBOX_BUS=1

status=0
dbus-run-session --config-file="$sandbox/session.conf" -- bash "$0" "$mode" "$@" || status=$?
exit "$status"
