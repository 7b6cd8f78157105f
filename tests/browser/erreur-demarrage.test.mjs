import assert from "node:assert/strict";
import crypto from "node:crypto";
import http from "node:http";
import { after, before, describe, test } from "node:test";
import { BASE, launch, openPage, saveArtifact } from "./lib.mjs";

// The boot-failure page is loaded through a small recording proxy in front of the served
// folder: it sees every request that reaches the page's origin, also those the browser
// makes on its own (the favicon), which Playwright's events do not show.
const PATH = "/erreur-demarrage.html";

const CODES = {
  "E-503": {
    titre: "Le service local ne démarre pas",
    explication: "KALVO lance à chaque ouverture un service local sur votre ordinateur. Il n'a pas démarré ou s'est arrêté aussitôt : port 3000 déjà occupé par un autre programme, antivirus qui bloque le lancement, ou installation altérée.",
    geste: "Fermez les autres fenêtres KALVO et relancez. Si l'erreur revient, fermez le programme qui occupe le port 3000, vérifiez l'antivirus, ou réinstallez KALVO. Le journal backend-spawn.log dans le dossier de données de l'application donne le détail.",
  },
  "E-504": {
    titre: "Service local non identifié",
    explication: "Un programme écoute sur le port 3000, mais ce n'est pas le service que KALVO vient de lancer. Par sécurité, l'application refuse de s'y connecter.",
    geste: "Fermez le programme qui occupe le port 3000 (souvent une ancienne fenêtre KALVO), puis relancez.",
  },
};
const CAUSES = {
  spawn: "le serveur local ne s'est pas lancé",
  muet: "aucune réponse en 90 secondes",
  mort: "le serveur s'est arrêté aussitôt — port 3000 déjà occupé ?",
  empreinte: "un autre programme répond sur le port 3000",
  aleas: "aléas système indisponible",
  cookie: "le jeton de lancement n'a pas pu être remis à la fenêtre",
};
const JOURNAL = "C:\\Users\\Léa Müller\\AppData\\Roaming\\com.kalvo.system\\backend-spawn.log";
const MARKUP = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>';

// The query as the shell writes it: the URL Standard's form serialisation.
const query = (pairs) => "?" + new URLSearchParams(pairs).toString();

let browser, proxy, origin, HOST;
const arrived = [];
let edit = null;

before(async () => {
  browser = await launch();
  proxy = http.createServer(async (req, res) => {
    arrived.push(req.url);
    try {
      const real = await fetch(BASE + req.url);
      const headers = {};
      for (const [k, v] of real.headers) {
        if (!["content-length", "connection", "transfer-encoding"].includes(k)) headers[k] = v;
      }
      let body = Buffer.from(await real.arrayBuffer());
      if (edit && new URL(req.url, "http://x").pathname === PATH) body = Buffer.from(edit(body.toString("utf8")));
      res.writeHead(real.status, headers);
      res.end(body);
    } catch {
      res.writeHead(502);
      res.end();
    }
  });
  await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${proxy.address().port}`;
  // The product site's host is a build setting: read the one this build put in the markup.
  const raw = await (await fetch(BASE + PATH)).text();
  HOST = /<p id="lien" class="lien">https:\/\/([^/<]+)\/erreurs\.html#E-503<\/p>/.exec(raw)?.[1];
  assert.match(HOST ?? "", /^[a-z0-9-]+(\.[a-z0-9-]+)+$/, "the help address names a plain host");
});
after(async () => {
  await browser?.close();
  await new Promise((resolve) => (proxy ? proxy.close(resolve) : resolve()));
});

// Opens the page with the given query; every request of the page's context is recorded.
async function show(search = "", { scheme = "light", viewport } = {}) {
  const page = await openPage(browser, viewport ? { viewport } : {});
  page.requests = [];
  page.context().on("request", (r) => page.requests.push(r.url()));
  await page.emulateMedia({ colorScheme: scheme });
  arrived.length = 0;
  const response = await page.goto(origin + PATH + search);
  assert.equal(response.status(), 200);
  return { page, response };
}

const state = (page) => page.evaluate(() => {
  const el = (id) => document.getElementById(id);
  // What is on screen, whatever the attribute says.
  const shown = (id) => getComputedStyle(el(id)).display !== "none";
  return {
    code: el("code").textContent,
    titre: el("titre").textContent,
    explication: el("explication").textContent,
    geste: el("geste").textContent,
    cause: shown("cause") ? el("cause").textContent : null,
    journal: shown("bloc-journal") ? el("journal").textContent : null,
    lien: el("lien").textContent,
    title: document.title,
  };
});

const expected = (code, reason, journal) => ({
  code,
  ...CODES[code],
  cause: reason === undefined ? null : `Cause relevée : ${CAUSES[reason]}.`,
  journal: journal ?? null,
  lien: `https://${HOST}/erreurs.html#${code}`,
  title: `KALVO — ${CODES[code].titre}`,
});

