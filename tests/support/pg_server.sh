#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests: a fresh cluster in a folder of its own, reached
# through a Unix socket in that folder only (no TCP port), trusted for local connections, and
# stopped and deleted at the end.
#
#   pg_server.sh start DIR PORT   initdb DIR/data, start the server with its socket in DIR/sock
#   pg_server.sh stop DIR         stop it and remove DIR
#
# The tests find it through DUVO_TEST_PG_URL =
#   postgresql://postgres@/postgres?host=DIR/sock&port=PORT
# initdb and the server refuse to run as root; as root they run as the distribution's
# "postgres" user (runuser).
set -euo pipefail
action=$1
dir=$2

bindir=""
for candidate in /usr/lib/postgresql/*/bin; do
  [ -x "$candidate/initdb" ] && bindir=$candidate
done
if [ -z "$bindir" ] && command -v initdb >/dev/null 2>&1; then
  bindir=$(dirname "$(command -v initdb)")
fi

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case "$action" in
  start)
    port=$3
    if [ -z "$bindir" ]; then
      echo "pg_server: PostgreSQL is not installed (scripts/install-deps.sh installs it)" >&2
      exit 1
    fi
    # A server left over from an interrupted run is stopped first.
    if [ -f "$dir/data/postmaster.pid" ]; then
      as_server_user "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    mkdir -p "$dir/sock"
    if [ "$(id -u)" -eq 0 ]; then
      chown -R postgres: "$dir"
    fi
    as_server_user "$bindir/initdb" -D "$dir/data" -U postgres --auth=trust --encoding=UTF8 \
      --locale=C >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # Only for tests: nothing here must survive a crash, so no waiting for the disk.
    as_server_user "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir/sock' -p $port \
          -c fsync=off -c synchronous_commit=off -c full_page_writes=off \
          -c max_connections=200" start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    echo "postgresql://postgres@/postgres?host=$dir/sock&port=$port"
    ;;
  stop)
    if [ -n "$bindir" ] && [ -f "$dir/data/postmaster.pid" ]; then
      as_server_user "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: pg_server.sh start DIR PORT | stop DIR" >&2
    exit 2
    ;;
esac
