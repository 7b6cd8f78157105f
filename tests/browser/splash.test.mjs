import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { BASE, launch, openPage, saveArtifact } from "./lib.mjs";

const SPLASH = BASE + "/splashscreen.html";
let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

async function openSplash(options) {
  const page = await openPage(browser, options);
  const response = await page.goto(SPLASH);
  assert.equal(response.status(), 200);
  return { page, response };
}

// What the page shows, read from computed styles (inline style attributes are not
// applied under the page's nonce policy, so only the style element and scripts count).
const aspect = (page) => page.evaluate(() => {
  const root = document.documentElement;
  const logo = document.getElementById("logo");
  const letter = logo.querySelector("svg g[fill] path");
  return {
    theme: root.getAttribute("data-theme"),
    motion: root.getAttribute("data-motion"),
    background: getComputedStyle(document.body).backgroundColor,
    colour: getComputedStyle(logo).color,
    box: getComputedStyle(logo).width,
    drawing: !!logo.querySelector("svg"),
    animating: !!letter && letter.hasAttribute("style"),
    violations: window.__violations || [],
  };
});

describe("the splash page under the served policy", () => {
  test("runs both inline scripts, the logo scripts and its nonce-carrying style", async () => {
    const { page, response } = await openSplash({ prefs: null });
    const csp = response.headers()["content-security-policy"];
    assert.match(csp, /style-src [^;]*'nonce-\d+'/);
    const html = await response.text();
    const nonce = /<style nonce="(\d+)">/.exec(html)?.[1];
    assert.ok(nonce && csp.includes(`'nonce-${nonce}'`), "style nonce of the page is in the policy");
    const seen = await aspect(page);
    assert.deepEqual(seen.violations, []);
    assert.deepEqual(page.problems, []);
    assert.equal(seen.box, "118px", "head script sized the logo");
    assert.equal(seen.background, "rgb(0, 0, 0)", "style element applied");
    assert.ok(seen.drawing, "logo scripts built the drawing");
    assert.equal(await page.evaluate(() => typeof window.__kalvoBoot), "function");
  });

  // Controls: the same bytes with one inline script changed, or the nonce changed, must be
  // refused by the browser, else the test above proves nothing about the hashes.
  test("is refused when an inline script or the style nonce does not match the policy", async () => {
    const cases = [
      { name: "head script", edit: (h) => h.replace("98 * 1.2", "98 * 1.20"), blocked: "box" },
      { name: "page script", edit: (h) => h.replace("var isLight", "var  isLight"), blocked: "boot" },
      { name: "style nonce", edit: (h) => h.replace(/<style nonce="\d+">/, '<style nonce="1">'), blocked: "style" },
    ];
    for (const c of cases) {
      const page = await openPage(browser, { prefs: null });
      await page.route(SPLASH, async (route) => {
        const real = await route.fetch();
        await route.fulfill({ response: real, body: c.edit(await real.text()) });
      });
      await page.goto(SPLASH);
      const seen = await aspect(page);
      assert.ok(seen.violations.length > 0, `${c.name}: a violation is reported`);
      if (c.blocked === "box") assert.equal(seen.box, "98px", c.name);
      if (c.blocked === "boot") assert.equal(await page.evaluate(() => typeof window.__kalvoBoot), "undefined", c.name);
      if (c.blocked === "style") assert.notEqual(seen.background, "rgb(0, 0, 0)", c.name);
      await page.context().close();
    }
  });

  test("the shell's push script does nothing before the page defines its hook", async () => {
    const page = await openPage(browser, { prefs: null });
    await page.addInitScript(() => {
      window.__early = window.__kalvoBoot && window.__kalvoBoot(0.26, 0.34);
    });
    await page.goto(SPLASH);
    assert.deepEqual(page.problems, []);
    const state = await page.evaluate(() => window.__kalvoBootState());
    assert.deepEqual([state.reached, state.ceiling], [0, 0.08]);
  });
});

