import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { BASE, launch, openPage } from "./lib.mjs";

// The splash page with reduced motion: both logo scripts loaded, nothing playing, so the
// tests drive KalvoEntree on logos of their own.
let browser, page;
before(async () => {
  browser = await launch();
  page = await openPage(browser, { prefs: '{"state":{"reduceMotion":true}}' });
  await page.goto(BASE + "/splashscreen.html");
  await page.evaluate(() => {
    window.newLogo = (size = 200) => {
      const host = document.createElement("div");
      host.style.position = "fixed";
      host.style.left = "0";
      host.style.top = "0";
      host.style.width = host.style.height = size + "px";
      host.style.background = "#000";
      host.style.color = "#fff";
      document.body.appendChild(host);
      const S = KalvoEntree.construire(host);
      S.svg.style.width = S.svg.style.height = "100%";
      return { host, S };
    };
    window.styles = (S) => [S.anneau, ...S.fils, ...S.lettres, ...S.pastilles].map((e) => e.getAttribute("style"));
  });
});
after(async () => { await browser?.close(); });

describe("LOGO", () => {
  test("has the ring, 13 dots, 18 lines, 27 rays to 7 dots and the 5 letters of the name", async () => {
    const L = await page.evaluate(() => LOGO);
    const num = (v) => typeof v === "number" && Number.isFinite(v);
    assert.ok(["cx", "cy", "r", "epaisseur"].every((k) => num(L.anneau[k])));
    assert.equal(L.mot.texte, "KALVO");
    assert.equal(L.mot.police, "Nunito Sans");
    assert.equal(L.mot.graisse, 700);
    assert.ok(num(L.trait_epaisseur));
    assert.equal(L.noeuds.length, 13);
    assert.ok(L.noeuds.every((n) => num(n.x) && num(n.y) && num(n.r)));
    assert.equal(L.aretes.length, 18);
    assert.ok(L.aretes.every(([a, b]) => a !== b && L.noeuds[a] && L.noeuds[b]));
    assert.equal(L.rayons.length, 27);
    assert.ok(L.rayons.every((r) => L.noeuds[r.de] && r.lettre >= 0 && r.lettre <= 4 &&
      (r.cote === "haut" || r.cote === "bas") && num(r.x) && num(r.y)));
    assert.equal(new Set(L.rayons.map((r) => r.de)).size, 7);
    assert.equal(L.lettres.map((l) => l.lettre).join(""), "KALVO");
    assert.ok(L.lettres.every((l) => typeof l.d === "string" && l.x1 < l.x2));
    assert.ok(await page.evaluate(() => Object.isFrozen(LOGO)));
  });

  test("joins the two halves of the network only through the letters", async () => {
    const faults = await page.evaluate(() => {
      const { S } = newLogo();
      const top = LOGO.mot.bord_haut_des_lettres, bottom = LOGO.mot.bord_bas_des_lettres;
      const out = [];
      LOGO.rayons.forEach((r, i) => {
        const dot = LOGO.noeuds[r.de];
        if (!S.lettres[r.lettre].isPointInFill(new DOMPoint(r.x, r.y))) out.push(`ray ${i} ends outside its letter`);
        if (r.cote === "haut" ? dot.y >= top : dot.y <= bottom) out.push(`ray ${i} starts on the wrong side`);
      });
      LOGO.aretes.forEach(([a, b]) => {
        const side = (n) => (n.y + n.r < top ? "haut" : n.y - n.r > bottom ? "bas" : "mot");
        const sa = side(LOGO.noeuds[a]);
        if (sa === "mot" || sa !== side(LOGO.noeuds[b])) out.push(`line ${a}-${b} crosses the word`);
      });
      return out;
    });
    assert.deepEqual(faults, []);
  });
});

