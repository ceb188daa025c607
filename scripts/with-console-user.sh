#!/usr/bin/env bash
# Runs a command as root beside a person's GNOME Wayland session, the way a Debian machine has
# them when its machine service runs: an account "bzsinama" (uid 4242) in a private copy of the
# user database, its runtime folder /run/user/4242 (0700, the user's), logind's seat and session
# files naming its Wayland session "c1" as seat0's active one (without a DISPLAY), and the session
# itself run as that user: the session bus at /run/user/4242/bus, PipeWire, WirePlumber and the
# headless compositor with its XWayland (with-mutter.sh; with --shell GNOME Shell), whose display
# and cookie file are named only in the user manager's environment, as GNOME's session puts them
# there (a stand-in of the user manager on the user's bus, user-manager-standin.py). The session
# runs in a cgroup of the user's systemd manager, as GNOME Shell does there, so the compositor
# starts XWayland only when the first X client connects. Needs root in a mount namespace of its
# own, whose /run it replaces (run_e2e.sh --console-user gives both).
#   with-console-user.sh [--shell] -- command [arguments…]
# The command gets BZ_CONSOLE_UID, BZ_CONSOLE_DESKTOP (mutter or gnome-shell) and BZ_CONSOLE_ENV, a
# file of the session's environment (one VAR=value a line), to start the user's own programs
# with. Everything is stopped by PID.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
desktop=()
compositor=mutter
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    --shell) desktop+=(--shell); compositor=gnome-shell; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "usage: $0 [--shell] -- command…" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "with-console-user.sh needs root" >&2; exit 2; }

uid=4242
name=bzsinama
if getent passwd "$uid" >/dev/null; then echo "uid $uid is taken on this machine" >&2; exit 2; fi