// Nothing but the page itself: no policy violation, no script error, no other request.
async function assertQuiet(page, label) {
  await page.waitForTimeout(300);
  const seen = await page.evaluate(() => ({
    violations: window.__violations || [],
    images: document.images.length,
    scripts: document.scripts.length,
    pwned: window.__pwned ?? null,
  }));
  assert.deepEqual(seen, { violations: [], images: 0, scripts: 1, pwned: null }, label);
  assert.deepEqual(page.problems, [], label);
  assert.equal(page.requests.length, 1, `${label}: ${page.requests.join(", ")}`);
  assert.equal(new URL(page.requests[0]).pathname, PATH, label);
  assert.deepEqual(arrived.map((u) => new URL(u, "http://x").pathname), [PATH], label);
}

describe("the boot-failure page from its query", () => {
  // [name, query, shown code, shown reason (undefined: no cause line), shown journal]
  const cases = [
    ...Object.entries({ aleas: "E-503", spawn: "E-503", muet: "E-503", mort: "E-503", cookie: "E-503", empreinte: "E-504" })
      .map(([r, c]) => [`${c} ${r}`, query([["code", c], ["raison", r], ["journal", JOURNAL]]), c, r, JOURNAL]),
    ["no query", "", "E-503", undefined, undefined],
    ["E-504 with another code's reason", query([["code", "E-504"], ["raison", "muet"], ["journal", "x"]]), "E-504", "muet", "x"],
    ["a well-formed code not in the table", query([["code", "E-505"], ["raison", "mort"]]), "E-503", "mort", undefined],
    ["a code in lower case", "?code=e-504", "E-503", undefined, undefined],
    ["a code with a trailing space", "?code=E-504+", "E-503", undefined, undefined],
    ...["constructor", "__proto__", "toString", "hasOwnProperty"].map((name) =>
      [`"${name}" as code and reason`, query([["code", name], ["raison", name]]), "E-503", undefined, undefined]),
    ...["Muet", "MUET", " muet", "muet.", ""].map((r) =>
      [`reason ${JSON.stringify(r)}`, query([["code", "E-503"], ["raison", r]]), "E-503", undefined, undefined]),
    ["an empty journal", query([["code", "E-504"], ["raison", "empreinte"], ["journal", ""]]), "E-504", "empreinte", undefined],
    ["the first of repeated keys", "?code=E-504&code=E-503&raison=mort&raison=muet&journal=a&journal=b", "E-504", "mort", "a"],
    ["a journal with spaces, an ampersand and accents",
      "?code=E-503&raison=spawn&journal=C%3A%5CProgram+Files%5CJos%C3%A9+%26+Fils%5Cbackend-spawn.log",
      "E-503", "spawn", "C:\\Program Files\\José & Fils\\backend-spawn.log"],
    ["a journal that is not UTF-8", "?journal=C%3A%5C%FF%FE.log", "E-503", undefined, "C:\\\uFFFD\uFFFD.log"],
    ["markup in every value", query([["code", "<b>E-504</b>"], ["raison", MARKUP], ["journal", MARKUP]]), "E-503", undefined, MARKUP],
    ["raw markup in the query", "?raison=<img src=x onerror=window.__pwned=1>&journal=<b>gras</b><img src=x onerror=window.__pwned=1>",
      "E-503", undefined, "<b>gras</b><img src=x onerror=window.__pwned=1>"],
  ];
  for (const [name, search, code, reason, journal] of cases) {
    test(`${name}: ${code}, ${reason ? "cause " + reason : "no cause"}, ${journal === undefined ? "no journal" : "journal shown"}`, async () => {
      const { page } = await show(search);
      assert.deepEqual(await state(page), expected(code, reason, journal));
      await assertQuiet(page, name);
      await page.context().close();
    });
  }

  test("without its script shows the E-503 case in the static markup", async () => {
    const context = await browser.newContext({ javaScriptEnabled: false });
    const page = await context.newPage();
    await page.goto(origin + PATH + query([["code", "E-504"], ["raison", "empreinte"], ["journal", JOURNAL]]));
    const seen = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name="viewport"]')?.content,
      title: document.title,
      body: [...document.body.children].map((e) => e.tagName),
      main: [...document.querySelector("main").children].map((e) =>
        [e.tagName, e.id, e.className, e.hidden, [...e.querySelectorAll("h2, p")].map((c) => [c.tagName, c.id, c.className, c.textContent])]),
      texts: ["code", "titre", "explication", "geste"].map((id) => document.getElementById(id).textContent),
    }));
    const E = CODES["E-503"];
    assert.deepEqual(seen, {
      lang: "fr",
      charset: "UTF-8",
      viewport: "width=device-width, initial-scale=1",
      title: "KALVO — le service local n'a pas démarré",
      body: ["MAIN", "SCRIPT"],
      main: [
        ["P", "code", "code", false, []],
        ["H1", "titre", "", false, []],
        ["P", "explication", "", false, []],
        ["P", "cause", "cause", true, []],
        ["DIV", "", "bloc", false, [["H2", "", "", "Que faire"], ["P", "geste", "", E.geste]]],
        ["DIV", "bloc-journal", "bloc", true, [["H2", "", "", "Journal du démarrage"], ["P", "journal", "mono", ""]]],
        ["DIV", "", "bloc", false, [["H2", "", "", "En savoir plus"], ["P", "lien", "lien", `https://${HOST}/erreurs.html#E-503`],
          ["P", "", "note", "À ouvrir dans votre navigateur."]]],
      ],
      texts: ["E-503", E.titre, E.explication, E.geste],
    });
    assert.equal(await page.evaluate(() => document.getElementById("cause").textContent), "");
    await context.close();
  });

  test("ignores the reveal script of the shell", async () => {
    const search = query([["code", "E-504"], ["raison", "empreinte"], ["journal", JOURNAL]]);
    const { page } = await show(search);
    const before = await state(page);
    await page.evaluate('window.__kalvoRevele=true;window.dispatchEvent(new Event("kalvo:revele"));');
    assert.deepEqual(await state(page), before);
    await assertQuiet(page, "reveal");
    await page.context().close();
  });
});

