#!/usr/bin/env bash
# Makes a throw-away certificate authority, signer certificates and detached
# CMS signatures for the signature and update tests, all with the openssl
# command line. Usage: make_signing_fixtures.sh DIR
#   DIR/ca.pem, DIR/other-ca.pem      trusted CA and an unrelated CA
#   DIR/<name>.pem, DIR/<name>.key    signers: trevani ("trevani software"),
#                                     other ("Other Co"), expired, stranger
#                                     (issued by other-ca), orgonly (O only),
#                                     tlsonly (serverAuth only), server (TLS
#                                     server certificate for 127.0.0.1)
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
quiet() {
  if ! "$@" >/dev/null 2>quiet.err; then
    echo "failed: $*" >&2
    cat quiet.err >&2
    exit 1
  fi
}

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[leaf]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
[server]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
[tls]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
CNF

make_ca() {  # name subject
  quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "$2" -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
make_leaf() {  # name subject ca ext [days-offset-args]
  local name=$1 subj=$2 ca=$3 ext=$4
  shift 4
  quiet openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "$subj"
  quiet openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial \
    -out "$name.pem" -extfile ext.cnf -extensions "$ext" "$@"
}

make_ca ca "/CN=Folivant Test Publisher CA"
make_ca other-ca "/CN=Unrelated CA"
make_leaf trevani "/CN=trevani software/O=Trevani" ca leaf -days 365
make_leaf other "/CN=Other Co" ca leaf -days 365
make_leaf stranger "/CN=Trevani Software" other-ca leaf -days 365
make_leaf orgonly "/O=Trevani Software" ca leaf -days 365
make_leaf tlsonly "/CN=Trevani Software" ca tls -days 365
make_leaf server "/CN=127.0.0.1" ca server -days 365
# An expired signer, valid for one day in 2020: openssl x509 cannot set past
# dates here, openssl ca can.
quiet openssl req -newkey rsa:2048 -nodes -keyout expired.key -out expired.csr -subj "/CN=Trevani Software"
mkdir -p ca-db/new
: > ca-db/index.txt
echo 1000 > ca-db/serial
cat > ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
dir = ca-db
database = ca-db/index.txt
new_certs_dir = ca-db/new
serial = ca-db/serial
default_md = sha256
policy = any
[any]
commonName = supplied
[leaf]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
CNF
quiet openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20200102000000Z -extensions leaf -notext
echo ok
