// The one description of the KALVO logo. Writes the geometry script that the splash
// page animates (gui/public/brand/kalvo-logo.js) and the vector sources that
// artwork.sh rasterises, so the pictures and the animation can never disagree.
//
//   node gui/tools/artwork.mjs <work-dir>            logo script, icons/kalvo.svg, work SVGs
//   node gui/tools/artwork.mjs <work-dir> frames N   also N SVG frames of the entry, 0 to DUREE
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const r2 = (v) => Math.round(v * 100) / 100;

// Word box, in view-box units: capitals 16 high, stems 3.4 wide.
const HAUT = 42, BAS = 58, TRAIT = 3.4, DEMI_JAMBE = 2.2;

const rect = (x1, y1, x2, y2) => [[x1, y1], [x2, y1], [x2, y2], [x1, y2]];
// A slanted stroke with flat ends on two horizontals, clockwise like the rectangles so
// the sub-paths of one letter join under the non-zero fill rule.
const jambe = (xHaut, yHaut, xBas, yBas, d = DEMI_JAMBE) =>
  [[xHaut - d, yHaut], [xHaut + d, yHaut], [xBas + d, yBas], [xBas - d, yBas]];
const chemin = (polys) =>
  polys.map((p) => "M" + p.map(([x, y]) => `${r2(x)} ${r2(y)}`).join("L") + "Z").join("");

function ovale(cx, cy, rx, ry, rxi, ryi) {
  // Outer ellipse clockwise, counter anticlockwise: the hole survives non-zero filling.
  const e = (rxx, ryy, sweep) =>
    `M${r2(cx)} ${r2(cy - ryy)}A${r2(rxx)} ${r2(ryy)} 0 1 ${sweep} ${r2(cx)} ${r2(cy + ryy)}` +
    `A${r2(rxx)} ${r2(ryy)} 0 1 ${sweep} ${r2(cx)} ${r2(cy - ryy)}Z`;
  return e(rx, ry, 1) + e(rxi, ryi, 0);
}

const glyphes = [
  { lettre: "K", x1: 16.5, x2: 28, polys: [
    rect(16.5, HAUT, 16.5 + TRAIT, BAS),
    jambe(25.8, HAUT, 20, 53),
    jambe(21.5, 48.5, 25.8, BAS)] },
  { lettre: "A", x1: 30, x2: 43, polys: [
    jambe(35.4, HAUT, 32.2, BAS),
    jambe(37.6, HAUT, 40.8, BAS),
    rect(33, 51, 40, 53.8)] },
  { lettre: "L", x1: 45, x2: 54, polys: [
    rect(45, HAUT, 45 + TRAIT, BAS),
    rect(45, BAS - TRAIT, 54, BAS)] },
  { lettre: "V", x1: 55.5, x2: 68.5, polys: [
    jambe(57.7, HAUT, 60.9, BAS),
    jambe(66.3, HAUT, 63.1, BAS)] },
  { lettre: "O", x1: 70, x2: 83.5, ovale: [76.75, 50, 6.75, 8, 3.15, 4.8] },
];

const noeuds = [
  [50, 12, 2.2], [30, 19.5, 2], [70, 19.5, 2], [16, 34, 1.8], [38, 31, 2.4], [62, 30, 2.4],
  [84, 33, 1.8],
  [20, 67, 1.8], [44, 70, 2.4], [68, 69, 2.2], [32, 81, 2], [56, 84, 2], [79, 77.5, 1.8],
].map(([x, y, r]) => ({ x, y, r }));

const aretes = [
  [0, 1], [0, 2], [1, 3], [1, 4], [2, 5], [2, 6], [3, 4], [4, 5], [5, 6],
  [7, 8], [8, 9], [7, 10], [8, 10], [8, 11], [9, 11], [9, 12], [10, 11], [11, 12],
];

