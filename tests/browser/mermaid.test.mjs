import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { BASE, launch, openPage } from "./lib.mjs";

// The own origin forbids every frame ("frame-ancestors 'none'"), so the frame protocol is
// tried on another origin that serves the same bytes under the same policy without that
// one directive; the page alone is tried on the own origin under the exact policy.
const HOST = "http://framer.kalvo.test";
const FLOW = "graph TD\n  A[Début] --> B[Fin]";
let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

async function framed({ withLibrary = true } = {}) {
  const page = await openPage(browser);
  await page.route(HOST + "/**", async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === "/") {
      return route.fulfill({
        contentType: "text/html",
        body: '<!doctype html><iframe id="r" sandbox="allow-scripts" src="/mermaid-renderer.html"></iframe>' +
          '<iframe id="other" sandbox="allow-scripts" srcdoc="<p>autre</p>"></iframe>',
      });
    }
    if (url.pathname === "/mermaid/mermaid.min.js" && !withLibrary) return route.abort();
    const real = await route.fetch({ url: BASE + url.pathname });
    const headers = { ...real.headers() };
    if (headers["content-security-policy"]) {
      headers["content-security-policy"] = headers["content-security-policy"]
        .split(";").map((d) => d.trim()).filter((d) => !d.startsWith("frame-ancestors")).join("; ");
    }
    return route.fulfill({ response: real, headers });
  });
  await page.goto(HOST + "/");
  await page.evaluate(() => {
    window.replies = [];
    const frame = document.getElementById("r").contentWindow;
    window.addEventListener("message", (e) => { if (e.source === frame) window.replies.push(e.data); });
    window.ask = (data) => frame.postMessage(data, "*");
  });
  const renderer = page.frames().find((f) => f.url().endsWith("/mermaid-renderer.html"));
  await renderer.waitForLoadState("load");
  return { page, renderer };
}

const waitReplies = (page, n) =>
  page.waitForFunction((count) => window.replies.length >= count, n, { timeout: 15000 })
    .then(() => page.evaluate(() => window.replies));

describe("the diagram page in a sandboxed frame", () => {
  let page, renderer;
  before(async () => ({ page, renderer } = await framed()));

  test("runs its scripts with an opaque origin", async () => {
    assert.equal(await renderer.evaluate(() => [typeof window.mermaid, origin].join(" ")), "object null");
    assert.deepEqual(await renderer.evaluate(() => window.__violations || []), []);
  });

  test("answers with the SVG under an element id made of the id's ASCII letters and digits", async () => {
    const ids = [["aB-9_é z", "maB9z"], ["", "m"], ["!?-…", "m"]];
    await page.evaluate(() => { window.replies = []; });
    for (const [id] of ids) await page.evaluate(([i, code]) => ask({ id: i, code, extra: 1 }), [id, FLOW]);
    const replies = await waitReplies(page, ids.length);
    for (const [id, element] of ids) {
      const r = replies.find((x) => x.id === id);
      assert.ok(r, `reply for ${JSON.stringify(id)}`);
      assert.deepEqual(Object.keys(r).sort(), ["id", "svg"]);
      assert.match(r.svg, /^<svg/);
      assert.ok(r.svg.includes(`id="${element}"`), `${element} in the SVG`);
      assert.ok(r.svg.includes("Début"));
    }
  });

  test("picks the dark theme for every truthy dark and the default theme otherwise", async () => {
    const darks = [["vrai", true], ["texte false", "false"], ["un", 1]];
    const defaults = [["absent", undefined], ["faux", false], ["zéro", 0], ["vide", ""]];
    await page.evaluate(() => { window.replies = []; });
    for (const [k, [, dark]] of [...darks, ...defaults].entries()) {
      // Ids that differ only by punctuation share the element id "mtheme", so the SVG
      // texts differ only by theme.
      await page.evaluate(([i, d, code]) => ask(d === undefined ? { id: i, code } : { id: i, code, dark: d }),
        ["theme" + "-".repeat(k + 1), dark, FLOW]);
      await waitReplies(page, 1);
      await page.evaluate(() => { window.last = (window.last || []).concat(window.replies); window.replies = []; });
    }
    const svgs = await page.evaluate(() => window.last.map((r) => r.svg));
    const darkSvgs = new Set(svgs.slice(0, darks.length));
    const defaultSvgs = new Set(svgs.slice(darks.length));
    assert.equal(darkSvgs.size, 1);
    assert.equal(defaultSvgs.size, 1);
    assert.notEqual([...darkSvgs][0], [...defaultSvgs][0]);
  });

  test("answers a broken diagram with the library's error and stays ready", async () => {
    await page.evaluate(() => { window.replies = []; });
    await page.evaluate(() => ask({ id: "cassé", code: "graph TD\n  A --> --> ((" }));
    const [broken] = await waitReplies(page, 1);
    assert.deepEqual(Object.keys(broken).sort(), ["error", "id"]);
    assert.equal(broken.id, "cassé");
    assert.ok(typeof broken.error === "string" && broken.error.length > 0);
    await page.evaluate((code) => ask({ id: "après", code }), FLOW);
    const replies = await waitReplies(page, 2);
    assert.match(replies[1].svg, /^<svg/);
  });

  test("ignores requests that are not objects with string id and code, or not from its parent", async () => {
    await page.evaluate(() => { window.replies = []; });
    await page.evaluate(() => {
      for (const d of [null, undefined, 5, "graph TD; A-->B", { id: 1, code: "graph TD; A-->B" },
        { id: "x" }, { code: "graph TD; A-->B" }, { id: "x", code: 7 }]) ask(d);
    });
    await renderer.evaluate((code) => window.postMessage({ id: "soi", code }, "*"), FLOW);
    const other = page.frames().find((f) => f.name() === "" && f.url() === "about:srcdoc");
    await other.evaluate((code) => parent.frames[0].postMessage({ id: "voisin", code }, "*"), FLOW);
    await page.waitForTimeout(300);
    await page.evaluate((code) => ask({ id: "témoin", code }), FLOW);
    await waitReplies(page, 1);
    await page.waitForTimeout(300);
    assert.deepEqual(await page.evaluate(() => window.replies.map((r) => r.id)), ["témoin"]);
  });
});

test("without the library every request gets the error reply", async () => {
  const { page } = await framed({ withLibrary: false });
  await page.evaluate((code) => ask({ id: "r1", code }), FLOW);
  assert.deepEqual(await waitReplies(page, 1), [{ id: "r1", error: "moteur Mermaid non chargé" }]);
  await page.context().close();
});

test("on its own origin, under the exact policy, the page loads its library and answers itself", async () => {
  const page = await openPage(browser);
  const response = await page.goto(BASE + "/mermaid-renderer.html");
  const csp = response.headers()["content-security-policy"];
  assert.match(csp, /frame-ancestors 'none'/);
  assert.match(csp, /script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+/);
  const r = await page.evaluate(async (code) => {
    const got = new Promise((ok) => addEventListener("message", (e) => { if (e.data && "svg" in e.data) ok(e.data); }));
    postMessage({ id: "seul", code }, "*");
    return { reply: await got, library: typeof window.mermaid };
  }, FLOW);
  assert.equal(r.library, "object");
  assert.equal(r.reply.id, "seul");
  assert.match(r.reply.svg, /^<svg/);
  assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});