describe("the progress hooks", () => {
  test("never move the bar back and ignore values that are not finite numbers", async () => {
    const { page } = await openSplash({ prefs: null });
    const steps = [
      // [value, next, reached after, ceiling after]
      ["0.5", 0.6, 0, 0.08],
      [NaN, 0.6, 0, 0.08],
      [Infinity, 0.6, 0, 0.08],
      [0.5, 0.58, 0.5, 0.58],
      [0.3, 0.72, 0.5, 0.72],
      [0.5, 0.4, 0.5, 0.72],
      [0.5, NaN, 0.5, 0.72],
      [0.86, 1, 0.86, 1],
      [1.5, 2, 1, 1],
    ];
    const got = await page.evaluate((table) => table.map(([v, n]) => {
      const fix = (x) => (x === "NaN" ? NaN : x === "Inf" ? Infinity : x);
      window.__kalvoBoot(fix(v), fix(n));
      const s = window.__kalvoBootState();
      return [s.reached, s.ceiling];
    }), steps.map((s) => s.map((x) => (Number.isNaN(x) ? "NaN" : x === Infinity ? "Inf" : x))));
    assert.deepEqual(got, steps.map(([, , r, c]) => [r, c]));
  });

  test("creep towards 90 % of the gap to the next milestone without reaching it", async () => {
    const { page } = await openSplash({ prefs: null });
    const s = await page.evaluate(() => {
      const t = performance.now();
      window.__kalvoBoot(0.26, 0.34);
      return [t, 6000, 1e9].map((d, i) => window.__kalvoBootState(i === 0 ? t : t + d).target);
    });
    assert.ok(Math.abs(s[0] - 0.26) < 1e-4);
    assert.ok(Math.abs(s[1] - (0.26 + 0.08 * 0.9 * (1 - Math.exp(-1)))) < 1e-4);
    assert.ok(Math.abs(s[2] - (0.26 + 0.08 * 0.9)) < 1e-9);
  });

  test("drive the fill by a four-decimal scale that rises to the target", async () => {
    // The style declaration normalises what it is given; record the text the page writes.
    const page = await openPage(browser, { prefs: null });
    await page.addInitScript(() => {
      const byId = document.getElementById.bind(document);
      document.getElementById = (id) => {
        const el = byId(id);
        if (id !== "fill" || !el) return el;
        const style = new Proxy(el.style, {
          set(target, key, value) { if (key === "transform") window.__fill = value; target[key] = value; return true; },
        });
        return new Proxy(el, { get: (target, key) => (key === "style" ? style : Reflect.get(target, key)) });
      };
    });
    await page.goto(SPLASH);
    await page.evaluate(() => window.__kalvoBoot(1, 1));
    await page.waitForTimeout(100);
    const first = await page.evaluate(() => window.__fill);
    await page.waitForTimeout(1500);
    const later = await page.evaluate(() => window.__fill);
    for (const t of [first, later]) assert.match(t, /^scaleX\(\d\.\d{4}\)$/);
    const scale = (t) => Number(/\(([\d.]+)\)/.exec(t)[1]);
    assert.ok(scale(later) > scale(first) && scale(later) > 0.9 && scale(later) <= 1, later);
  });
});

