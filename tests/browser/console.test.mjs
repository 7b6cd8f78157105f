import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { launch, openPage, saveArtifact } from "./lib.mjs";

// The console page of the sample local server (tests/fixtures/sample_server/server.js), run
// here by this machine's Node.js on a free port: the page is the same whatever runtime serves it.
const SERVER_JS = path.join(path.dirname(fileURLToPath(import.meta.url)), "../fixtures/sample_server/server.js");
const TOKEN = "7f".repeat(32);
const STEPS = ["shell_painted", "page_painted", "stores_loading", "stores_hydrated", "ready"];
// The shell's reveal script, as it evaluates it in the main page.
const REVEAL = 'window.__kalvoRevele=true;window.dispatchEvent(new Event("kalvo:revele"));';

let browser, server, origin;

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
    probe.on("error", reject);
  });
}

before(async () => {
  const port = await freePort();
  origin = `http://127.0.0.1:${port}`;
  // Its standard input is a pipe held open, as the shell holds it.
  server = spawn(process.execPath, [SERVER_JS], {
    env: { PORT: String(port), HOSTNAME: "127.0.0.1", KALVO_API_TOKEN: TOKEN },
    stdio: ["pipe", "ignore", "pipe"],
  });
  let err = "";
  server.stderr.on("data", (d) => (err += d));
  for (let i = 0; ; i++) {
    try {
      await fetch(origin + "/");
      break;
    } catch {
      if (i > 100 || server.exitCode !== null) throw new Error("the sample server did not start: " + err);
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  browser = await launch();
});

after(async () => {
  await browser?.close();
  if (server) {
    const ended = new Promise((r) => server.once("exit", r));
    server.stdin.end();  // closing the pipe is how it is told to stop
    await ended;
  }
});

// Opens the console and collects the internal routes that the page navigates to.
async function openConsole({ cookie }) {
  const page = await openPage(browser);
  if (cookie) {
    await page.context().addCookies([{ name: "kalvo_boot", value: TOKEN, domain: "127.0.0.1",
      path: "/api", httpOnly: true, sameSite: "Strict" }]);
  }
  page.routes = [];
  page.on("request", (r) => {
    const p = new URL(r.url()).pathname;
    if (p.startsWith("/__kalvo/")) page.routes.push(p);
  });
  await page.goto(origin + "/");
  await page.waitForFunction(() => document.getElementById("etapes").querySelectorAll(".fait").length === 5);
  await page.waitForTimeout(400);  // the routes leave one by one
  return page;
}

describe("the sample server's console page", () => {
  test("reports its boot steps in order, then readiness, and stays on its page", async () => {
    const page = await openConsole({ cookie: true });
    assert.deepEqual(page.routes, [...STEPS.map((s) => "/__kalvo/progres/" + s), "/__kalvo/pret"]);
    assert.equal(page.url(), origin + "/");
    assert.equal(await page.textContent("#acces-api"), "autorisé (cookie de lancement)");
    assert.equal(await page.textContent("#version-node"), process.version);
    assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
    assert.deepEqual(page.problems, []);
    saveArtifact("console.png", await page.screenshot());
    await page.context().close();
  });

  test("without the launch cookie says that the API is refused, and still reports readiness", async () => {
    const page = await openConsole({ cookie: false });
    assert.match(await page.textContent("#acces-api"), /^refusé/);
    assert.equal(page.routes.at(-1), "/__kalvo/pret");
    assert.deepEqual(page.problems, [`401 ${origin}/api/etat`]);
    await page.context().close();
  });

  test("shows the shell's reveal, and asks to quit or update only through the routes", async () => {
    const page = await openConsole({ cookie: true });
    await page.evaluate(REVEAL);
    assert.equal(await page.textContent("#fenetre"), "Fenêtre affichée par KALVO.");
    page.routes.length = 0;
    await page.click("#mettre-a-jour");
    await page.click("#quitter");
    await page.waitForTimeout(300);
    assert.deepEqual(page.routes, ["/__kalvo/mettre-a-jour", "/__kalvo/quitter"]);
    assert.equal(page.url(), origin + "/");
    await page.context().close();
  });
});
