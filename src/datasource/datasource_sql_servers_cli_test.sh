#!/usr/bin/env bash
# Runs SQL data sources against real servers: a throwaway PostgreSQL 15
# (run as the package's postgres user) and MariaDB, both on 127.0.0.1 with
# free ports and data folders of their own, seeded with a password-protected
# read role and typed tables, and stopped again on every way out.
set -euo pipefail
FVDEV="${FOLIVANT_BIN:?}/fvdev"
PGBIN=/usr/lib/postgresql/15/bin
for tool in "$PGBIN/initdb" "$PGBIN/pg_ctl" psql mariadb-install-db mariadbd mariadb sqlite3 jq; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

tmp=$(mktemp -d)
chmod 755 "$tmp"
pgdata="$tmp/pg"
mydata="$tmp/my"
mypid=""
cleanup() {
  if [ -f "$pgdata/postmaster.pid" ]; then
    runuser -u postgres -- "$PGBIN/pg_ctl" -D "$pgdata" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  if [ -n "$mypid" ]; then
    kill "$mypid" 2>/dev/null || true
    for _ in $(seq 300); do kill -0 "$mypid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
cd "$tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ds() { "$FVDEV" datasource "$@"; }
expect_err() {  # expected-stderr-prefix command...
  local want="$1"; shift
  if "$@" >"$tmp/o" 2>"$tmp/e"; then fail "succeeded: $*"; fi
  case "$(cat "$tmp/e")" in "$want"*) ;; *) fail "stderr of $*: got '$(cat "$tmp/e")', want '$want...'";; esac
}

PW='s3cr3t-Pw;&x'
pgport=$(free_port)
myport=$(free_port)

# ---- PostgreSQL ------------------------------------------------------------------
mkdir "$pgdata" && chown postgres:postgres "$pgdata"
runuser -u postgres -- "$PGBIN/initdb" -D "$pgdata" -A trust -U postgres >/dev/null
runuser -u postgres -- "$PGBIN/pg_ctl" -D "$pgdata" -w -t 60 -l "$pgdata/log" \
  -o "-p $pgport -k $pgdata -c listen_addresses=127.0.0.1" start >/dev/null
# Loopback logins need the password; the socket stays trusted for seeding.
printf 'local all all trust\nhost all all 127.0.0.1/32 scram-sha-256\n' >"$pgdata/pg_hba.conf"
runuser -u postgres -- "$PGBIN/pg_ctl" -D "$pgdata" reload >/dev/null
psql_admin() { runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 -h "$pgdata" -p "$pgport" -U postgres "$@"; }
psql_admin -c "create role reader login password '$PW'" -c "create database shop owner postgres"
psql_admin -d shop <<'SQL'
create table t(id integer, name text, price numeric(10,2), code varchar(10), at timestamptz);
insert into t values (1, 'Ann', 12.50, '007', '2024-01-02 03:04:05+00'), (2, 'Bo', null, 'x', null);
grant select on t to reader;
grant create on schema public to reader;
SQL

# ---- MariaDB -------------------------------------------------------------------------
mkdir "$mydata"
mariadb-install-db --no-defaults --datadir="$mydata" --user=root --auth-root-authentication-method=socket \
  >"$tmp/my-install.log" 2>&1 || { cat "$tmp/my-install.log" >&2; fail "mariadb-install-db"; }
mariadbd --no-defaults --datadir="$mydata" --user=root --bind-address=127.0.0.1 --port="$myport" \
  --socket="$mydata/sock" --pid-file="$mydata/pid" --log-error="$mydata/err.log" --skip-log-bin &
mypid=$!
for _ in $(seq 600); do
  mariadb --no-defaults -S "$mydata/sock" -u root -e 'select 1' >/dev/null 2>&1 && break
  kill -0 "$mypid" 2>/dev/null || { cat "$mydata/err.log" >&2; fail "mariadbd exited"; }
  sleep 0.1
done
mariadb --no-defaults -S "$mydata/sock" -u root <<SQL
create database shop;
create user 'reader'@'127.0.0.1' identified by '$PW';
use shop;
create table t(id integer, name text, price decimal(10,2), code varchar(10), at datetime);
insert into t values (1, 'Ann', 12.50, '007', '2024-01-02 03:04:05'), (2, 'Bo', null, 'x', null);
create table audit(n integer);
delimiter //
create function touch() returns integer modifies sql data begin insert into audit values (1); return 1; end //
delimiter ;
grant select on shop.t to 'reader'@'127.0.0.1';
grant execute on function shop.touch to 'reader'@'127.0.0.1';
grant insert on shop.audit to 'reader'@'127.0.0.1';
SQL

# ---- configurations ----------------------------------------------------------------------
q='select id, name, price, code from t order by id'
jq -n --arg q "$q" --arg pw "$PW" --argjson p "$pgport" \
  '{type:"database",driver:"PostgreSQL",host:"127.0.0.1",port:$p,database:"shop",user:"reader",password:$pw,query:$q}' >pg.json
jq -n --arg q "$q" --arg pw "$PW" --argjson p "$myport" \
  '{type:"database",driver:"mariadb",host:"127.0.0.1",port:$p,database:"shop",user:"reader",password:$pw,query:$q}' >my.json
sqlite3 "$tmp/shop.db" "create table t(id integer, name text, price numeric, code text);
  insert into t values (1,'Ann',12.5,'007'),(2,'Bo',null,'x');"
jq -n --arg q "$q" --arg db "$tmp/shop.db" '{type:"database",driver:"sqlite",database:$db,query:$q}' >lite.json
with_query() { jq --arg q "$2" '.query = $q' "$1"; }

