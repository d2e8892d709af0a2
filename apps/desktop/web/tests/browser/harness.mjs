// Serves the built page folder over http on loopback and drives Debian's Chromium through
// playwright-core, with the fake page API in place of the window's bridge.
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));

// The page build's table of the page files (tools/build.mjs): role, key, content type and the built
// file, as a map from role to file.
export async function readPageFileTable(tableFile) {
  const { files } = JSON.parse(await readFile(tableFile, 'utf8'));
  return Object.fromEntries(files.map((file) => [file.role, file]));
}

// Serves the built page folder, each page file with the content type of the table.
export async function servePage(folder, pageFiles) {
  const types = new Map(Object.values(pageFiles).map((file) => [file.key, file.contentType]));
  const distDir = path.resolve(folder);
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let file = decodeURIComponent(url.pathname);
    if (file === '/') file = pageFiles.document.key;
    const full = path.join(distDir, path.normalize(file));
    if (!full.startsWith(distDir + path.sep)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(full);
      response.writeHead(200, {
        'Content-Type': types.get(file) ?? 'application/octet-stream',
        'Access-Control-Allow-Origin': '*',
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

export const FAKE_BRIDGE = path.join(HERE, 'fake_bridge.js');
