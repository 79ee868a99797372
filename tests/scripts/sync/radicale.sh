# Radicale for the sync tests and the benchmark: started on 127.0.0.1 and a
# free port, its storage and its users file (one user, a plain password) in
# the folder given, stopped by its pid. Sourced; needs /usr/bin/python3 and
# Debian's radicale.
#
# radicale_start DIR: sets RADICALE_URL (the server's address), RADICALE_BOOK
# (an address book made for the user "alice", password "secret") and
# RADICALE_PID; DIR/pw is the password file. With RADICALE_TLS=1 it speaks
# HTTPS with a self-signed certificate made here (one no system trusts);
# RADICALE_MAX_CONTENT=N refuses requests of more than N bytes.
radicale_start() {
  local dir=$1 port
  mkdir -p "$dir/storage"
  if [ -z "${RADICALE_PORT:-}" ]; then
    RADICALE_PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  fi
  port=$RADICALE_PORT
  printf 'alice:secret\n' >"$dir/users"
  printf 'secret\n' >"$dir/pw"
  chmod 600 "$dir/pw"
  local scheme=http tls=
  if [ -n "${RADICALE_TLS:-}" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 2 \
      -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
    scheme=https
    tls="ssl = True
certificate = $dir/cert.pem
key = $dir/key.pem"
  fi
  cat >"$dir/radicale.cfg" <<CFG
[server]
hosts = 127.0.0.1:$port
${RADICALE_MAX_CONTENT:+max_content_length = $RADICALE_MAX_CONTENT}
$tls
[auth]
type = htpasswd
htpasswd_filename = $dir/users
htpasswd_encryption = plain
[storage]
filesystem_folder = $dir/storage
[logging]
level = warning
CFG
  /usr/bin/python3 -m radicale --config "$dir/radicale.cfg" >"$dir/radicale.log" 2>&1 &
  RADICALE_PID=$!
  RADICALE_URL=$scheme://127.0.0.1:$port/
  RADICALE_BOOK=${RADICALE_URL}alice/book/
  local i
  for i in $(seq 100); do
    curl -s -k -o /dev/null -u alice:secret "$RADICALE_URL" && break
    sleep 0.05
  done
  [ -d "$dir/storage/collection-root/alice/book" ] && return 0
  curl -s -o /dev/null -u alice:secret -X MKCOL "$RADICALE_BOOK" -H 'Content-Type: application/xml' \
    --data '<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop><resourcetype><collection/><C:addressbook/></resourcetype><displayname>Cards</displayname></prop></set></mkcol>'
}

radicale_stop() {
  kill "$RADICALE_PID" 2>/dev/null || true
  wait "$RADICALE_PID" 2>/dev/null || true
}
