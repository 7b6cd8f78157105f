#!/usr/bin/env node
// Compiles the front-end folder into kalvo.exe: stages gui/public and the published
// libraries into one folder of the build tree, stores every file as one Brotli stream
// (22-bit window), builds a perfect-hash index over the paths, computes the policy hash
// sources of the scripts, and writes a C++ table plus an assembler file that pulls the
// stored bytes in with .incbin.
//
//   node compile-folder.mjs --public DIR --modules DIR --package FILE
//                           --stage DIR --out DIR --site-host HOST [--cache DIR]
//
// HOST, the product web site's host name, replaces SITE_HOST_PLACEHOLDER in the own pages.

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import zlib from 'node:zlib';

import { buildPerfectHash } from './perfect-hash.mjs';
import { inlineScripts } from './inline-scripts.mjs';

const brotliCompress = promisify(zlib.brotliCompress);

// Where each published file comes from in its package, and where it is served.
// `count` is how many files a copied folder must hold.
const LIBRARIES = [
  { name: 'mermaid', files: [['dist/mermaid.min.js', '/mermaid/mermaid.min.js']] },
  {
    name: 'pdfjs-dist',
    files: [['build/pdf.worker.min.mjs', '/pdf.worker.min.mjs']],
    folders: [['cmaps', '/cmaps', 169], ['standard_fonts', '/standard_fonts', 16]],
  },
  {
    name: 'katex',
    files: [['dist/katex.min.css', '/katex/katex.min.css']],
    folders: [['dist/fonts', '/katex/fonts', 60]],
  },
  {
    name: 'highlight.js',
    files: [
      ['styles/github.min.css', '/hljs/github.min.css'],
      ['styles/github-dark.min.css', '/hljs/github-dark.min.css'],
    ],
  },
];

const BROTLI_WINDOW_BITS = 22;
const SITE_HOST_PLACEHOLDER = '__KALVO_SITE_HOST__';
// A plain DNS name: it lands in page markup and in a script literal.
const HOST_NAME = /^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$/;

function fail(message) {
  console.error(`compile-folder: ${message}`);
  process.exit(1);
}

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) fail(`bad argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const need of ['public', 'modules', 'package', 'stage', 'out', 'site-host']) {
    if (!args[need]) fail(`missing --${need}`);
  }
  if (!HOST_NAME.test(args['site-host'])) fail(`--site-host ${args['site-host']} is not a host name`);
  return args;
}

// Every file below dir, as [served path, file path]; dot-files are tooling, not content.
function walk(dir, prefix = '') {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (entry.name.startsWith('.')) continue;
    const full = path.join(dir, entry.name);
    const served = `${prefix}/${entry.name}`;
    if (entry.isDirectory()) out.push(...walk(full, served));
    else if (entry.isFile()) out.push([served, full]);
  }
  return out;
}

function librarySources(modules, pinned) {
  const out = [];
  for (const lib of LIBRARIES) {
    const root = path.join(modules, lib.name);
    const manifest = path.join(root, 'package.json');
    if (!fs.existsSync(manifest)) fail(`${lib.name} is not installed in ${modules}: run npm ci in gui/`);
    const installed = JSON.parse(fs.readFileSync(manifest, 'utf8')).version;
    if (installed !== pinned[lib.name]) {
      fail(`${lib.name} ${installed} is installed but ${pinned[lib.name]} is pinned: run npm ci in gui/`);
    }
    for (const [from, to] of lib.files ?? []) {
      const file = path.join(root, from);
      if (!fs.existsSync(file)) fail(`${lib.name} has no ${from}`);
      out.push([to, file]);
    }
    for (const [from, to, count] of lib.folders ?? []) {
      const files = walk(path.join(root, from), to);
      if (files.length !== count) fail(`${lib.name}/${from} holds ${files.length} files, expected ${count}`);
      out.push(...files);
    }
  }
  return out;
}

function sha256(bytes) {
  return crypto.createHash('sha256').update(bytes).digest();
}

function hashSource(bytes) {
  return `'sha256-${sha256(bytes).toString('base64')}'`;
}

async function compress(bytes, servedPath, cacheDir) {
  const key = `${sha256(bytes).toString('hex')}-w${BROTLI_WINDOW_BITS}.br`;
  const cached = cacheDir ? path.join(cacheDir, key) : null;
  if (cached && fs.existsSync(cached)) return fs.readFileSync(cached);
  const text = /\.(html|js|mjs|css|svg|json|txt)$/.test(servedPath);
  const stored = await brotliCompress(bytes, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
      [zlib.constants.BROTLI_PARAM_LGWIN]: BROTLI_WINDOW_BITS,
      [zlib.constants.BROTLI_PARAM_MODE]: text
        ? zlib.constants.BROTLI_MODE_TEXT
        : zlib.constants.BROTLI_MODE_GENERIC,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
  // Guard the stored form: what the program decodes must be the file, bit for bit.
  if (!zlib.brotliDecompressSync(stored).equals(bytes)) fail(`${servedPath} does not round-trip`);
  if (cached) {
    fs.mkdirSync(cacheDir, { recursive: true });
    fs.writeFileSync(`${cached}.tmp`, stored);
    fs.renameSync(`${cached}.tmp`, cached);
  }
  return stored;
}

// A C++ string literal; octal escapes cannot run into the next character.
function cString(text) {
  let out = '"';
  for (const byte of Buffer.from(text, 'utf8')) {
    if (byte === 0x22 || byte === 0x5c) out += `\\${String.fromCharCode(byte)}`;
    else if (byte >= 0x20 && byte < 0x7f) out += String.fromCharCode(byte);
    else out += `\\${byte.toString(8).padStart(3, '0')}`;
  }
  return `${out}"`;
}

