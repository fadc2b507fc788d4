// Lists the records of a .warc.gz file as warcio reads them, one line each:
//   TYPE TARGET-URI block:CHECK payload:CHECK content:SHA1 status:CODE link:CHECK
// where the block check compares WARC-Block-Digest with the SHA-1 of the
// record's block, the payload check compares WARC-Payload-Digest with the
// SHA-1 of the HTTP body once its transfer coding is taken off, content is
// that SHA-1, and link tells whether WARC-Concurrent-To names a record of the
// file. "-" where a record has no such thing.
//   NODE_PATH=<folder holding warcio> node warc_reader.cjs FILE
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const { WARCParser } = require("warcio");

function base32(bytes) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let out = "";
  let bits = 0;
  let value = 0;
  for (const byte of bytes) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += alphabet[(value >>> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += alphabet[(value << (5 - bits)) & 31];
  while (out.length % 8) out += "=";
  return out;
}

function sha1(bytes) {
  return "sha1:" + base32(crypto.createHash("sha1").update(bytes).digest());
}

function check(header, computed) {
  if (!header) return "-";
  return header === computed ? "ok" : `${header}!=${computed}`;
}

async function main(file) {
  // First pass: the blocks as they are, HTTP messages not parsed.
  const blocks = new Map();
  for await (const record of new WARCParser(fs.createReadStream(file), { parseHttp: false })) {
    blocks.set(record.warcHeader("WARC-Record-ID"), sha1(await record.readFully(false)));
  }
  for await (const record of new WARCParser(fs.createReadStream(file))) {
    const id = record.warcHeader("WARC-Record-ID");
    const isHttp = Boolean(record.httpHeaders);
    const content = isHttp ? sha1(await record.readFully(true)) : "-";
    const concurrent = record.warcHeader("WARC-Concurrent-To");
    const fields = [
      record.warcType,
      record.warcTargetURI || "-",
      "block:" + check(record.warcHeader("WARC-Block-Digest"), blocks.get(id)),
      "payload:" + check(record.warcHeader("WARC-Payload-Digest"), content),
      "content:" + content,
      "status:" + (isHttp && record.httpHeaders.statusCode ? record.httpHeaders.statusCode : "-"),
      "link:" + (concurrent ? (blocks.has(concurrent) ? "ok" : "missing") : "-"),
    ];
    console.log(fields.join(" "));
  }
}

main(process.argv[2]).catch((error) => {
  console.error(String(error));
  process.exit(1);
});
