// Stand-in for the launcher page while the real page is not part of the build: a top bar that
// drags the window, minimize and close buttons, and a log that tests can read.
export function call(name, args = {}) {
  return window.__VELMORA__.invoke(name, args);
}

const log = (line) => {
  document.getElementById("log").textContent += `${line}\n`;
};

async function openLink(url) {
  const opener = await import("./index-e-ECvtrt.js");
  return opener.openLink(url);
}

async function run(name, args = {}) {
  try {
    const result = await call(name, args);
    log(`${name} -> ${JSON.stringify(result)}`);
    return { ok: true, result };
  } catch (error) {
    log(`${name} !! ${error}`);
    return { ok: false, error };
  }
}

window.velmoraStandIn = { call, run, openLink, log };
document.body.style.backgroundImage = "url(/assets/hero_banner-DtpzfYIY.gif)";
document.getElementById("minimize").addEventListener("click", () => run("minimize_window"));
document.getElementById("close").addEventListener("click", () => run("close_window"));
document.body.dataset.ready = "true";