describe("KalvoEntree", () => {
  test("builds ring, lines (rays first), letters and dots in one hidden svg", async () => {
    const shape = await page.evaluate(() => {
      const { S } = newLogo();
      const kids = [...S.svg.children];
      return {
        viewBox: S.svg.getAttribute("viewBox"),
        hidden: S.svg.getAttribute("aria-hidden"),
        focusable: S.svg.getAttribute("focusable"),
        order: kids.map((k) => k.tagName + ":" + k.children.length),
        ring: [S.anneau.getAttribute("fill"), S.anneau.getAttribute("pathLength"), S.anneau.getAttribute("transform")],
        lines: S.fils.every((l) => l.getAttribute("pathLength") === "100"),
        firstRay: [S.fils[0].getAttribute("x1"), S.fils[0].getAttribute("y1"), S.fils[0].getAttribute("x2")],
        expectedRay: [LOGO.noeuds[LOGO.rayons[0].de].x, LOGO.noeuds[LOGO.rayons[0].de].y, LOGO.rayons[0].x].map(String),
        caps: kids[1].getAttribute("stroke-linecap"),
        counts: [S.fils.length, S.lettres.length, S.pastilles.length],
        atRest: styles(S).slice(0, 1 + 45 + 5).every((s) => s === null),
      };
    });
    assert.equal(shape.viewBox, "0 0 100 100");
    assert.deepEqual([shape.hidden, shape.focusable], ["true", "false"]);
    assert.deepEqual(shape.order, ["circle:0", "g:45", "g:5", "g:13"]);
    assert.deepEqual(shape.ring, ["none", "100", "rotate(-90 50 50)"]);
    assert.ok(shape.lines);
    assert.deepEqual(shape.firstRay, shape.expectedRay);
    assert.equal(shape.caps, "round");
    assert.deepEqual(shape.counts, [45, 5, 13]);
    assert.ok(shape.atRest, "construire leaves the logo at rest");
  });

  // Values worked out by hand from the schedule: rays of letter j start at j*150+140 for
  // 320 ms, drawn from the letter; lines start at 1060 + depth*220 for 360 ms; dots pop
  // 80 ms before their first arrival; the ring runs from 1660 for 480 ms.
  test("places every part by the clock", async () => {
    const cases = [
      // [t, element, property, expected]
      [139, "fil 0", "opacity", "0"],
      [300, "fil 0", "strokeDashoffset", "-50"],          // ray to K, from the letter
      [300, "fil 0", "opacity", ""],
      [1060 + 180, "fil 27+6", "strokeDashoffset", "50"],  // line 3-4, both depth 0, from its first end
      [1280 + 180, "fil 27+0", "strokeDashoffset", "-50"], // line 0-1: dot 0 is deeper, from its second end
      [1279, "fil 27+0", "opacity", "0"],
      [130, "lettre 0", "opacity", String(1 - 0.5 ** 3)],
      [130, "lettre 0", "transform", "translateY(0.375px)"],
      [150, "lettre 1", "opacity", "0"],
      [379, "pastille 3", "transform", "scale(0)"],         // first ray reaches dot 3 at 460
      [500, "pastille 3", "transform", "scale(1.1125)"],
      [500, "pastille 3", "opacity", "1"],
      [1560 + 120, "pastille 0", "transform", "scale(1.1125)"], // dot 0 reached by line 0-1 at 1640
      [1659, "anneau", "opacity", "0"],
      [1660 + 240, "anneau", "strokeDashoffset", "50"],
      [1660 + 120, "anneau", "strokeDashoffset", String(100 * (1 - 4 * 0.25 ** 3))],
    ];
    const got = await page.evaluate((rows) => {
      const { S } = newLogo();
      const pick = (name) => {
        const [kind, index] = name.split(" ");
        const i = index === undefined ? 0 : index.split("+").reduce((a, b) => a + Number(b), 0);
        return { fil: S.fils, lettre: S.lettres, pastille: S.pastilles, anneau: [S.anneau] }[kind][i];
      };
      return rows.map(([t, name, prop]) => {
        KalvoEntree.pose(S, t);
        return pick(name).style[prop];
      });
    }, cases);
    const close = (a, b) => a === b || Math.abs(parseFloat(a.replace(/[^\d.e-]/g, "")) - parseFloat(b.replace(/[^\d.e-]/g, ""))) < 1e-9;
    cases.forEach(([t, name, prop, want], i) => assert.ok(close(got[i], want), `${name} ${prop} at ${t}: ${got[i]} != ${want}`));
  });

  test("is blank at 0, and at DUREE looks exactly like the rest state", async () => {
    const shot = async (t) => {
      await page.evaluate((time) => {
        document.querySelectorAll("body > div:not(.scene):not(.barre)").forEach((d) => d.remove());
        const { S } = newLogo(300);
        if (time === "rest") KalvoEntree.repos(S);
        else if (time === "blank") S.svg.remove();
        else KalvoEntree.pose(S, time);
      }, t);
      return page.screenshot({ clip: { x: 0, y: 0, width: 300, height: 300 } });
    };
    // Pixels further apart than a quarter of the range; a dashed stroke and a plain one
    // differ only in their anti-aliasing.
    const apart = (a, b) => page.evaluate(async ([x, y]) => {
      const pixels = async (b64) => {
        // Decoded here: the page's policy allows no fetch of data URLs.
        const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
        const c = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d");
        c.drawImage(bitmap, 0, 0);
        return c.getImageData(0, 0, bitmap.width, bitmap.height).data;
      };
      const [p, q] = [await pixels(x), await pixels(y)];
      let n = 0;
      for (let i = 0; i < p.length; i += 4) {
        if (Math.max(...[0, 1, 2].map((k) => Math.abs(p[i + k] - q[i + k]))) > 64) n++;
      }
      return n;
    }, [a.toString("base64"), b.toString("base64")]);
    const duree = await page.evaluate(() => KalvoEntree.DUREE);
    assert.equal(duree, 2150);
    assert.equal(await apart(await shot(0), await shot("blank")), 0, "nothing shows at t = 0");
    const rest = await shot("rest");
    assert.equal(await apart(await shot(duree), rest), 0, "the end cannot jump");
    assert.ok(await apart(await shot(duree - 200), rest) > 100, "the ring is still being traced before the end");
  });

  test("pose depends only on t", async () => {
    const same = await page.evaluate(() => {
      const { S } = newLogo();
      KalvoEntree.pose(S, 700);
      const once = styles(S);
      KalvoEntree.pose(S, 1900);
      KalvoEntree.pose(S, 100);
      KalvoEntree.pose(S, 700);
      return JSON.stringify(once) === JSON.stringify(styles(S));
    });
    assert.ok(same);
  });

  test("jouer starts hidden, ends once at rest, and terminer ends it at once", async () => {
    const r = await page.evaluate(async () => {
      const frame = () => new Promise((ok) => requestAnimationFrame(ok));
      const a = newLogo();
      let endsA = 0;
      KalvoEntree.jouer(a.S, () => endsA++);
      const atCall = a.S.lettres.map((l) => l.style.opacity);
      await new Promise((ok) => setTimeout(ok, KalvoEntree.DUREE + 1000));
      const b = newLogo();
      let endsB = 0;
      const run = KalvoEntree.jouer(b.S, () => endsB++);
      await frame();
      run.terminer();
      run.terminer();
      const restB = styles(b.S);
      await frame();
      await frame();
      const dots = a.S.pastilles.map((p) => [p.style.opacity, p.style.transform, p.style.transformOrigin !== ""]);
      return { atCall, endsA, restA: styles(a.S), endsB, restB, afterB: styles(b.S), dots };
    });
    assert.deepEqual(r.atCall, ["0", "0", "0", "0", "0"]);
    assert.equal(r.endsA, 1);
    assert.ok(r.restA.slice(0, 51).every((s) => s === null), "ring, lines and letters lose their style");
    assert.ok(r.dots.every(([o, t, origin]) => o === "" && t === "" && origin), "dots keep only their origin");
    assert.equal(r.endsB, 1);
    assert.ok(r.restB.slice(0, 51).every((s) => s === null));
    assert.deepEqual(r.afterB, r.restB, "no frame runs after terminer");
  });
});