work=$(mktemp -d)
chmod 755 "$work"
desktop_pid=
manager_pid=
cgroup=
cgroup_top=
user_pid_file="$work/session/pid"
cleanup() {
  if [ -n "$manager_pid" ]; then
    kill "$manager_pid" 2>/dev/null || true
    wait "$manager_pid" 2>/dev/null || true
  fi
  if [ -n "$desktop_pid" ]; then
    # The session's placeholder command ends; with-mutter.sh then stops its session. A session
    # that never got as far is asked to stop itself.
    if [ -s "$user_pid_file" ]; then
      kill "$(cat "$user_pid_file")" 2>/dev/null || true
    else
      kill "$desktop_pid" 2>/dev/null || true
    fi
    wait "$desktop_pid" 2>/dev/null || true
  fi
  # The cgroup and the parents this run made, once empty (another run may still use a parent);
  # the compositor's XWayland may outlive it for a moment.
  local folder=$cgroup
  for _ in $(seq 1 50); do
    [ -n "$folder" ] && [ -n "$(cat "$folder/cgroup.procs" 2>/dev/null)" ] || break
    sleep 0.1
  done
  while [ -n "$folder" ] && [ "$folder" != "$cgroup_top" ] && rmdir "$folder" 2>/dev/null; do
    folder=$(dirname "$folder")
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The account, seen by every program of this namespace (the session's look their user up).
cp /etc/passwd "$work/passwd"
cp /etc/group "$work/group"
mkdir -m 700 "$work/home"
chown "$uid:$uid" "$work/home"
echo "$name:x:$uid:$uid:Sinama:$work/home:/bin/sh" >>"$work/passwd"
echo "$name:x:$uid:" >>"$work/group"
mount --bind "$work/passwd" /etc/passwd
mount --bind "$work/group" /etc/group

# /run as a login gives it: the user's runtime folder and logind's files, which libsystemd's
# sd-login reads (the service's view of who sits at the console).
mount -t tmpfs -o mode=0755,size=64m bz-run /run
mkdir -m 1777 /run/lock
mkdir -p /run/user /run/systemd/seats /run/systemd/sessions /run/systemd/users
mkdir -m 700 "/run/user/$uid"
chown "$uid:$uid" "/run/user/$uid"
cat >/run/systemd/seats/seat0 <<SEAT
IS_SEAT0=1
CAN_MULTI_SESSION=1
CAN_TTY=1
CAN_GRAPHICAL=1
ACTIVE=c1
ACTIVE_UID=$uid
SESSIONS=c1
UIDS=$uid
SEAT
cat >/run/systemd/sessions/c1 <<SESSION
UID=$uid
USER=$name
ACTIVE=1
IS_DISPLAY=1
STATE=active
REMOTE=0
TYPE=wayland
ORIGINAL_TYPE=wayland
CLASS=user
SCOPE=session-c1.scope
SERVICE=gdm-password
DESKTOP=GNOME
SEAT=seat0
VTNR=2
SESSION
cat >"/run/systemd/users/$uid" <<USER
NAME=$name
STATE=active
RUNTIME=/run/user/$uid
DISPLAY=c1
SESSIONS=c1
ONLINE_SESSIONS=c1
ACTIVE_SESSIONS=c1
USER

# The session's programs in a cgroup of the user's systemd manager, where a Debian machine's
# systemd --user runs GNOME Shell (org.gnome.Shell@wayland.service): the compositor then starts
# its XWayland only once an X client connects, as there (its X11 display "on demand"). The
# cgroup's name is this run's own, so that runs side by side do not share it.
cgroup_top=
for root in /sys/fs/cgroup /sys/fs/cgroup/unified; do
  if [ "$(stat -fc %T "$root" 2>/dev/null)" = cgroup2fs ]; then cgroup_top=$root; break; fi
done
cgroup=
if [ -n "$cgroup_top" ]; then
  cgroup="$cgroup_top/user.slice/user-$uid.slice/user@$uid.service/session.slice"
  cgroup="$cgroup/org.gnome.Shell@wayland-bz$$.service"
  mkdir -p "$cgroup" 2>/dev/null || cgroup=
fi
[ -n "$cgroup" ] ||
  echo "no cgroup of the user's manager here: XWayland starts with the compositor" >&2

# The session, as the user: its placeholder command writes the session's environment and waits
# until the test is over.
mkdir "$work/session"
chown "$uid:$uid" "$work/session"
(
  if [ -n "$cgroup" ] && ! echo "$BASHPID" 2>/dev/null >"$cgroup/cgroup.procs"; then
    echo "could not join $cgroup: XWayland starts with the compositor" >&2
  fi
  exec env -i HOME="$work/home" USER="$name" LOGNAME="$name" SHELL=/bin/sh LANG=C.UTF-8 \
    PATH=/usr/local/bin:/usr/bin:/bin \
    setpriv --reuid="$uid" --regid="$uid" --init-groups \
    "$here/with-mutter.sh" "${desktop[@]}" --xwayland --runtime-dir "/run/user/$uid" -- \
    sh -c 'env >"$1/env.tmp" && mv "$1/env.tmp" "$1/env" && echo $$ >"$1/pid" && exec sleep 100000' \
    sh "$work/session"
) >"$work/desktop.log" 2>&1 &
desktop_pid=$!
for _ in $(seq 1 1200); do
  [ -s "$work/session/env" ] && [ -s "$user_pid_file" ] && break
  kill -0 "$desktop_pid" 2>/dev/null || break
  sleep 0.05
done
if ! [ -s "$work/session/env" ]; then
  echo "the user's session did not come up within 60 s" >&2
  cat "$work/desktop.log" >&2
  exit 1
fi

# The session's XWayland, where the agent shows its connection bar, as GNOME publishes it: the
# shell's compositor hands its display and cookie file to gnome-session (mutter's set_gnome_env:
# org.gnome.SessionManager.Setenv), which puts them into the user manager's environment
# (gsm_util_setenv: SetEnvironment of org.freedesktop.systemd1 on the session bus). Neither
# logind's session file nor the session scope's programs carry them, and there is no
# ~/.Xauthority. The user manager is a stand-in on the user's bus here; the values it is given are
# the session's own: the compositor's public display and the cookie file it wrote.
display=$(sed -n 's/^DISPLAY=//p' "$work/session/env")
cookie=$(ls "/run/user/$uid"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
if [ -z "$display" ] || [ -z "$cookie" ]; then
  echo "the session has no XWayland display (DISPLAY '$display', cookie '$cookie')" >&2
  exit 1
fi
as_user() {
  env -i HOME="$work/home" USER="$name" LOGNAME="$name" LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin \
    XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$uid/bus" \
    setpriv --reuid="$uid" --regid="$uid" --init-groups "$@"
}
as_user "$here/user-manager-standin.py" >"$work/user-manager.log" 2>&1 &
manager_pid=$!
for _ in $(seq 1 400); do
  grep -q hazir "$work/user-manager.log" && break
  kill -0 "$manager_pid" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q hazir "$work/user-manager.log"; then
  echo "the user manager's stand-in did not come up within 20 s" >&2
  cat "$work/user-manager.log" >&2
  exit 1
fi
for assignment in "DISPLAY=$display" "XAUTHORITY=$cookie"; do
  as_user busctl --user call org.freedesktop.systemd1 /org/freedesktop/systemd1 \
    org.freedesktop.systemd1.Manager SetEnvironment as 1 "$assignment"
done

export BZ_CONSOLE_UID=$uid BZ_CONSOLE_ENV="$work/session/env" BZ_CONSOLE_DESKTOP=$compositor
status=0
"$@" || status=$?
exit "$status"