describe("preferences from the kalvo:prefs entry", () => {
  const cases = [
    { name: "absent", prefs: null, theme: "dark", motion: null, box: "118px" },
    { name: "light", prefs: '{"state":{"theme":"light"}}', theme: "light", motion: null, box: "118px" },
    { name: "\"Light\" is not light", prefs: '{"state":{"theme":"Light"}}', theme: "dark", motion: null, box: "118px" },
    { name: "empty theme", prefs: '{"state":{"theme":""}}', theme: "dark", motion: null, box: "118px" },
    { name: "reduced motion", prefs: '{"state":{"theme":"light","reduceMotion":true}}', theme: "light", motion: "reduced", box: "118px" },
    { name: "reduceMotion as text", prefs: '{"state":{"reduceMotion":"true"}}', theme: "dark", motion: null, box: "118px" },
    { name: "no state", prefs: "{}", theme: "dark", motion: null, box: "118px" },
    { name: "unparsable", prefs: '{"state":', theme: "dark", motion: null, box: "98px" },
  ];
  const colours = {
    dark: { background: "rgb(0, 0, 0)", colour: "rgb(255, 255, 255)" },
    light: { background: "rgb(255, 255, 255)", colour: "rgb(0, 0, 0)" },
  };
  for (const c of cases) {
    test(`${c.name}: ${c.theme} theme, ${c.motion ? "at rest" : "animated"}, ${c.box} logo`, async () => {
      const { page } = await openSplash({ prefs: c.prefs });
      const seen = await aspect(page);
      assert.equal(seen.theme, c.theme);
      assert.equal(seen.motion, c.motion);
      assert.equal(seen.box, c.box);
      assert.equal(seen.background, colours[c.theme].background);
      assert.equal(seen.colour, colours[c.theme].colour);
      assert.ok(seen.drawing);
      assert.equal(seen.animating, !c.motion, "animation runs unless the user reduced motion");
      assert.deepEqual(page.problems, []);
      await page.context().close();
    });
  }

  test("the system's reduced-motion preference does not stop the drawing", async () => {
    const page = await openPage(browser, { prefs: null });
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.goto(SPLASH);
    assert.equal((await aspect(page)).animating, true);
  });
});

describe("raster fallback", () => {
  for (const [theme, picture] of [["dark", "/brand/kalvo-logo-white.png"], ["light", "/brand/kalvo-logo-black.png"]]) {
    test(`shows ${picture} when the logo scripts fail to load (${theme})`, async () => {
      const page = await openPage(browser, { prefs: `{"state":{"theme":"${theme}"}}` });
      await page.route(/\/brand\/kalvo-(logo|entree)\.js$/, (route) => route.abort());
      await page.goto(SPLASH);
      await page.waitForFunction(() => document.querySelector("#logo img")?.complete);
      const img = await page.evaluate(() => {
        const logo = document.getElementById("logo");
        const i = logo.querySelector("img");
        return { count: logo.children.length, src: new URL(i.src).pathname, alt: i.getAttribute("alt"), width: i.naturalWidth };
      });
      assert.deepEqual(img, { count: 1, src: picture, alt: "", width: 2000 });
      assert.equal(await page.evaluate(() => typeof window.__kalvoBoot), "function", "the bar still works");
      await page.context().close();
    });
  }
});

describe("screenshots", () => {
  test("start, middle and rest in both themes, at rest without a policy violation", async () => {
    for (const theme of ["dark", "light"]) {
      const page = await openPage(browser, { prefs: `{"state":{"theme":"${theme}"}}` });
      await page.goto(SPLASH);
      await page.evaluate(() => window.__kalvoBoot(0.34, 0.44));
      saveArtifact(`splash-${theme}-start.png`, await page.screenshot());
      await page.waitForTimeout(900);
      saveArtifact(`splash-${theme}-middle.png`, await page.screenshot());
      await page.waitForTimeout(1800);
      saveArtifact(`splash-${theme}-rest.png`, await page.screenshot());
      const logo = await page.locator("#logo").screenshot();
      saveArtifact(`logo-${theme}-rest.png`, logo);
      // The end of the entry clears the inline styles; the nonce policy refuses any that
      // goes through the style attribute.
      const rest = await page.evaluate(() => ({
        violations: window.__violations || [],
        styled: [...document.querySelectorAll("#logo svg > circle, #logo svg line, #logo svg path")]
          .filter((e) => e.hasAttribute("style")).length,
      }));
      assert.deepEqual(rest, { violations: [], styled: 0 }, theme);
      assert.deepEqual(page.problems, [], theme);
      await page.context().close();
    }
  });
});