// Rays end 1.4 inside the top or bottom edge of a letter, where it has ink.
const H = HAUT + 1.4, B = BAS - 1.4;
const rayons = [
  [3, 0, 18.2, H], [3, 0, 25.2, H], [3, 1, 34.5, H],
  [4, 0, 25.2, H], [4, 1, 34.5, H], [4, 1, 38.5, H], [4, 2, 46.7, H],
  [5, 1, 38.5, H], [5, 2, 46.7, H], [5, 3, 58, H], [5, 3, 66, H],
  [6, 3, 66, H], [6, 4, 76.75, H], [6, 4, 79.5, H], [5, 4, 74, H],
  [7, 0, 18.2, B], [7, 0, 25.2, B], [7, 1, 32.5, B],
  [8, 1, 32.5, B], [8, 1, 40.5, B], [8, 2, 46.7, B], [8, 2, 52.5, B], [8, 3, 62, B],
  [9, 2, 51, B], [9, 3, 62, B], [9, 4, 74, B], [9, 4, 78, B],
].map(([de, lettre, x, y]) => ({ de, lettre, cote: y < 50 ? "haut" : "bas", x, y }));

const LOGO = {
  anneau: { cx: 50, cy: 50, r: 45.5, epaisseur: 2.2 },
  mot: {
    texte: "KALVO",
    police: "Nunito Sans",
    graisse: 700,
    variante_optique: 12,
    taille: 22.5,
    interlettrage: 0.08,
    haut_boite: BAS - HAUT,
    centre_x: 50,
    bord_haut_des_lettres: HAUT,
    bord_bas_des_lettres: BAS,
    ligne_de_base: BAS,
    haut_des_capitales: HAUT,
    origine_x: glyphes[0].x1,
    controle: "capitales redessinées en tracés pleins ; chaque rayon finit dans l'encre de sa lettre",
  },
  trait_epaisseur: 1.1,
  noeuds,
  aretes,
  rayons,
  lettres: glyphes.map((g) => ({
    lettre: g.lettre,
    d: g.ovale ? ovale(...g.ovale) : chemin(g.polys),
    x1: g.x1,
    x2: g.x2,
  })),
};

// --- checks on the description: a broken drawing must not be written ---------------

function dansPoly(p, [x, y]) {
  let dedans = false;
  for (let i = 0, j = p.length - 1; i < p.length; j = i++) {
    const [xi, yi] = p[i], [xj, yj] = p[j];
    if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) dedans = !dedans;
  }
  return dedans;
}
function dansLettre(g, pt) {
  if (g.ovale) {
    const [cx, cy, rx, ry, rxi, ryi] = g.ovale;
    const q = (a, b) => ((pt[0] - cx) / a) ** 2 + ((pt[1] - cy) / b) ** 2;
    return q(rx, ry) <= 1 && q(rxi, ryi) > 1;
  }
  return g.polys.some((p) => dansPoly(p, pt));
}
function verifier(logo) {
  const fautes = [];
  if (logo.noeuds.length !== 13 || logo.aretes.length !== 18 || logo.rayons.length !== 27)
    fautes.push("13 noeuds, 18 arêtes, 27 rayons attendus");
  const touches = new Set(logo.rayons.map((r) => r.de));
  if (touches.size !== 7) fautes.push(`7 noeuds touchés par des rayons attendus, ${touches.size}`);
  const premiere = glyphes[0].x1, derniere = glyphes[glyphes.length - 1].x2;
  for (const [a, b] of logo.aretes) {
    const pa = logo.noeuds[a], pb = logo.noeuds[b];
    const haut = (n) => n.y + n.r < HAUT, bas = (n) => n.y - n.r > BAS;
    if (!((haut(pa) && haut(pb)) || (bas(pa) && bas(pb)))) fautes.push(`arête ${a}-${b} traverse le mot`);
  }
  logo.rayons.forEach((r, i) => {
    const g = glyphes[r.lettre], n = logo.noeuds[r.de];
    if (!dansLettre(g, [r.x, r.y])) fautes.push(`rayon ${i} finit hors de ${g.lettre}`);
    if ((r.cote === "haut") !== (n.y < HAUT)) fautes.push(`rayon ${i} du mauvais côté`);
    // Inside the word band the ray may only run over its own letter.
    for (let k = 0; k <= 50; k++) {
      const x = r.x + ((n.x - r.x) * k) / 50, y = r.y + ((n.y - r.y) * k) / 50;
      if (y >= HAUT && y <= BAS && x >= premiere && x <= derniere && (x < g.x1 || x > g.x2))
        fautes.push(`rayon ${i} passe sur une autre lettre`);
    }
  });
  for (const n of logo.noeuds) {
    if (Math.hypot(n.x - 50, n.y - 50) + n.r > logo.anneau.r - logo.anneau.epaisseur)
      fautes.push(`noeud ${n.x},${n.y} touche l'anneau`);
  }
  if (fautes.length) throw new Error([...new Set(fautes)].join("\n"));
}
verifier(LOGO);