# The same SELECT gives the same rows everywhere (PostgreSQL's varchar stays
# text; MariaDB delivers text, so its "007" becomes the number 7).
ds open lite.json | jq -cS . >lite.out
ds open pg.json | jq -cS . >pg.out
ds open my.json | jq -cS '.rows |= map(.code |= tostring)' >my.out
jq -e '.rows == [{"code":"007","id":1,"name":"Ann","price":12.5},{"code":"x","id":2,"name":"Bo","price":null}]' \
  pg.out >/dev/null || fail "postgres rows: $(cat pg.out)"
cmp -s lite.out pg.out || fail "sqlite and postgres differ: $(cat lite.out) vs $(cat pg.out)"
jq -e '.rows[0].code == "7" and .rows[0].price == 12.5 and .rows[1].price == null' my.out >/dev/null ||
  fail "mariadb rows: $(cat my.out)"
ds open "$(with_query pg.json 'select at from t where id = 1' >pgt.json; echo pgt.json)" |
  jq -e '.rows[0].at | startswith("2024-01-02T03:04:05")' >/dev/null || fail "postgres time"
# Read through the servers' cursors (PostgreSQL in single-row mode, MariaDB
# used rather than stored) the rows are the same; a row that fails after the
# first still lets the first through, where the whole read fails.
for server in pg my; do
  [ "$(ds stream $server.json | jq -cs .)" = "$(ds open $server.json | jq -c .rows)" ] ||
    fail "$server stream: $(ds stream $server.json)"
done
# (OFFSET 0 keeps the sort below the division, so row 1 is computed and
# sent before row 2 fails.)
with_query pg.json 'select id, 10 / (2 - id) as r from (select id from t order by id offset 0) s' >pgz.json
expect_err 'iterate rows: ' ds open pgz.json
grep -q 'division by zero' e || fail "postgres error: $(cat e)"
if ds stream pgz.json >o 2>e; then fail "postgres stream past a division by zero"; fi
[ "$(jq -c . o)" = '{"id":1,"r":10}' ] || fail "postgres stream before the failing row: $(cat o)"
grep -q 'iterate rows: .*division by zero' e || fail "postgres stream error: $(cat e)"
ds test pg.json | jq -e '.ok' >/dev/null || fail "postgres test"
ds test my.json | jq -e '.ok' >/dev/null || fail "mariadb test"

# Read-only sessions, also over a user's connection string.
with_query pg.json 'SELECT 1 AS x INTO t2' >pgw.json
expect_err 'run query: ' ds open pgw.json
grep -q 'read-only transaction' e || fail "not refused as read-only: $(cat e)"
jq --arg pw "$PW" --argjson p "$pgport" \
  '.dsn = "postgres://reader:" + ($pw|@uri) + "@127.0.0.1:\($p)/shop?sslmode=disable" | .query = "SELECT 1 AS x INTO t3"' \
  pg.json >pgdsn.json
expect_err 'run query: ' ds open pgdsn.json
grep -q 'read-only transaction' e || fail "not refused as read-only: $(cat e)"
[ -z "$(psql_admin -d shop -tA -c "select relname from pg_class where relname in ('t2','t3')")" ] ||
  fail "a read-only query created a table"
with_query my.json 'select touch()' >myw.json
expect_err 'run query: ' ds open myw.json
grep -qi 'read only transaction' e || fail "not refused as read-only: $(cat e)"
[ "$(mariadb --no-defaults -S "$mydata/sock" -u root -N -e 'select count(*) from shop.audit')" = 0 ] ||
  fail "a read-only query wrote to MariaDB"
jq --arg pw "$PW" --argjson p "$myport" '.dsn = "reader:" + $pw + "@tcp(127.0.0.1:\($p))/shop"' my.json >mydsn.json
ds open mydsn.json | jq -e '.rows | length == 2' >/dev/null || fail "mariadb connection string"

# Deadlines cancel the running statement: an hour-long sleep returns with the
# deadline error and is then gone from the server (a statement that was only
# abandoned would still be running there; one never cancelled would hold the
# test until its limit).
running_sleeps() {  # pg|my: statements of the server still sleeping
  if [ "$1" = pg ]; then
    psql_admin -tA -c "select count(*) from pg_stat_activity where pid <> pg_backend_pid() and query like 'select pg_sleep(3600)%'"
  else
    mariadb --no-defaults -S "$mydata/sock" -u root -N -e "select count(*) from information_schema.processlist where info like 'select sleep(3600)%'"
  fi
}
for cfg in "pg:select pg_sleep(3600)" "my:select sleep(3600)"; do
  server=${cfg%%:*}
  with_query "$server.json" "${cfg#*:}" >slow.json
  if ds open --timeout 1s slow.json >o 2>e; then fail "${cfg#*:} succeeded"; fi
  grep -qx -e 'run query: context deadline exceeded' -e 'iterate rows: context deadline exceeded' e ||
    fail "${cfg#*:}: $(cat e)"
  for _ in $(seq 1 600); do [ "$(running_sleeps "$server")" = 0 ] && break; sleep 0.1; done
  [ "$(running_sleeps "$server")" = 0 ] || fail "${cfg#*:} was not cancelled on the server"
done

# Wrong passwords fail without showing any password or connection string.
jq '.password = "wrong-Pw1"' pg.json >bad.json
expect_err 'connection failed: ' ds test bad.json
jq '.password = "wrong-Pw1"' my.json >badmy.json
expect_err 'connection failed: ' ds test badmy.json
FOLIVANT_DEBUG=1 ds open pg.json >/dev/null 2>log
for f in "$tmp/e" log; do
  if grep -q -e "$PW" -e 'wrong-Pw1' "$f"; then fail "a password shows in $f"; fi
done
echo "datasource sql servers: all checks passed"
