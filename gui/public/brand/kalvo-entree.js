// Entry of the logo: rays grow out of the letters, the network closes wave by wave,
// the dots pop up where lines arrive, then the ring is traced. Everything is placed by a
// clock (pose), never by CSS animations, so a style sheet that shortens animations under
// a reduced-motion preference cannot skip the drawing, and the state at DUREE is the rest
// state. Needs LOGO from /brand/kalvo-logo.js. Draws in the current colour.
"use strict";
(function (racine) {
  var NS = "http://www.w3.org/2000/svg";

  // Times in milliseconds.
  var DUREE = 2150;
  var PAS_LETTRE = 150;
  var TRACE = 320;
  var FERME = 360;
  var VAGUE = 220;
  var ANNEAU = { debut: 1660, duree: 480 };
  var RAYON_RETARD = 140;
  var LETTRE_DUREE = 260;
  var PASTILLE_AVANCE = 80;
  var PASTILLE_DUREE = 240;
  var VAGUES_MAX = 20;

  function borne(v, min, max) {
    return v < min ? min : v > max ? max : v;
  }
  function sortie(t) {
    return 1 - Math.pow(1 - t, 3);
  }
  function dansSortie(t) {
    return t < 0.5 ? 4 * t * t * t : 1 - Math.pow(2 - 2 * t, 3) / 2;
  }
  function rebond(t) {
    return 1 + 2.9 * Math.pow(t - 1, 3) + 1.9 * Math.pow(t - 1, 2);
  }
  function lineaire(t) {
    return t;
  }
  function progres(t, debut, duree, courbe) {
    return courbe(borne((t - debut) / duree, 0, 1));
  }

  var calendrier = null;

  // Segments: { a, b (ends), debut, duree, depuisB (drawn from its second end) }.
  function etablirCalendrier(logo) {
    var n = logo.noeuds;
    var segments = [];
    var arriveeRayon = [];
    var arriveeArete = [];
    logo.rayons.forEach(function (r) {
      var debut = r.lettre * PAS_LETTRE + RAYON_RETARD;
      segments.push({
        a: n[r.de], b: { x: r.x, y: r.y }, debut: debut, duree: TRACE, depuisB: true,
      });
      var fin = debut + TRACE;
      if (arriveeRayon[r.de] === undefined || fin < arriveeRayon[r.de]) arriveeRayon[r.de] = fin;
    });

    // Breadth-first depth over the lines, starting from the dots that rays reach.
    var profondeur = [];
    var front = [];
    for (var i = 0; i < n.length; i++) {
      if (arriveeRayon[i] !== undefined) {
        profondeur[i] = 0;
        front.push(i);
      }
    }
    for (var vague = 0; vague < VAGUES_MAX && front.length; vague++) {
      var suivant = [];
      front.forEach(function (d) {
        logo.aretes.forEach(function (e) {
          var autre = e[0] === d ? e[1] : e[1] === d ? e[0] : -1;
          if (autre >= 0 && profondeur[autre] === undefined) {
            profondeur[autre] = profondeur[d] + 1;
            suivant.push(autre);
          }
        });
      });
      front = suivant;
    }
    var prof = function (i) {
      return profondeur[i] === undefined ? VAGUES_MAX : profondeur[i];
    };

    var t2 = (logo.lettres.length - 1) * PAS_LETTRE + RAYON_RETARD + TRACE;
    logo.aretes.forEach(function (e) {
      var pa = prof(e[0]);
      var pb = prof(e[1]);
      var debut = t2 + Math.min(pa, pb) * VAGUE;
      var depuisA = pa <= pb;
      segments.push({ a: n[e[0]], b: n[e[1]], debut: debut, duree: FERME, depuisB: !depuisA });
      var atteint = depuisA ? e[1] : e[0];
      var fin = debut + FERME;
      if (arriveeRayon[atteint] === undefined &&
          (arriveeArete[atteint] === undefined || fin < arriveeArete[atteint])) {
        arriveeArete[atteint] = fin;
      }
    });

    var apparition = n.map(function (_, i) {
      if (arriveeRayon[i] !== undefined) return arriveeRayon[i];
      if (arriveeArete[i] !== undefined) return arriveeArete[i];
      return t2;
    });
    return { segments: segments, apparition: apparition };
  }

  function element(tag, attributs) {
    var el = document.createElementNS(NS, tag);
    for (var k in attributs) el.setAttribute(k, attributs[k]);
    return el;
  }

  function construire(hote) {
    var logo = LOGO;
    if (!calendrier) calendrier = etablirCalendrier(logo);
    var a = logo.anneau;
    // Round caps on the ring: when its dash has come full circle the two dash ends meet
    // at the top, and butt caps would leave a hairline seam that the rest state lacks.
    var svg = element("svg", { viewBox: "0 0 100 100", "aria-hidden": "true", focusable: "false" });
    var anneau = element("circle", {
      cx: a.cx, cy: a.cy, r: a.r, fill: "none", stroke: "currentColor",
      "stroke-width": a.epaisseur, "stroke-linecap": "round", pathLength: 100,
      transform: "rotate(-90 " + a.cx + " " + a.cy + ")",
    });
    svg.appendChild(anneau);

    var groupeFils = element("g", {
      stroke: "currentColor", "stroke-width": logo.trait_epaisseur, "stroke-linecap": "round",
    });
    var fils = calendrier.segments.map(function (s) {
      return groupeFils.appendChild(element("line", {
        x1: s.a.x, y1: s.a.y, x2: s.b.x, y2: s.b.y, pathLength: 100,
      }));
    });
    svg.appendChild(groupeFils);

    var groupeLettres = element("g", { fill: "currentColor" });
    var lettres = logo.lettres.map(function (l) {
      return groupeLettres.appendChild(element("path", { d: l.d }));
    });
    svg.appendChild(groupeLettres);

    var groupePastilles = element("g", { fill: "currentColor" });
    var pastilles = logo.noeuds.map(function (p) {
      var c = groupePastilles.appendChild(element("circle", { cx: p.x, cy: p.y, r: p.r }));
      c.style.transformOrigin = p.x + "px " + p.y + "px";
      return c;
    });
    svg.appendChild(groupePastilles);

    hote.appendChild(svg);
    return { svg: svg, anneau: anneau, fils: fils, lettres: lettres, pastilles: pastilles };
  }

  function pose(S, t) {
    calendrier.segments.forEach(function (s, i) {
      var x = progres(t, s.debut, s.duree, lineaire);
      var st = S.fils[i].style;
      st.strokeDasharray = "100 100";
      st.strokeDashoffset = String((s.depuisB ? -100 : 100) * (1 - x));
      // A zero-length dash with round caps would still leave a dot.
      st.opacity = x === 0 ? "0" : "";
    });
    S.lettres.forEach(function (el, j) {
      var x = progres(t, j * PAS_LETTRE, LETTRE_DUREE, sortie);
      el.style.opacity = String(x);
      el.style.transform = "translateY(" + (1 - x) * 3 + "px)";
    });
    S.pastilles.forEach(function (el, i) {
      var x = progres(t, calendrier.apparition[i] - PASTILLE_AVANCE, PASTILLE_DUREE, rebond);
      el.style.opacity = String(borne(2 * x, 0, 1));
      el.style.transform = "scale(" + Math.max(0, x) + ")";
    });
    var a = progres(t, ANNEAU.debut, ANNEAU.duree, dansSortie);
    var sa = S.anneau.style;
    sa.strokeDasharray = "100 100";
    sa.strokeDashoffset = String(100 * (1 - a));
    sa.opacity = a === 0 ? "0" : "";
  }

  function sansStyle(el) {
    // Read before it is removed: Chromium otherwise writes a pending inline style back as
    // an empty attribute after the removal. Never written through setAttribute, which the
    // page's style nonce policy refuses.
    el.getAttribute("style");
    el.removeAttribute("style");
  }

  function repos(S) {
    sansStyle(S.anneau);
    S.fils.forEach(sansStyle);
    S.lettres.forEach(sansStyle);
    S.pastilles.forEach(function (el) {
      el.style.opacity = "";
      el.style.transform = "";
    });
  }

  function jouer(S, fin) {
    var premiere = null;
    var image = 0;
    var fini = false;
    function terminer() {
      if (fini) return;
      fini = true;
      cancelAnimationFrame(image);
      repos(S);
      if (typeof fin === "function") fin();
    }
    function cadre(maintenant) {
      // The clock starts at the first frame really painted, not at the call.
      if (premiere === null) premiere = maintenant;
      var t = maintenant - premiere;
      if (t >= DUREE) {
        terminer();
        return;
      }
      pose(S, t);
      image = requestAnimationFrame(cadre);
    }
    pose(S, 0);
    image = requestAnimationFrame(cadre);
    return { terminer: terminer };
  }

  racine.KalvoEntree = Object.freeze({
    construire: construire, pose: pose, repos: repos, jouer: jouer, DUREE: DUREE,
  });
})(window);
