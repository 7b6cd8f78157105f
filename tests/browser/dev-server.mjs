// Test-only stand-in for the compiled-in folder's HTTP server: serves gui/public (and the
// diagram library from gui/node_modules) with the same policy rules as the own origin,
// so the pages can be tried before the real server is built.
//   node dev-server.mjs <port>
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const publicDir = path.join(root, "gui/public");
const extra = { "/mermaid/mermaid.min.js": path.join(root, "gui/node_modules/mermaid/dist/mermaid.min.js") };
const POLICY = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
const STYLE_NONCE = "__KFW_STYLE_NONCE__";
// The build setting that the folder compiler puts in the own pages (gui/CMakeLists.txt).
const SITE_HOST = process.env.KALVO_SITE_HOST || "kalvo.ch";
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".png": "image/png", ".mp4": "video/mp4", ".svg": "image/svg+xml" };

const hash = (text) => `'sha256-${crypto.createHash("sha256").update(text).digest("base64")}'`;
function fileOf(key) {
  if (extra[key]) return extra[key];
  const p = path.join(publicDir, key);
  return p.startsWith(publicDir + path.sep) && fs.existsSync(p) && fs.statSync(p).isFile() ? p : null;
}
function scriptHashes() {
  const out = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.m?js$/.test(e.name)) out.push(hash(fs.readFileSync(p)));
    }
  };
  walk(publicDir);
  for (const p of Object.values(extra)) out.push(hash(fs.readFileSync(p)));
  return out;
}
function servePage(source) {
  const text = source.replaceAll("__KALVO_SITE_HOST__", SITE_HOST);
  const inline = [...text.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi)]
    .filter((m) => !/\ssrc\s*=/i.test(m[1] || "")).map((m) => hash(m[2]));
  const nonces = [];
  const body = text.split(STYLE_NONCE).reduce((acc, part) => {
    const n = crypto.randomBytes(8).readBigUInt64LE().toString();
    nonces.push(n);
    return acc + n + part;
  });
  const csp = POLICY.split(";").map((d) => d.trim()).map((d) => {
    if (d.startsWith("script-src ")) return [d, ...scriptHashes(), ...inline].join(" ");
    if (d.startsWith("style-src ")) return [d, ...nonces.map((n) => `'nonce-${n}'`)].join(" ");
    return d;
  }).join("; ");
  return { body, csp };
}

const port = Number(process.argv[2] || 3791);
http.createServer((req, res) => {
  let key = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/\/$/, "");
  const file = fileOf(key) || fileOf(key + ".html");
  if (!file) { res.writeHead(404); res.end(); return; }
  const type = TYPES[path.extname(file)] || "application/octet-stream";
  if (file.endsWith(".html")) {
    const { body, csp } = servePage(fs.readFileSync(file, "utf8"));
    res.writeHead(200, { "Content-Type": type, "Content-Security-Policy": csp });
    res.end(body);
  } else {
    res.writeHead(200, { "Content-Type": type });
    res.end(fs.readFileSync(file));
  }
}).listen(port, "127.0.0.1", () => console.log(`dev-server on ${port}`));
