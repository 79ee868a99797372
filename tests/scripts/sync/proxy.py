"""A server on 127.0.0.1 in front of the test's Radicale, for what Radicale
itself cannot show the sync:

  proxy.py UPSTREAM digest USER PASSWORD
      asks for a Digest login (RFC 7616, MD5, qop auth) and checks every
      answer to it; what passes goes on to Radicale with its Basic login
      (alice, secret);
  proxy.py UPSTREAM changing HREF_END
      answers 412 to every PUT with If-Match on a path ending in HREF_END,
      as if another client changed that card each time; the rest goes on;
  proxy.py UPSTREAM racing
      before a PUT on a collection goes on, puts a card of its own
      ("Stranger") there, as another client would at that moment.

Prints its port on the first line, then serves until killed."""
import base64
import hashlib
import http.client
import http.server
import re
import secrets
import sys
import urllib.parse

upstream = urllib.parse.urlsplit(sys.argv[1])
mode = sys.argv[2]
REALM = "orneka-test"
nonces = set()


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def digest_ok(header, method):
    if not header.startswith("Digest "):
        return False
    fields = {k: a or b for k, a, b in re.findall(r'(\w+)=(?:"([^"]*)"|([^\s,]*))', header[7:])}
    user, password = sys.argv[3], sys.argv[4]
    if fields.get("username") != user or fields.get("realm") != REALM or fields.get("nonce") not in nonces:
        return False
    if fields.get("qop") != "auth" or fields.get("algorithm", "MD5") != "MD5":
        return False
    ha1 = md5("%s:%s:%s" % (user, REALM, password))
    ha2 = md5("%s:%s" % (method, fields.get("uri", "")))
    expected = md5(":".join([ha1, fields["nonce"], fields.get("nc", ""), fields.get("cnonce", ""), "auth", ha2]))
    return secrets.compare_digest(expected, fields.get("response", ""))


def forward(method, path, body, headers):
    headers["Authorization"] = "Basic " + base64.b64encode(b"alice:secret").decode()
    conn = http.client.HTTPConnection(upstream.hostname, upstream.port)
    conn.request(method, path, body=body, headers=headers)
    reply = conn.getresponse()
    data = reply.read()
    passed = [(k, v) for k, v in reply.getheaders()
              if k.lower() not in ("content-length", "connection", "transfer-encoding", "www-authenticate")]
    conn.close()
    return reply.status, passed, data


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, status, headers=(), body=b""):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if mode == "digest" and not digest_ok(self.headers.get("Authorization", ""), self.command):
            nonce = secrets.token_hex(16)
            nonces.add(nonce)
            challenge = 'Digest realm="%s", qop="auth", algorithm=MD5, nonce="%s"' % (REALM, nonce)
            return self.answer(401, [("WWW-Authenticate", challenge)])
        if (mode == "changing" and self.command == "PUT" and self.headers.get("If-Match") and
                self.path.endswith(sys.argv[3])):
            return self.answer(412)
        if mode == "racing" and self.command == "PUT" and self.path.endswith("/"):
            card = b"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:stranger\r\nFN:Stranger\r\nN:Stranger;;;;\r\nEND:VCARD\r\n"
            forward("PUT", self.path + "stranger.vcf", card, {"Content-Type": "text/vcard"})
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("authorization", "host", "connection")}
        status, passed, data = forward(self.command, self.path, body, headers)
        self.answer(status, passed, data)

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_PROPPATCH = do_OPTIONS = handle_any

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
