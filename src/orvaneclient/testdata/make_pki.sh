#!/usr/bin/env bash
# Makes the Orvane tests' certificates in DIR: a test CA and a server
# certificate for localhost (DNS:localhost, IP:127.0.0.1), and a second CA
# the client does not trust with a server certificate of its own. RSA keys,
# so the TLS 1.2 server can offer ECDHE-RSA suites.
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
mk_ca() {  # name
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 \
    -subj "/O=Folivant Test/CN=$1" -addext basicConstraints=critical,CA:TRUE 2>/dev/null
}
mk_server() {  # name ca
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/O=Folivant Test/CN=localhost" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 30 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
mk_ca ca
mk_ca other-ca
mk_server server ca
mk_server stranger other-ca
