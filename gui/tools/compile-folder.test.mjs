// Rules of the folder compiler that the program cannot check by itself: which text of a
// page a policy hash covers, and that the perfect hash places every key.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { inlineScripts } from './inline-scripts.mjs';
import { buildPerfectHash, lookup } from './perfect-hash.mjs';

test('inline scripts are the exact text between the tags, src scripts excluded', () => {
  const cases = [
    ['<script>a()</script>', ['a()']],
    ['<script src="/x.js"></script><script>b()</script>', ['b()']],
    ['<SCRIPT type="module">c()</SCRIPT >', ['c()']],
    ['<script data-src="x">d()</script>', ['d()']],
    ["<script SRC='/y.js'>ignored</script>", []],
    ['<script>\r\n  e()\r\n</script>', ['\n  e()\n']],
    ['<script>f("\r")</script>', ['f("\n")']],
    ['<!-- <script>no()</script> --><script>g()</script>', ['g()']],
    ['<!--><script>g2()</script><!---><script>g3()</script>-->', ['g2()', 'g3()']],
    ['<script>var s = "</scripts>"; h()</script>', ['var s = "</scripts>"; h()']],
    ['<script>i()</script\n>', ['i()']],
    ['<style>.a::after { content: "<script>no()</script>" }</style>', []],
    ['<title><script>no()</script></title><script>j()</script>', ['j()']],
    ['<script title="a>b">k()</script>', ['k()']],
    ['<script></script>', ['']],
    ['<p>x < y</p><script>l()</script>', ['l()']],
  ];
  for (const [html, expected] of cases) assert.deepEqual(inlineScripts(html), expected, html);
});

test('inline scripts keep document order across a whole page', () => {
  const page = [
    '<!doctype html><html><head><meta charset="utf-8">',
    '<style nonce="__KFW_STYLE_NONCE__">body{}</style>',
    '<script>first()</script></head><body>',
    '<script src="/brand/kalvo-logo.js"></script>',
    '<script>second()</script></body></html>',
  ].join('\n');
  assert.deepEqual(inlineScripts(page), ['first()', 'second()']);
});

test('the perfect hash gives every key its own slot', () => {
  for (const count of [0, 1, 2, 7, 262, 1000]) {
    const keys = Array.from({ length: count }, (_, i) => `/cmaps/Uni-${i}-H.bcmap`);
    const table = buildPerfectHash(keys);
    const seen = new Set();
    keys.forEach((k, i) => {
      assert.equal(lookup(table, k), i, k);
      seen.add(lookup(table, k));
    });
    assert.equal(seen.size, count);
  }
});

test('the perfect hash refuses duplicate keys', () => {
  assert.throws(() => buildPerfectHash(['/a', '/a']), /duplicate/);
});