// --- the geometry script -------------------------------------------------------------

function scriptLogo(logo) {
  const ligne = (o) => "    " + JSON.stringify(o).replace(/,"/g, ", \"").replace(/":/g, "\": ");
  const liste = (nom, items, fin = ",") =>
    `  "${nom}": [\n${items.map(ligne).join(",\n")}\n  ]${fin}`;
  const mot = JSON.stringify(logo.mot, null, 2).replace(/\n/g, "\n  ");
  return [
    "// Logo geometry, written by gui/tools/artwork.mjs: edit that file, not this one.",
    "// Coordinates are percent of the square view box \"0 0 100 100\".",
    "\"use strict\";",
    "const LOGO = Object.freeze({",
    `  "anneau": ${JSON.stringify(logo.anneau).replace(/,"/g, ", \"").replace(/":/g, "\": ")},`,
    `  "mot": ${mot},`,
    `  "trait_epaisseur": ${logo.trait_epaisseur},`,
    liste("noeuds", logo.noeuds),
    liste("aretes", logo.aretes),
    liste("rayons", logo.rayons),
    liste("lettres", logo.lettres, ""),
    "});",
    "",
  ].join("\n");
}

// --- SVG at rest, for the icon and the brand pictures --------------------------------

function svgRepos(logo, { couleur, disque = null, taille = null }) {
  const a = logo.anneau;
  const dims = taille ? ` width="${taille}" height="${taille}"` : "";
  const out = [`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"${dims}>`];
  if (disque) out.push(`  <circle cx="${a.cx}" cy="${a.cy}" r="${a.r + a.epaisseur / 2}" fill="${disque}"/>`);
  out.push(`  <circle cx="${a.cx}" cy="${a.cy}" r="${a.r}" fill="none" stroke="${couleur}" stroke-width="${a.epaisseur}"/>`);
  out.push(`  <g stroke="${couleur}" stroke-width="${logo.trait_epaisseur}" stroke-linecap="round">`);
  for (const r of logo.rayons) {
    const n = logo.noeuds[r.de];
    out.push(`    <line x1="${n.x}" y1="${n.y}" x2="${r.x}" y2="${r.y}"/>`);
  }
  for (const [i, j] of logo.aretes) {
    const p = logo.noeuds[i], q = logo.noeuds[j];
    out.push(`    <line x1="${p.x}" y1="${p.y}" x2="${q.x}" y2="${q.y}"/>`);
  }
  out.push("  </g>", `  <g fill="${couleur}">`);
  for (const l of logo.lettres) out.push(`    <path d="${l.d}"/>`);
  out.push("  </g>", `  <g fill="${couleur}">`);
  for (const n of logo.noeuds) out.push(`    <circle cx="${n.x}" cy="${n.y}" r="${n.r}"/>`);
  out.push("  </g>", "</svg>", "");
  return out.join("\n");
}

// --- frames of the entry, drawn by the page's own animation code ---------------------
// A minimal DOM is enough for construire/pose; the serialiser turns the CSS values they
// set into plain SVG attributes (real lengths instead of pathLength, transforms as
// attributes), which the rasteriser understands.

