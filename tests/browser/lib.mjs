// Shared set-up of the browser tests: Debian's Chromium through playwright-core, and the
// address of the server that serves the compiled-in folder (KALVO_ASSET_URL).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const BASE = (process.env.KALVO_ASSET_URL || "http://127.0.0.1:3791").replace(/\/$/, "");
export const ARTIFACTS = path.join(path.dirname(fileURLToPath(import.meta.url)), "artifacts");

export async function launch() {
  return chromium.launch({
    executablePath: process.env.KALVO_CHROMIUM || "/usr/bin/chromium",
    args: ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
}

// A page that records policy violations and script errors; prefs, when given, is put in
// the "kalvo:prefs" entry of the served origin before any page script runs.
export async function openPage(browser, { prefs, viewport = { width: 800, height: 600 } } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.problems = [];
  page.on("pageerror", (e) => page.problems.push("pageerror: " + e.message));
  page.on("console", (m) => {
    // Failed loads are judged by their responses below (Chromium asks every origin for a
    // favicon, which none of these pages has).
    if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) page.problems.push("console: " + m.text());
  });
  page.on("response", (r) => {
    if (r.status() >= 400 && new URL(r.url()).pathname !== "/favicon.ico") page.problems.push(`${r.status()} ${r.url()}`);
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) => {
      (window.__violations = window.__violations || []).push(e.violatedDirective + " " + e.blockedURI);
    });
  });
  if (prefs !== undefined) {
    await page.addInitScript((text) => {
      if (text === null) localStorage.removeItem("kalvo:prefs");
      else localStorage.setItem("kalvo:prefs", text);
    }, prefs);
  }
  return page;
}

export function saveArtifact(name, buffer) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  fs.writeFileSync(path.join(ARTIFACTS, name), buffer);
}