function cArray(type, name, values, perLine = 1) {
  if (values.length === 0) return null;
  const rows = [];
  for (let i = 0; i < values.length; i += perLine) rows.push(`    ${values.slice(i, i + perLine).join(', ')},`);
  return `constinit const ${type} ${name}[] = {\n${rows.join('\n')}\n};`;
}

function spanOf(name, present) {
  return present ? name : '{}';
}

function writeIfChanged(file, text) {
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text) return;
  fs.writeFileSync(file, text);
}

function hashTableSource(prefix, table) {
  const buckets = cArray('std::uint32_t', `${prefix}_BUCKETS`, table.buckets.map((v) => `${v}u`), 10);
  const slots = cArray('std::uint32_t', `${prefix}_SLOTS`, table.slots.map((v) => `${v}u`), 10);
  const decl = [buckets, slots].filter(Boolean).join('\n');
  const index = `kfw::PerfectHashIndex{${spanOf(`${prefix}_BUCKETS`, buckets)}, ${spanOf(`${prefix}_SLOTS`, slots)}}`;
  return { decl, index };
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const pinned = JSON.parse(fs.readFileSync(args.package, 'utf8')).dependencies ?? {};

  const own = fs.existsSync(args.public) ? walk(args.public) : [];
  const sources = [...own, ...librarySources(args.modules, pinned)];
  const seen = new Map();
  for (const [served, file] of sources) {
    if (seen.has(served)) fail(`${served} comes from both ${seen.get(served)} and ${file}`);
    seen.set(served, file);
  }
  // Byte order of the paths: the table order is the same on every build host.
  sources.sort(([a], [b]) => Buffer.compare(Buffer.from(a), Buffer.from(b)));

  // The staged copy is what the tests compare the decoded files with.
  fs.rmSync(args.stage, { recursive: true, force: true });
  const files = [];
  const ownFiles = new Set(own.map(([, file]) => file));
  for (const [served, file] of sources) {
    let bytes = fs.readFileSync(file);
    // Before staging and hashing: the staged copy and the policy hashes follow the served bytes.
    if (ownFiles.has(file) && served.endsWith('.html')) {
      bytes = Buffer.from(bytes.toString('utf8').replaceAll(SITE_HOST_PLACEHOLDER, args['site-host']), 'utf8');
    }
    const staged = path.join(args.stage, ...served.split('/').filter(Boolean));
    fs.mkdirSync(path.dirname(staged), { recursive: true });
    fs.writeFileSync(staged, bytes);
    files.push({ path: served, bytes });
  }
  await Promise.all(
    files.map(async (f) => {
      f.stored = await compress(f.bytes, f.path, args.cache);
    }),
  );

  const assetHashes = files
    .filter((f) => /\.(js|mjs)$/.test(f.path))
    .map((f) => ({ path: f.path, source: hashSource(f.bytes) }));
  const pages = files
    .filter((f) => f.path.endsWith('.html'))
    .map((f) => ({
      path: f.path,
      hashes: inlineScripts(f.bytes.toString('utf8')).map((text) => hashSource(Buffer.from(text, 'utf8'))),
    }));

  fs.mkdirSync(args.out, { recursive: true });
  const blobPath = path.resolve(args.out, 'frontend_assets.bin');
  let offset = 0;
  const blobParts = [];
  for (const f of files) {
    f.offset = offset;
    offset += f.stored.length;
    blobParts.push(f.stored);
  }
  fs.writeFileSync(blobPath, Buffer.concat(blobParts));

  const asm = [
    '/* Generated by gui/tools/compile-folder.mjs from the front-end folder. Do not edit. */',
    '\t.section .rdata,"dr"',
    '\t.balign 16',
  ];
  const blobLiteral = JSON.stringify(blobPath);
  files.forEach((f, i) => {
    asm.push(`\t.globl kalvo_asset_${i}`, `kalvo_asset_${i}:`,
      `\t.incbin ${blobLiteral}, ${f.offset}, ${f.stored.length}`);
  });
  // Always rewritten: the object must follow the blob even when the layout is unchanged.
  fs.writeFileSync(path.join(args.out, 'frontend_assets_data.S'), `${asm.join('\n')}\n`);

  const fileIndex = hashTableSource('FILE', buildPerfectHash(files.map((f) => f.path)));
  const pageIndex = hashTableSource('PAGE', buildPerfectHash(pages.map((p) => p.path)));
  const cpp = [
    '// Generated by gui/tools/compile-folder.mjs from the front-end folder. Do not edit.',
    '#include <cstdint>',
    '',
    '#include "config/frontend_assets.h"',
    '',
  ];
  if (files.length > 0) {
    cpp.push('extern "C" {');
    files.forEach((_, i) => cpp.push(`extern const unsigned char kalvo_asset_${i}[];`));
    cpp.push('}', '');
  }
  cpp.push('namespace kalvo_lib::config {', 'namespace {', '', 'using kfw::CspHashKind;', '');
  const fileRows = files.map(
    (f, i) => `{${cString(f.path)}, kalvo_asset_${i}, ${f.stored.length}u, ${f.bytes.length}u}`,
  );
  const filesDecl = cArray('kfw::EmbeddedAsset', 'FILES', fileRows);
  if (filesDecl) cpp.push(filesDecl);
  if (fileIndex.decl) cpp.push(fileIndex.decl);
  const assetDecl = cArray(
    'kfw::CspHash',
    'ASSET_SCRIPT_HASHES',
    assetHashes.map((h) => `{CspHashKind::script, ${cString(h.source)}}`),
  );
  if (assetDecl) cpp.push(assetDecl);
  const pageRows = pages.map((p, i) => {
    const decl = cArray('kfw::CspHash', `PAGE_${i}_HASHES`, p.hashes.map((h) => `{CspHashKind::script, ${cString(h)}}`));
    if (decl) cpp.push(decl);
    return `{${cString(p.path)}, ${spanOf(`PAGE_${i}_HASHES`, decl)}}`;
  });
  const pagesDecl = cArray('kfw::PageCspHashes', 'PAGE_SCRIPT_HASHES', pageRows);
  if (pagesDecl) cpp.push(pagesDecl);
  if (pageIndex.decl) cpp.push(pageIndex.decl);
  cpp.push(
    '',
    '}  // namespace',
    '',
    'constinit const kfw::EmbeddedAssets FRONTEND_ASSETS{',
    `    ${spanOf('FILES', filesDecl)}, ${fileIndex.index},`,
    `    ${spanOf('ASSET_SCRIPT_HASHES', assetDecl)},`,
    `    ${spanOf('PAGE_SCRIPT_HASHES', pagesDecl)}, ${pageIndex.index}};`,
    '',
    '}  // namespace kalvo_lib::config',
    '',
  );
  writeIfChanged(path.join(args.out, 'frontend_assets_data.cpp'), cpp.join('\n'));

  const stored = files.reduce((n, f) => n + f.stored.length, 0);
  const decoded = files.reduce((n, f) => n + f.bytes.length, 0);
  const summary = {
    files: files.map((f) => ({ path: f.path, stored: f.stored.length, decoded: f.bytes.length })),
    asset_script_hashes: assetHashes,
    page_script_hashes: pages,
    stored,
    decoded,
  };
  writeIfChanged(path.join(args.out, 'frontend_assets.json'), `${JSON.stringify(summary, null, 1)}\n`);
  console.log(`compile-folder: ${files.length} files, ${stored} bytes stored for ${decoded} decoded`);
}

await main();