class Noeud {
  constructor(tag) {
    this.tag = tag; this.attrs = new Map(); this.enfants = [];
    this.style = {};
  }
  // The style attribute is the style object here; the animation only ever clears it.
  setAttribute(k, v) { if (k === "style") this.style = {}; else this.attrs.set(k, String(v)); }
  removeAttribute(k) { if (k === "style") this.style = {}; else this.attrs.delete(k); }
  appendChild(c) { this.enfants.push(c); return c; }
}
function longueur(n) {
  const a = (k) => Number(n.attrs.get(k));
  if (n.tag === "line") return Math.hypot(a("x2") - a("x1"), a("y2") - a("y1"));
  if (n.tag === "circle") return 2 * Math.PI * a("r");
  return 100;
}
function serialiser(n, couleur) {
  const attrs = new Map(n.attrs);
  const s = n.style;
  const echelle = attrs.has("pathLength") ? longueur(n) / Number(attrs.get("pathLength")) : 1;
  attrs.delete("pathLength"); attrs.delete("aria-hidden"); attrs.delete("focusable");
  if (s.strokeDasharray) attrs.set("stroke-dasharray", s.strokeDasharray.split(" ").map((v) => v * echelle).join(" "));
  if (s.strokeDashoffset) attrs.set("stroke-dashoffset", String(Number(s.strokeDashoffset) * echelle));
  if (s.opacity !== undefined && s.opacity !== "") attrs.set("opacity", s.opacity);
  if (s.transform) {
    let m;
    if ((m = /^scale\(([-\d.e]+)\)$/.exec(s.transform))) {
      const [ox, oy] = (s.transformOrigin || "0px 0px").split(" ").map(parseFloat);
      attrs.set("transform", `translate(${ox} ${oy}) scale(${m[1]}) translate(${-ox} ${-oy})`);
    } else if ((m = /^translateY\(([-\d.e]+)px\)$/.exec(s.transform))) {
      attrs.set("transform", `translate(0 ${m[1]})`);
    } else throw new Error("transformation inconnue: " + s.transform);
  }
  const texte = [...attrs].map(([k, v]) => ` ${k}="${v.replace(/currentColor/g, couleur)}"`).join("");
  return `<${n.tag}${texte}>${n.enfants.map((c) => serialiser(c, couleur)).join("")}</${n.tag}>`;
}
function images(dossier, nombre, couleur, fond) {
  const document = { createElementNS: (_ns, tag) => new Noeud(tag) };
  const ctx = vm.createContext({ document, window: {} });
  ctx.window = ctx;
  for (const f of ["kalvo-logo.js", "kalvo-entree.js"])
    vm.runInContext(fs.readFileSync(path.join(root, "gui/public/brand", f), "utf8"), ctx, { filename: f });
  const hote = new Noeud("div");
  const S = ctx.KalvoEntree.construire(hote);
  S.svg.attrs.set("xmlns", "http://www.w3.org/2000/svg");
  S.svg.attrs.set("width", "1440"); S.svg.attrs.set("height", "1440");
  S.svg.enfants.unshift(Object.assign(new Noeud("rect"), {
    attrs: new Map([["x", "-10"], ["y", "-10"], ["width", "120"], ["height", "120"], ["fill", fond]]),
  }));
  fs.mkdirSync(dossier, { recursive: true });
  // The video lasts exactly its frame count; the last frame is the rest state.
  for (let i = 0; i < nombre; i++) {
    ctx.KalvoEntree.pose(S, (ctx.KalvoEntree.DUREE * i) / (nombre - 1));
    fs.writeFileSync(path.join(dossier, `${String(i).padStart(4, "0")}.svg`), serialiser(S.svg, couleur));
  }
}

// --- main ------------------------------------------------------------------------------

const [travail, mode, nombre] = process.argv.slice(2);
if (!travail) {
  console.error("usage: artwork.mjs <work-dir> [frames N]");
  process.exit(2);
}
fs.mkdirSync(travail, { recursive: true });
fs.writeFileSync(path.join(root, "gui/public/brand/kalvo-logo.js"), scriptLogo(LOGO));
const badge = svgRepos(LOGO, { couleur: "#ffffff", disque: "#000000" });
fs.writeFileSync(path.join(root, "icons/kalvo.svg"), badge);
fs.writeFileSync(path.join(travail, "badge.svg"), badge);
fs.writeFileSync(path.join(travail, "logo-white.svg"), svgRepos(LOGO, { couleur: "#ffffff" }));
fs.writeFileSync(path.join(travail, "logo-black.svg"), svgRepos(LOGO, { couleur: "#000000" }));
if (mode === "frames") {
  const n = Number(nombre) || 60;
  images(path.join(travail, "frames-dark"), n, "#ffffff", "#000000");
  images(path.join(travail, "frames-light"), n, "#000000", "#ffffff");
}