describe("the boot-failure page under the served policy", () => {
  test("runs its inline script by its hash and its style by the nonce of this answer", async () => {
    const { page, response } = await show(query([["code", "E-504"]]));
    const csp = response.headers()["content-security-policy"];
    const html = await response.text();
    const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
    assert.equal(scripts.length, 1);
    const hash = `'sha256-${crypto.createHash("sha256").update(scripts[0]).digest("base64")}'`;
    assert.ok(/script-src [^;]*/.exec(csp)[0].split(" ").includes(hash), "the page's script hash is in script-src");
    const nonce = /<style nonce="(\d+)">/.exec(html)?.[1];
    assert.ok(nonce && /style-src [^;]*/.exec(csp)[0].split(" ").includes(`'nonce-${nonce}'`), "style nonce in style-src");
    assert.equal((html.match(/<style/g) || []).length, 1);
    assert.equal((await state(page)).code, "E-504");
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).display), "flex");
    await assertQuiet(page, "served policy");
    await page.context().close();
  });

  // Controls: the browser must refuse an edited script or a wrong nonce, else the test
  // above proves nothing.
  test("is refused when its script or its style nonce does not match the policy", async () => {
    const cases = [
      { name: "page script", change: (h) => h.replace("var requete;", "var  requete;"), blocked: "script" },
      { name: "style nonce", change: (h) => h.replace(/<style nonce="\d+">/, '<style nonce="1">'), blocked: "style" },
    ];
    for (const c of cases) {
      edit = c.change;
      try {
        const { page } = await show(query([["code", "E-504"]]));
        const seen = await page.evaluate(() => ({
          violations: (window.__violations || []).length,
          code: document.getElementById("code").textContent,
          display: getComputedStyle(document.body).display,
        }));
        assert.ok(seen.violations > 0, `${c.name}: a violation is reported`);
        if (c.blocked === "script") assert.equal(seen.code, "E-503", c.name);
        if (c.blocked === "style") assert.equal(seen.display, "block", c.name);
        await page.context().close();
      } finally {
        edit = null;
      }
    }
  });

  // Control of the request check: without its empty icon the browser asks the origin
  // for a favicon, and the proxy sees it. A browser of its own, since a browser asks
  // each origin only once for a favicon that is missing.
  test("the request check sees the favicon request of a page without an icon", async () => {
    edit = (h) => h.replace('<link rel="icon" href="data:,">', "");
    const own = await launch();
    try {
      const page = await own.newPage();
      arrived.length = 0;
      await page.goto(origin + PATH);
      const deadline = Date.now() + 5000;
      while (!arrived.includes("/favicon.ico") && Date.now() < deadline) await page.waitForTimeout(100);
      assert.ok(arrived.includes("/favicon.ico"), arrived.join(", "));
    } finally {
      edit = null;
      await own.close();
    }
  });
});

