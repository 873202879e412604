#!/bin/sh
# Takes the place of ssh for a test of remote runs: each "host" is a folder
# on this machine, $JFIFENC_TEST_HOSTS/NAME, and a command for it runs there
# as a login would run it: through a shell, in the host's home (the folder),
# with a login's small environment and $JFIFENC_TEST_HOST_PATH first on the
# PATH. rsync's remote side ("rsync --server ...", as rsync -e starts it)
# is such a command too. $JFIFENC_TEST_SSH_LOG, when set, gets a line per
# call: the host, a tab, the command.
#
# Arguments as ssh takes them: options (those of OpenSSH that take a value
# skip it) before and after the host, "--" ending them; the words after the
# host are joined with blanks into one command line, as ssh sends them.
set -u

host=
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; break ;;
    -[BbcDEeFIiJLlmOopQRSWw]) shift; [ $# -gt 0 ] && shift ;;
    -?*) shift ;;
    *) [ -n "$host" ] && break; host=$1; shift ;;
  esac
done
if [ -z "$host" ] && [ $# -gt 0 ]; then host=$1; shift; fi

home=${JFIFENC_TEST_HOSTS:?}/$host
case "$host" in
  ''|*/*|.|..) home= ;;
esac
if [ -z "$home" ] || [ ! -d "$home" ]; then
  echo "ssh: Could not resolve hostname $host: Name or service not known" >&2
  exit 255
fi

command="$*"
if [ -n "${JFIFENC_TEST_SSH_LOG:-}" ]; then
  printf '%s\t%s\n' "$host" "$(printf '%s' "$command" | tr '\n' ' ')" >> "$JFIFENC_TEST_SSH_LOG"
fi

cd "$home" || exit 255
# A login's environment, not this one's; a sanitizer's settings go along so
# that a checked build of the program behaves there as it does here.
user=$(id -un 2>/dev/null || id -u)
set -- HOME="$home" SHELL=/bin/sh USER="$user" LOGNAME="$user" \
  PATH="${JFIFENC_TEST_HOST_PATH:+$JFIFENC_TEST_HOST_PATH:}/usr/local/bin:/usr/bin:/bin"
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS; do
  eval "value=\${$name-}"
  [ -n "$value" ] && set -- "$@" "$name=$value"
done
if [ -z "$command" ]; then
  exec env -i "$@" /bin/sh -s
fi
exec env -i "$@" /bin/sh -c "$command"
