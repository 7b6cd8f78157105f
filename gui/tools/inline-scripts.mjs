// The text of every inline script of an HTML document, as a browser's parser sees it:
// the content between the opening and closing tag of each script element without a
// "src" attribute, with line breaks normalised to LF. Its SHA-256 is what a policy hash
// source must match.

const RAW_TEXT = new Set(['style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes', 'noscript', 'plaintext']);
const WHITESPACE = /[\t\n\f\r ]/;

// Index of the end tag "</name" followed by whitespace, "/" or ">", searched from `from`.
function endTag(html, name, from) {
  const re = new RegExp(`</${name}[\\t\\n\\f\\r />]`, 'ig');
  re.lastIndex = from;
  const m = re.exec(html);
  return m ? m.index : html.length;
}

// Reads a start tag at html[at] === '<'; gives its name, attribute names and the index after '>'.
function startTag(html, at) {
  let i = at + 1;
  let name = '';
  while (i < html.length && !WHITESPACE.test(html[i]) && html[i] !== '/' && html[i] !== '>') name += html[i++];
  const attributes = [];
  while (i < html.length && html[i] !== '>') {
    if (WHITESPACE.test(html[i]) || html[i] === '/') {
      ++i;
      continue;
    }
    let attr = html[i++];
    while (i < html.length && !WHITESPACE.test(html[i]) && !'/>='.includes(html[i])) attr += html[i++];
    attributes.push(attr.toLowerCase());
    while (i < html.length && WHITESPACE.test(html[i])) ++i;
    if (html[i] !== '=') continue;
    ++i;
    while (i < html.length && WHITESPACE.test(html[i])) ++i;
    const quote = html[i];
    if (quote === '"' || quote === "'") {
      const close = html.indexOf(quote, i + 1);
      i = close < 0 ? html.length : close + 1;
    } else {
      while (i < html.length && !WHITESPACE.test(html[i]) && html[i] !== '>') ++i;
    }
  }
  return { name: name.toLowerCase(), attributes, end: Math.min(i + 1, html.length) };
}

export function inlineScripts(source) {
  // The parser's input preprocessing: CR LF and lone CR become LF.
  const html = source.replace(/\r\n?/g, '\n');
  const scripts = [];
  let i = 0;
  while (i < html.length) {
    const lt = html.indexOf('<', i);
    if (lt < 0) break;
    if (html.startsWith('<!--', lt)) {
      // "<!-->" and "<!--->" are whole (empty) comments: the end may overlap the start.
      const close = html.indexOf('-->', lt + 2);
      i = close < 0 ? html.length : close + 3;
      continue;
    }
    const next = html[lt + 1] ?? '';
    if (next === '!' || next === '?' || next === '/') {
      const close = html.indexOf('>', lt + 1);
      i = close < 0 ? html.length : close + 1;
      continue;
    }
    if (!/[A-Za-z]/.test(next)) {
      i = lt + 1;
      continue;
    }
    const tag = startTag(html, lt);
    i = tag.end;
    if (tag.name === 'script') {
      const close = endTag(html, 'script', i);
      if (!tag.attributes.includes('src')) scripts.push(html.slice(i, close));
      i = close;
    } else if (RAW_TEXT.has(tag.name)) {
      i = tag.name === 'plaintext' ? html.length : endTag(html, tag.name, i);
    }
  }
  return scripts;
}
