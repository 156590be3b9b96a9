#!/usr/bin/env bash
# Makes the throw-away certificates of the PDF signing tests with the openssl
# command line. Usage: make_signing_fixtures.sh DIR
#   DIR/ca.pem                  root CA (also the TSA's and the TLS server's issuer)
#   DIR/inter.pem               intermediate CA under the root
#   DIR/rsa.pem, rsa.key        RSA-2048 leaf "Test Signer" under the intermediate
#   DIR/ec.pem, ec.key          EC P-256 leaf "Test EC Signer" under the intermediate
#   DIR/rsa.p12                 RSA leaf and key only
#   DIR/rsa-chain.p12           RSA leaf, key and the intermediate
#   DIR/ec-chain.p12            EC leaf, key and the intermediate
#   DIR/mismatch.p12            the RSA leaf with a key of its own (not the leaf's)
#   DIR/empty-pass.p12          RSA leaf and key, empty password
#   DIR/tsa.pem, tsa.key        time-stamping certificate under the root
#   DIR/tsa.cnf                 openssl ts configuration for the test TSA
#   DIR/tsa-bulky.cnf           the same, with 50 further certificates in each token
#   DIR/server.pem, server.key  TLS certificate for 127.0.0.1 under the root
#   DIR/other-ca.pem            an unrelated CA (trusted by nothing)
# Every .p12 but empty-pass.p12 has the password in DIR/password.txt.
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
printf 'p12-secret-Qx7' > password.txt
pass="pass:$(cat password.txt)"

cat > ext.cnf <<'CNF'
[inter]
basicConstraints = critical,CA:true,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[server]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
CNF

make_ca() {  # name subject
  quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 -subj "$2" \
    -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
issue() {  # name subject issuer ext keyargs...
  local name=$1 subj=$2 ca=$3 ext=$4
  shift 4
  quiet openssl req -new "$@" -nodes -keyout "$name.key" -out "$name.csr" -subj "$subj"
  quiet openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -days 365 \
    -out "$name.pem" -extfile ext.cnf -extensions "$ext"
}

make_ca ca "/CN=Folivant Test Root CA"
make_ca other-ca "/CN=Unrelated CA"
issue inter "/CN=Folivant Test Intermediate CA" ca inter -newkey rsa:2048
issue rsa "/CN=Test Signer/O=Folivant Tests" inter leaf -newkey rsa:2048
issue ec "/CN=Test EC Signer/O=Folivant Tests" inter leaf -newkey ec -pkeyopt ec_paramgen_curve:P-256
issue tsa "/CN=Folivant Test TSA" ca tsa -newkey rsa:2048
issue server "/CN=127.0.0.1" ca server -newkey rsa:2048
quiet openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out stray.key

quiet openssl pkcs12 -export -in rsa.pem -inkey rsa.key -name "Test Signer" -out rsa.p12 -passout "$pass"
quiet openssl pkcs12 -export -in rsa.pem -inkey rsa.key -certfile inter.pem -out rsa-chain.p12 -passout "$pass"
quiet openssl pkcs12 -export -in ec.pem -inkey ec.key -certfile inter.pem -out ec-chain.p12 -passout "$pass"
quiet openssl pkcs12 -export -in rsa.pem -inkey rsa.key -out empty-pass.p12 -passout pass:
# openssl refuses to pair a certificate with a key that is not its own, so
# the key goes in alone and the certificate as a further certificate.
quiet openssl pkcs12 -export -inkey stray.key -nocerts -certfile rsa.pem -out mismatch.p12 -passout "$pass"

echo 01 > tsa-serial
cat > tsa.cnf <<CNF
[tsa]
default_tsa = test_tsa
[test_tsa]
dir = $PWD
serial = \$dir/tsa-serial
crypto_device = builtin
signer_cert = \$dir/tsa.pem
signer_key = \$dir/tsa.key
certs = \$dir/ca.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.5
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CNF
# Tokens of some 40 KB: more than a signer reserves for a token at first.
for _ in $(seq 25); do cat ca.pem inter.pem; done > bulky.pem
sed -e "s|^certs = .*|certs = \$dir/bulky.pem|" tsa.cnf > tsa-bulky.cnf
rm -f ./*.csr ./*.srl quiet.err
echo ok