describe("the boot-failure page's appearance", () => {
  const colours = {
    light: { fond: "rgb(255, 255, 255)", texte: "rgb(22, 24, 28)", attenue: "rgb(92, 97, 105)",
      trait: "rgba(0, 0, 0, 0.12)", accent: "rgba(0, 0, 0, 0.34)" },
    dark: { fond: "rgb(0, 0, 0)", texte: "rgb(233, 234, 236)", attenue: "rgb(154, 160, 168)",
      trait: "rgba(255, 255, 255, 0.14)", accent: "rgba(255, 255, 255, 0.38)" },
  };
  for (const [scheme, c] of Object.entries(colours)) {
    test(`follows the ${scheme} colour scheme`, async () => {
      const { page } = await show(query([["code", "E-503"], ["raison", "muet"], ["journal", JOURNAL]]), { scheme });
      const seen = await page.evaluate(() => {
        const s = (selector) => getComputedStyle(document.querySelector(selector));
        return {
          page: s("html").backgroundColor,
          fond: s("body").backgroundColor,
          texte: [s("body").color, s("#titre").color, s("#journal").color],
          attenue: [s("#code").color, s("#cause").color, s("h2").color, s(".note").color],
          trait: [...document.querySelectorAll(".bloc")].map((b) => getComputedStyle(b).borderTopColor),
          accent: s("#code").textDecorationColor,
        };
      });
      assert.deepEqual(seen, {
        page: c.fond,
        fond: c.fond,
        texte: [c.texte, c.texte, c.texte],
        attenue: [c.attenue, c.attenue, c.attenue, c.attenue],
        trait: [c.trait, c.trait, c.trait],
        accent: c.accent,
      });
      await assertQuiet(page, scheme);
      await page.context().close();
    });
  }

  test("sets its type, rules and spacing from the style element", async () => {
    const { page } = await show(query([["code", "E-503"], ["raison", "muet"], ["journal", JOURNAL]]));
    // [selector, property, value]
    const rules = [
      ["body", "fontSize", "15px"], ["body", "lineHeight", `${15 * 1.55}px`], ["body", "flexDirection", "column"],
      ["body", "alignItems", "center"], ["body", "paddingLeft", "24px"], ["body", "paddingBottom", "64px"],
      ["body", "paddingTop", `${600 * 0.08}px`],
      ["#code", "fontSize", "12px"], ["#code", "letterSpacing", `${12 * 0.08}px`], ["#code", "textDecorationLine", "underline"],
      ["#code", "textDecorationThickness", "1px"], ["#code", "textUnderlineOffset", "4px"],
      ["h1", "fontSize", "22px"], ["h1", "fontWeight", "600"], ["h1", "lineHeight", `${22 * 1.3}px`],
      ["h1", "marginTop", "14px"], ["h1", "marginBottom", "18px"],
      ["h2", "fontSize", "12px"], ["h2", "fontWeight", "600"], ["h2", "textTransform", "uppercase"],
      ["h2", "marginBottom", "10px"], ["#explication", "marginBottom", "16px"],
      [".bloc", "borderTopWidth", "1px"], [".bloc", "borderTopStyle", "solid"], [".bloc", "marginTop", "28px"], [".bloc", "paddingTop", "20px"],
      ["#journal", "fontSize", "13px"], ["#journal", "userSelect", "text"], ["#lien", "fontSize", "13px"], ["#lien", "userSelect", "text"],
      [".note", "fontSize", "13px"], [".note", "marginTop", "6px"],
    ];
    const got = await page.evaluate((list) => list.map(([sel, prop]) => getComputedStyle(document.querySelector(sel))[prop]), rules);
    assert.deepEqual(got.map((v, i) => [rules[i][0], rules[i][1], v]), rules);
    const fonts = await page.evaluate(() => ["body", "#code", "#journal", "#lien"].map((s) => getComputedStyle(document.querySelector(s)).fontFamily));
    assert.deepEqual(fonts, [
      '"Segoe UI", system-ui, -apple-system, "Helvetica Neue", Arial, sans-serif',
      ...Array(3).fill('"Cascadia Mono", Consolas, "Courier New", monospace'),
    ]);
    const width = await page.evaluate(() => {
      const main = document.querySelector("main");
      const probe = document.createElement("span");
      probe.textContent = "0".repeat(62);
      main.appendChild(probe);
      const ch = probe.getBoundingClientRect().width;
      probe.remove();
      const box = main.getBoundingClientRect();
      return { main: box.width, ch62: ch, centre: box.left + box.width / 2 };
    });
    assert.ok(Math.abs(width.main - width.ch62) < 1, `main is 62ch wide: ${JSON.stringify(width)}`);
    assert.ok(Math.abs(width.centre - 800 / 2) < 1, "main is centred");
    await page.context().close();
  });

  test("breaks a long journal path anywhere in a narrow window", async () => {
    const long = "C:\\" + "TresLongNomDeDossierSansEspace".repeat(8) + "\\backend-spawn.log";
    const { page } = await show(query([["journal", long]]), { viewport: { width: 360, height: 640 } });
    const seen = await page.evaluate(() => ({
      overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      lines: Math.round(document.getElementById("journal").getBoundingClientRect().height / parseFloat(getComputedStyle(document.getElementById("journal")).lineHeight)),
    }));
    assert.equal(seen.overflow, 0);
    assert.ok(seen.lines > 2, `${seen.lines} lines`);
    saveArtifact("erreur-demarrage-etroite.png", await page.screenshot({ fullPage: true }));
    await page.context().close();
  });

  test("screenshots of each code in both colour schemes", async () => {
    const shots = [
      ["E-503", query([["code", "E-503"], ["raison", "muet"], ["journal", JOURNAL]])],
      ["E-504", query([["code", "E-504"], ["raison", "empreinte"], ["journal", JOURNAL]])],
      ["E-503-nu", ""],
    ];
    for (const scheme of ["light", "dark"]) {
      for (const [name, search] of shots) {
        const { page } = await show(search, { scheme, viewport: { width: 1280, height: 800 } });
        saveArtifact(`erreur-demarrage-${name}-${scheme}.png`, await page.screenshot({ fullPage: true }));
        await assertQuiet(page, `${name} ${scheme}`);
        await page.context().close();
      }
    }
  });
});
