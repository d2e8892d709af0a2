// The built page in Debian's Chromium, served over http on loopback, with a fake page API that
// records every call and pushes events, and a paused clock for the page's timers.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { FAKE_BRIDGE, launchBrowser, readPageFileTable, servePage } from './harness.mjs';
import { GIB, INSTALLED, NOT_INSTALLED, PREFLIGHT_OK } from '../native_answers.mjs';

const DIST = process.env.VELMORA_PAGE_DIST_DIR;
const TABLE_FILE = process.env.VELMORA_PAGE_FILE_TABLE;
const SETTINGS_FILE = process.env.VELMORA_PAGE_SETTINGS;
const SHOTS = process.env.VELMORA_PAGE_SCREENSHOT_DIR;
if (!DIST || !TABLE_FILE || !SETTINGS_FILE) {
  throw new Error('VELMORA_PAGE_DIST_DIR, VELMORA_PAGE_FILE_TABLE and VELMORA_PAGE_SETTINGS must name the built page');
}

const START = new Date('2026-12-17T10:00:00Z').getTime();
const LOADED_SETTINGS = { memory_limit: 1024, graphics_preset: 'high', cef_hardware_accel: true };
const ok = (result) => ({ result });
const HOLD = { hold: true };
// The page's life begins with its first frame: one frame's time after the clock's pause.
const FIRST_FRAME_MS = 20;

let settings;
let files;
let browser;
let site;

before(async () => {
  settings = JSON.parse(await readFile(SETTINGS_FILE, 'utf8'));
  files = await readPageFileTable(TABLE_FILE);
  site = await servePage(DIST, files);
  browser = await launchBrowser();
  if (SHOTS) await mkdir(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  site?.server.close();
});

// Opens the page with the native answers given (name -> list of answers, used in turn, the last
// one for every later call), stored values, and the content service's answers.
async function openPage({ answers = {}, storage = {}, servers = [], manifest = null } = {}) {
  const defaults = {
    check_game_files: [ok(INSTALLED)],
    check_delta_update: [ok({ needs_update: false })],
    check_preflight_runtimes: [ok(PREFLIGHT_OK)],
    check_launcher_update: [ok({ has_update: false })],
    load_game_settings: [ok(LOADED_SETTINGS)],
  };
  const context = await browser.newContext({ viewport: { width: 1024, height: 640 } });
  const requests = [];
  await context.route(/^https?:\/\/(?!127\.0\.0\.1)/, async (route) => {
    const url = route.request().url();
    requests.push(url);
    if (url === `${settings.CONTENT_API_BASE_URL}/v1/servers`) {
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(servers) });
    } else if (url === `${settings.CONTENT_API_BASE_URL}/v1/games/samp-dl/manifest` && manifest !== null) {
      await route.fulfill({ status: 200, contentType: 'application/json', body: manifest });
    } else {
      await route.fulfill({ status: 404, body: 'not here' });
    }
  });
  await context.addInitScript({ path: FAKE_BRIDGE });
  await context.addInitScript(
    ({ answers: table, storage: stored }) => {
      for (const [name, entries] of Object.entries(table)) window.__fakeBridge.answer(name, ...entries);
      if (!sessionStorage.getItem('seeded')) {
        for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
        sessionStorage.setItem('seeded', '1');
      }
    },
    { answers: { ...defaults, ...answers }, storage },
  );
  const page = await context.newPage();
  const loaded = [];
  page.on('request', (request) => loaded.push(new URL(request.url()).pathname));
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.clock.install({ time: START });
  await page.clock.pauseAt(START + 1000);
  await page.goto(`${site.origin}${files.document.key}`);
  await page.waitForSelector('.launch-deck');
  const calls = () => page.evaluate(() => window.__fakeBridge.calls);
  // The view is drawn, but nothing of the page's life has started before its first frame: no
  // command, no request to the content service.
  assert.deepEqual(await calls(), [], 'no command before the first frame');
  assert.deepEqual(requests, [], 'no request before the first frame');
  await page.clock.runFor(FIRST_FRAME_MS);
  const commandCalls = async (name) => (await calls()).filter((call) => call.name === name).map((call) => call.args);
  const release = (name, outcome) => page.evaluate(([n, o]) => window.__fakeBridge.release(n, o), [name, outcome]);
  const emit = (event, payload) => page.evaluate(([e, p]) => window.__fakeBridge.emit(e, p), [event, payload]);
  const primary = page.locator('.launch-section button, .launch-section .progress-track');
  return { context, page, calls, commandCalls, release, emit, primary, requests, errors, loaded };
}

async function shot(page, name) {
  if (!SHOTS) return;
  // A still of the backdrop: the animation's current frame drawn into an image of its own.
  await page.evaluate(() => {
    const image = document.querySelector('.backdrop-image');
    if (!image || image.dataset.still) return;
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    canvas.getContext('2d').drawImage(image, 0, 0);
    image.dataset.still = '1';
    image.src = canvas.toDataURL('image/png');
  });
  await page.waitForFunction(() => document.querySelector('.backdrop-image').complete);
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`), animations: 'disabled' });
}

const buttonText = async (session) => (await session.primary.innerText()).trim();

test('each launch state has its primary button', async () => {
  const cases = [
    ['checking', { check_game_files: [HOLD] }, 'VERIFYING...', false],
    ['not-installed', { check_game_files: [ok(NOT_INSTALLED)] }, 'DOWNLOAD GAME', true],
    ['update-available', { check_delta_update: [ok({ needs_update: true })] }, 'UPDATE (DELTA)', true],
    ['ready-to-play', {}, 'PLAY', true],
    [
      'prohibited-scripts',
      { check_game_files: [ok({ is_installed: true, has_prohibited_scripts: true, prohibited_files: ['s0beit', 'mod_sa.asi'] })] },
      'LOCKED',
      false,
    ],
  ];
  for (const [name, answers, label, enabled] of cases) {
    const session = await openPage({ answers });
    await session.page.waitForFunction((text) => document.querySelector('.primary-button')?.innerText.trim() === text, label);
    assert.equal(await buttonText(session), label, name);
    assert.equal(await session.primary.isEnabled(), enabled, name);
    if (name === 'prohibited-scripts') {
      assert.equal(
        (await session.page.locator('.prohibited-text').innerText()).trim(),
        'Blocked scripts: s0beit, mod_sa.asi',
      );
      await session.page.click('[data-tab="fivem"]');
      assert.equal(await session.page.locator('.prohibited-box').count(), 1, 'the box shows on both tabs');
      await session.page.click('[data-tab="samp-dl"]');
    }
    await shot(session.page, `state-${name}`);
    if (name === 'ready-to-play') {
      await session.page.click('[data-tab="fivem"]');
      assert.equal(await buttonText(session), 'COMING SOON');
      assert.equal(await session.primary.isEnabled(), false);
      await shot(session.page, 'tab-fivem');
    }
    await session.context.close();
  }
});

test('after a download the button reads LOCKED, enabled and inert (and drawn so), until the refresh answers', async () => {
  const session = await openPage({
    answers: {
      check_game_files: [ok(NOT_INSTALLED), HOLD],
      download_game: [HOLD],
    },
  });
  const { page } = session;
  await page.waitForSelector('.primary-download');
  await session.primary.click();
  await page.waitForSelector('.progress-track');
  assert.equal((await page.locator('.progress-label').innerText()).trim(), 'DOWNLOADING... 0%');
  await session.emit('download-progress', { progress: 42, status: 'Downloading game bundle' });
  await page.waitForFunction(() => document.querySelector('.progress-label').innerText.includes('42%'));
  assert.equal(await page.locator('.progress-fill').evaluate((fill) => fill.style.width), '42%');
  await shot(page, 'state-downloading');
  await session.release('download_game', { result: null });
  await page.waitForSelector('.primary-button[data-launch-state="VERIFYING"]');
  assert.equal(await buttonText(session), 'LOCKED');
  // Enabled (a click reaches the page and is ignored), but marked for assistive technology as doing
  // nothing; it keeps its blue but does not look live: no pointer, no hover change, the reason in its
  // title.
  assert.equal(await session.primary.evaluate((button) => button.disabled), false);
  await session.primary.hover({ force: true });
  assert.deepEqual(
    await session.primary.evaluate((button) => {
      const style = getComputedStyle(button);
      return [style.cursor, style.filter, style.backgroundImage.includes('rgb(0, 102, 255)')];
    }),
    ['not-allowed', 'none', true],
  );
  assert.equal(await session.primary.getAttribute('aria-disabled'), 'true');
  assert.equal(await session.primary.getAttribute('title'), 'Please wait: the game folder is being checked');
  await shot(page, 'state-verifying-hovered');
  await session.primary.click({ force: true });
  await session.release('check_game_files', { result: INSTALLED });
  await page.waitForSelector('.primary-button[data-launch-state="READY_TO_PLAY"]');
  assert.deepEqual(await session.commandCalls('download_game'), [{ gamePath: 'C:\\Games\\GTA Velmora', bundleUrl: null }]);
  assert.deepEqual(session.errors, []);
  await session.context.close();
});

test('delta update: "delta-progress" moves the bar, the refresh follows', async () => {
  const session = await openPage({
    answers: {
      check_delta_update: [ok({ needs_update: true }), ok({ needs_update: false })],
      apply_delta_update: [HOLD],
    },
  });
  const { page } = session;
  await page.waitForSelector('.primary-update');
  await session.primary.click();
  await page.waitForSelector('.progress-track');
  await session.emit('delta-progress', { checked: 3, total: 10, current_file: 'data/a.dat', status: 'x', percentage: 30 });
  await page.waitForFunction(() => document.querySelector('.progress-label').innerText.includes('30%'));
  await session.emit('delta-progress', { checked: 7, total: 10 });
  await page.waitForFunction(() => document.querySelector('.progress-label').innerText.includes(' 0%'));
  await session.release('apply_delta_update', { result: { needs_update: false } });
  await page.waitForSelector('.primary-button[data-launch-state="READY_TO_PLAY"]');
  assert.deepEqual(await session.commandCalls('apply_delta_update'), [{ gamePath: 'C:\\Games\\GTA Velmora' }]);
  await session.context.close();
});

test('both locales switch without a reload; dialogs stay English', async () => {
  const session = await openPage({ answers: {} });
  const { page } = session;
  await page.waitForSelector('.primary-normal');
  await page.evaluate(() => {
    window.__sameDocument = true;
  });
  await page.click('.lang-pill >> text=ID');
  await page.waitForFunction(() => document.querySelector('.primary-button').innerText.trim() === 'MAIN');
  assert.equal(await page.evaluate(() => localStorage.getItem('velmora_locale')), 'id');
  assert.equal((await page.locator('.brand-subtitle').innerText()).trim(), 'Peluncur Resmi');
  await page.click('[aria-label="Settings"]');
  assert.equal((await page.locator('.drawer-title').innerText()).trim(), 'Pengaturan Peluncur');
  assert.equal((await page.locator('.save-button').innerText()).trim(), 'Simpan & Terapkan');
  await shot(page, 'drawer-id');
  // The name dialog, opened in Indonesian, stays English.
  await page.click('.drawer-close');
  await session.primary.click();
  await page.waitForSelector('.velmora-modal-card');
  assert.equal((await page.locator('.modal-title').innerText()).trim(), 'Character Name Required');
  await page.click('.modal-confirm');
  await page.click('[aria-label="Settings"]');
  await page.click('.lang-button >> text=English (EN)');
  await page.waitForFunction(() => document.querySelector('.primary-button').innerText.trim() === 'PLAY');
  assert.equal((await page.locator('.drawer-title').innerText()).trim(), 'Launcher Settings');
  assert.equal(await page.evaluate(() => window.__sameDocument), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('velmora_locale')), 'en');
  await session.context.close();
});

test('a stored "ID" locale starts in English and is overwritten', async () => {
  const session = await openPage({ storage: { velmora_locale: 'ID' } });
  await session.page.waitForSelector('.primary-normal');
  assert.equal(await buttonText(session), 'PLAY');
  assert.equal(await session.page.evaluate(() => localStorage.getItem('velmora_locale')), 'en');
  await session.context.close();
});

test('the storage and name dialogs; the card keeps the dialog open, the dim area closes it, Enter confirms it', async () => {
  const session = await openPage({
    answers: {
      check_game_files: [ok(NOT_INSTALLED)],
      check_preflight_runtimes: [ok(PREFLIGHT_OK), ok({ ...PREFLIGHT_OK, disk_space_available_bytes: 12 * GIB, has_sufficient_disk: false })],
    },
  });
  const { page } = session;
  await page.waitForSelector('.primary-download');
  await session.primary.click();
  await page.waitForSelector('.velmora-modal-card');
  assert.equal((await page.locator('.modal-title').innerText()).trim(), 'Storage Space Alert');
  assert.deepEqual(await page.locator('.modal-pill-value').allInnerTexts(), ['12.0 GB', '10.0 GB']);
  assert.deepEqual(await page.locator('.modal-pill').evaluateAll((pills) => pills.map((p) => p.dataset.badge)), ['err', 'warn']);
  await shot(page, 'dialog-storage');
  await page.click('.modal-message');
  assert.equal(await page.locator('.velmora-modal-overlay').count(), 1);
  await page.mouse.click(20, 320);
  assert.equal(await page.locator('.velmora-modal-overlay').count(), 0);
  assert.deepEqual(await session.commandCalls('download_game'), []);
  await session.context.close();

  const named = await openPage({ storage: { velmora_ucp_name: 'Velmora1st', velmora_nickname: 'Velmora1st' } });
  await named.page.waitForSelector('.primary-normal');
  assert.equal(await named.page.inputValue('input[name="ucpName"]'), '');
  await named.page.fill('input[name="ucpName"]', '    ');
  await named.primary.click();
  await named.page.waitForSelector('.modal-warning');
  assert.equal(
    (await named.page.locator('.modal-message').innerText()).trim(),
    'Please enter your Character / UCP Name before launching GTA Velmora.',
  );
  await shot(named.page, 'dialog-name');
  await named.page.click('[aria-label="Close dialog"]');
  assert.equal(await named.page.locator('.velmora-modal-overlay').count(), 0);
  // From the keyboard: the dialog takes the focus, so a second Enter confirms it rather than
  // pressing PLAY again behind the overlay.
  await named.primary.focus();
  await named.page.keyboard.press('Enter');
  await named.page.waitForSelector('.modal-warning');
  assert.equal(await named.page.evaluate(() => document.activeElement.className), 'modal-confirm');
  await shot(named.page, 'dialog-name-focused');
  await named.page.keyboard.press('Enter');
  assert.equal(await named.page.locator('.velmora-modal-overlay').count(), 0);
  assert.deepEqual(await named.commandCalls('launch_game'), []);
  assert.equal(await named.page.evaluate(() => localStorage.getItem('velmora_ucp_name')), null);
  await named.page.fill('input[name="ucpName"]', 'A'.repeat(30));
  assert.equal((await named.page.inputValue('input[name="ucpName"]')).length, 24);
  await named.context.close();
});

test("the drawer's rows before and after the first pre-flight answer, and on reopening", async () => {
  const session = await openPage({ answers: { check_preflight_runtimes: [HOLD] } });
  const { page } = session;
  await page.click('[aria-label="Settings"]');
  const rows = () => page.locator('.preflight-status').allInnerTexts();
  assert.deepEqual(await rows(), ['Checking...', 'Checking...', 'Checking...']);
  assert.equal(await page.locator('.runtime-button').count(), 0);
  await shot(page, 'drawer-checking');
  await session.release('check_preflight_runtimes', {
    result: { ...PREFLIGHT_OK, disk_space_available_bytes: 9.5 * GIB, has_sufficient_disk: false, has_directx: false },
  });
  await page.waitForFunction(() => document.querySelector('.preflight-status').innerText !== 'Checking...');
  assert.deepEqual(await rows(), ['9.5 GB', 'Missing', 'Ready']);
  assert.deepEqual(
    await page.locator('.preflight-status').evaluateAll((list) => list.map((s) => getComputedStyle(s).color)),
    ['rgb(239, 68, 68)', 'rgb(239, 68, 68)', 'rgb(16, 185, 129)'],
  );
  assert.equal(await page.locator('.runtime-button').count(), 1);
  // Closing and opening asks again; the rows keep the last answer meanwhile.
  await page.click('[aria-label="Close Settings"]');
  await page.click('[aria-label="Settings"]');
  assert.deepEqual(await rows(), ['9.5 GB', 'Missing', 'Ready']);
  await session.release('check_preflight_runtimes', { result: { ...PREFLIGHT_OK } });
  await page.waitForFunction(() => document.querySelector('.preflight-status').innerText === '12 GB');
  assert.equal(await page.locator('.runtime-button').count(), 0);
  await shot(page, 'drawer-ready');
  await session.context.close();
});

test('the drawer: runtime installation, save with its line and timer, odd stored values', async () => {
  const session = await openPage({
    storage: { velmora_memory_limit: '768', velmora_game_path: 'D:\\GTA' },
    answers: {
      check_preflight_runtimes: [ok({ ...PREFLIGHT_OK, has_vcredist: false })],
      install_missing_runtimes: [ok({ ...PREFLIGHT_OK, has_vcredist: false, details: 'Visual C++ runtime missing' })],
      load_game_settings: [{ error: 'x' }],
    },
  });
  const { page } = session;
  await page.click('[aria-label="Settings"]');
  await page.waitForSelector('.runtime-button');
  assert.equal(await page.inputValue('select[name="memoryLimit"]'), '');
  await page.click('.runtime-button');
  await page.waitForSelector('.runtime-message');
  assert.equal((await page.locator('.runtime-message').innerText()).trim(), 'Visual C++ runtime missing');
  await page.fill('input[name="gameDir"]', '  E:\\Games\\Velmora  ');
  await page.click('.save-button');
  await page.waitForSelector('.save-status');
  assert.equal((await page.locator('.save-status').innerText()).trim(), 'Settings applied to game files.');
  await shot(page, 'drawer-lines');
  assert.deepEqual(await session.commandCalls('apply_game_settings'), [
    { gamePath: 'E:\\Games\\Velmora', settings: { memory_limit: 768, graphics_preset: 'high', cef_hardware_accel: true } },
  ]);
  assert.deepEqual(await session.commandCalls('install_missing_runtimes'), [{ gamePath: 'D:\\GTA' }]);
  await page.clock.runFor(2500);
  await page.waitForSelector('.save-status', { state: 'detached' });
  assert.equal(await page.evaluate(() => localStorage.getItem('velmora_game_path')), 'E:\\Games\\Velmora');
  // The saved folder, trimmed, is the field's text and the folder of the other commands.
  assert.equal(await page.inputValue('input[name="gameDir"]'), 'E:\\Games\\Velmora');
  await page.click('[aria-label="Close Settings"]');
  await page.click('[aria-label="Settings"]');
  assert.deepEqual((await session.commandCalls('check_preflight_runtimes')).at(-1), { gamePath: 'E:\\Games\\Velmora' });
  await session.context.close();
});

test('the repair dialog: clean, repaired and failed repairs', async () => {
  const result = (fields) => ({
    total_files: 120,
    verified_ok: 120,
    missing: [],
    corrupted: [],
    deleted: [],
    repaired: 0,
    signature_valid: true,
    status_message: '',
    ...fields,
  });
  const cases = [
    [
      'clean',
      ok(result({ status_message: 'All game files verified and intact.' })),
      'success',
      ['120 files', '120 files', '0 files', '0 files', 'Valid (Ed25519)'],
      ['ok', 'ok', 'ok', 'ok', 'ok'],
    ],
    [
      'repaired',
      ok(result({ verified_ok: 117, missing: ['a'], corrupted: ['b', 'c'], repaired: 3, deleted: ['cleo'], signature_valid: false })),
      'info',
      ['120 files', '117 files', '3 files', '1 files', 'Official Baseline'],
      ['ok', 'ok', 'warn', 'warn', 'ok'],
    ],
    [
      'failed',
      ok(result({ verified_ok: 117, missing: ['a', 'b'], corrupted: ['c'], repaired: 1 })),
      'warning',
      ['120 files', '117 files', '1 files (2 not repaired)', '0 files', 'Valid (Ed25519)'],
      ['ok', 'ok', 'err', 'ok', 'ok'],
    ],
  ];
  for (const [name, answer, kind, values, badges] of cases) {
    const session = await openPage({ answers: { verify_and_repair_game: [HOLD] } });
    const { page } = session;
    await page.waitForSelector('.primary-normal');
    await page.click('[aria-label="Settings"]');
    await page.click('.repair-button');
    assert.equal((await page.locator('.repair-label').innerText()).trim(), 'Contacting manifest server...');
    await session.emit('verify-progress', { checked: 4, total: 120, current_file: 'gta_sa.exe', status: 'Checking gta_sa.exe (4/120)' });
    await page.waitForFunction(() => document.querySelector('.repair-label').innerText.includes('4/120'));
    assert.equal(await page.locator('.repair-button').isDisabled(), true);
    await page.locator('.repair-button').click({ force: true });
    assert.equal((await session.commandCalls('verify_and_repair_game')).length, 1);
    await session.release('verify_and_repair_game', answer);
    await page.waitForSelector('.velmora-modal-card');
    assert.ok(await page.locator(`.modal-${kind}`).count(), name);
    assert.deepEqual(await page.locator('.modal-pill-label').allInnerTexts(), [
      'CHECKED FILES',
      'VERIFIED INTACT',
      'REPAIRED FILES',
      'PROHIBITED CLEANED',
      'DIGITAL SIGNATURE',
    ]);
    assert.deepEqual(await page.locator('.modal-pill-value').allInnerTexts(), values, name);
    assert.deepEqual(await page.locator('.modal-pill').evaluateAll((pills) => pills.map((p) => p.dataset.badge)), badges, name);
    await shot(page, `dialog-repair-${name}`);
    assert.deepEqual(await session.commandCalls('verify_and_repair_game'), [{ gamePath: 'C:\\Games\\GTA Velmora' }]);
    await session.context.close();
  }
});

test('the update banner, with and without "Later"', async () => {
  const update = {
    current_version: '1.0.0-beta',
    latest_version: '1.1.0',
    has_update: true,
    is_mandatory: false,
    download_url: 'https://get.example.test/VelmoraLauncher-Setup.exe',
    release_notes: null,
  };
  const optional = await openPage({
    answers: { check_launcher_update: [ok(update)], apply_launcher_update: [HOLD] },
  });
  let { page } = optional;
  await page.waitForSelector('.update-banner');
  assert.equal(
    (await page.locator('.update-text').innerText()).trim(),
    'GTA: Velmora Launcher v1.1.0 — A newer release of GTA: Velmora Launcher is available.',
  );
  await shot(page, 'update-banner');
  await page.click('.update-now');
  assert.equal((await page.locator('.update-now').innerText()).trim(), 'UPDATING...');
  assert.equal(await page.locator('.update-now').isDisabled(), true);
  await optional.release('apply_launcher_update', { result: 'C:\\Users\\p\\AppData\\Local\\Temp\\VelmoraLauncher-Setup.exe' });
  await page.waitForSelector('.modal-success');
  assert.equal(
    await page.locator('.modal-message').innerText(),
    'Launcher update downloaded successfully:\nC:\\Users\\p\\AppData\\Local\\Temp\\VelmoraLauncher-Setup.exe\nPlease run the installer to complete update.',
  );
  await shot(page, 'dialog-update-ready');
  await page.click('.modal-confirm');
  assert.deepEqual(await optional.commandCalls('apply_launcher_update'), [{ downloadUrl: update.download_url }]);
  await page.click('.update-later');
  assert.equal(await page.locator('.update-banner').count(), 0);
  await optional.context.close();

  const mandatory = await openPage({ answers: { check_launcher_update: [ok({ ...update, is_mandatory: true })] } });
  ({ page } = mandatory);
  await page.waitForSelector('.update-banner');
  assert.equal(await page.locator('.update-later').count(), 0);
  await shot(page, 'update-banner-mandatory');
  await mandatory.context.close();
});

test('a double PLAY press sends one launch_game; the whole play flow with its arguments', async () => {
  const servers = [{ game: 'samp-dl', players: 57, maxPlayers: 300, ping: 31, isOnline: true, gamemode: 'Velmora RP' }];
  const session = await openPage({
    servers,
    manifest: '{"game":"samp-dl","version":"1.0.0"}',
    answers: { launch_game: [HOLD], compile_vehicle_data: [ok({ vehicles_count: 2 })] },
  });
  const { page } = session;
  await page.waitForSelector('.primary-normal');
  await page.waitForSelector('.status-dot-online');
  await page.fill('input[name="ucpName"]', '  Budi_Santoso ');
  await session.primary.dblclick();
  // While the play flow runs the button waits and says why; a press does nothing.
  await page.waitForFunction(() => window.__fakeBridge.heldCount('launch_game') === 1);
  assert.equal(await session.primary.isEnabled(), false);
  assert.equal(await session.primary.getAttribute('title'), 'Please wait: the game is starting');
  await session.primary.click({ force: true });
  await session.release('launch_game', { result: 4321 });
  await page.waitForFunction(() => window.__fakeBridge.calls.at(-1).name === 'update_discord_presence');
  const calls = await session.calls();
  assert.equal(calls.filter((call) => call.name === 'launch_game').length, 1);
  const flow = calls.slice(calls.findIndex((call) => call.name === 'apply_game_settings'));
  assert.deepEqual(flow, [
    {
      name: 'apply_game_settings',
      args: { gamePath: 'C:\\Games\\GTA Velmora', settings: { memory_limit: 1024, graphics_preset: 'high', cef_hardware_accel: true } },
    },
    { name: 'check_preflight_runtimes', args: { gamePath: 'C:\\Games\\GTA Velmora' } },
    { name: 'compile_vehicle_data', args: { gamePath: 'C:\\Games\\GTA Velmora', manifestJson: '{"game":"samp-dl","version":"1.0.0"}' } },
    {
      name: 'launch_game',
      args: { gamePath: 'C:\\Games\\GTA Velmora', ip: settings.GAME_SERVER_ADDRESS, port: settings.GAME_SERVER_PORT, nickname: 'Budi_Santoso' },
    },
    {
      name: 'update_discord_presence',
      args: {
        activity: {
          state: 'Playing on GTA: Velmora',
          details: 'UCP: Budi_Santoso',
          large_image: 'velmora_logo',
          large_text: 'GTA: Velmora (SA-MP 0.3.DL)',
          small_image: 'online',
          small_text: `${settings.GAME_SERVER_ADDRESS}:${settings.GAME_SERVER_PORT}`,
          start_time: Math.floor((START + 1000) / 1000),
          party_current: 57,
          party_max: 300,
        },
      },
    },
  ]);
  assert.equal(await page.evaluate(() => localStorage.getItem('velmora_nickname')), 'Budi_Santoso');
  // While the game runs the poll keeps the playing presence; after "game-exited" it is the launcher's.
  // (The poll's period counts from the first frame.)
  await page.clock.runFor(10_000 + FIRST_FRAME_MS);
  await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === 'update_discord_presence').length >= 3);
  let presences = await session.commandCalls('update_discord_presence');
  assert.equal(presences.at(-1).activity.state, 'Playing on GTA: Velmora');
  await session.emit('game-exited', null);
  presences = await session.commandCalls('update_discord_presence');
  assert.deepEqual(presences.at(-1).activity, {
    state: 'In Launcher',
    details: 'UCP: Budi_Santoso',
    large_image: 'velmora_logo',
    large_text: 'GTA: Velmora Launcher',
    small_image: 'online',
    small_text: '57 online',
  });
  assert.equal(session.requests.filter((url) => url.endsWith('/v1/servers')).length, 2);
  await session.context.close();
});

test('start-up calls, window buttons, community links, clean and crash notice with exact arguments', async () => {
  const session = await openPage({
    answers: {
      check_game_files: [ok({ is_installed: true, has_prohibited_scripts: true, prohibited_files: ['cleo'] }), ok(INSTALLED)],
    },
  });
  const { page } = session;
  await page.waitForSelector('.prohibited-box');
  await page.waitForFunction(() => window.__fakeBridge.calls.some((c) => c.name === 'load_game_settings'));
  const start = (await session.calls()).filter((call) => !call.name.startsWith('event.'));
  assert.deepEqual(start, [
    { name: 'check_game_files', args: { gamePath: 'C:\\Games\\GTA Velmora' } },
    { name: 'check_preflight_runtimes', args: { gamePath: 'C:\\Games\\GTA Velmora' } },
    {
      name: 'update_discord_presence',
      args: {
        activity: {
          state: 'In Launcher',
          details: 'Browsing Servers',
          large_image: 'velmora_logo',
          large_text: 'GTA: Velmora Launcher',
          small_image: 'offline',
          small_text: 'Offline',
        },
      },
    },
    { name: 'check_launcher_update', args: {} },
    { name: 'load_game_settings', args: { gamePath: 'C:\\Games\\GTA Velmora' } },
  ]);
  assert.deepEqual(
    (await session.calls()).filter((call) => call.name === 'event.listen').map((call) => call.args.event),
    ['game-crashed', 'game-exited', 'verify-progress', 'delta-progress'],
  );
  await page.click('.auto-clean');
  await page.waitForSelector('.primary-normal');
  assert.deepEqual(await session.commandCalls('clean_prohibited_scripts'), [{ gamePath: 'C:\\Games\\GTA Velmora' }]);

  // The document's references, in cross-origin mode for the module and the stylesheet.
  for (const selector of [
    `script[type="module"][crossorigin][src="${files.mainScript.key}"]`,
    `link[rel="stylesheet"][crossorigin][href="${files.stylesheet.key}"]`,
    `link[rel="icon"][type="image/png"][href="${files.iconPng.key}"]`,
    `link[rel="shortcut icon"][href="${files.iconIco.key}"]`,
  ]) {
    assert.equal(await page.locator(selector).count(), 1, selector);
  }
  assert.equal(await page.title(), 'GTA: Velmora Launcher');
  // The link opener's module is loaded on the first use of a community button, not before.
  const opener = files.openerScript.key;
  assert.equal(session.loaded.filter((p) => p === opener).length, 0);
  assert.deepEqual(
    [files.document, files.mainScript, files.stylesheet, files.logo, files.backdrop]
      .map((file) => file.key)
      .filter((key) => !session.loaded.includes(key)),
    [],
  );
  await page.click('[aria-label="Minimize Window"]');
  await page.click('[aria-label="Close Window"]');
  await page.click('[aria-label="Discord"]');
  await page.click('[aria-label="Instagram"]');
  await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === 'opener.open_url').length === 2);
  assert.equal(session.loaded.filter((p) => p === opener).length, 1);
  const tail = (await session.calls()).filter((call) => ['minimize_window', 'close_window', 'opener.open_url'].includes(call.name));
  assert.deepEqual(tail, [
    { name: 'minimize_window', args: {} },
    { name: 'close_window', args: {} },
    { name: 'opener.open_url', args: { url: settings.COMMUNITY_LINKS.discord, with: null } },
    { name: 'opener.open_url', args: { url: settings.COMMUNITY_LINKS.instagram, with: null } },
  ]);
  assert.equal(await page.locator('[data-velmora-drag-region]').evaluate((bar) => bar.classList.contains('top-bar')), true);
  assert.equal(await page.locator('[data-velmora-drag-region]').count(), 1);

  await session.emit('game-crashed', 'GTA:SA exited after 2 seconds. Check your game files.');
  await page.waitForSelector('.modal-warning');
  assert.equal((await page.locator('.modal-title').innerText()).trim(), 'Diagnostic Notice');
  await shot(page, 'dialog-crash');
  assert.deepEqual(session.errors, []);
  await session.context.close();
});

test('the poll: a list without the server leaves the dot grey and sends no presence', async () => {
  const session = await openPage({ servers: [{ game: 'fivem', isOnline: true, players: 3 }] });
  const { page } = session;
  await page.waitForSelector('.primary-normal');
  await page.clock.runFor(10_000);
  await page.waitForFunction(() => true);
  assert.equal(await page.locator('.status-dot-online').count(), 0);
  assert.equal((await session.commandCalls('update_discord_presence')).length, 1);
  assert.equal(session.requests.filter((url) => url.endsWith('/v1/servers')).length, 2);
  await session.context.close();
});

// Clicks on controls that cannot act now: each is disabled, dimmed, with the reason in its title.
test('during a held download the drawer waits with its reason; during a repair Auto-Clean does', async () => {
  const session = await openPage({
    answers: {
      check_game_files: [ok(NOT_INSTALLED)],
      check_preflight_runtimes: [ok({ ...PREFLIGHT_OK, has_directx: false })],
      install_missing_runtimes: [ok(PREFLIGHT_OK)],
      download_game: [HOLD],
    },
  });
  const { page } = session;
  await page.waitForSelector('.primary-download');
  await session.primary.click();
  await page.waitForSelector('.progress-track');
  await page.click('[aria-label="Settings"]');
  await page.waitForSelector('.runtime-button');
  const waiting = ['.save-button', '.repair-button', '.runtime-button'];
  for (const selector of waiting) {
    const control = page.locator(selector);
    assert.equal(await control.isEnabled(), false, selector);
    assert.equal(await control.getAttribute('title'), 'Please wait: the game is downloading', selector);
    assert.equal(await control.evaluate((element) => getComputedStyle(element).opacity), '0.5', selector);
    await control.click({ force: true });
  }
  await shot(page, 'drawer-waits-for-download');
  const before = await session.calls();
  assert.deepEqual(before.filter((call) => ['apply_game_settings', 'verify_and_repair_game'].includes(call.name)), []);
  // In Indonesian the reason is Indonesian.
  await page.click('.lang-button >> text=Bahasa Indonesia (ID)');
  assert.equal(await page.locator('.save-button').getAttribute('title'), 'Mohon tunggu: game sedang diunduh');
  await page.click('.lang-button >> text=English (EN)');
  await session.release('download_game', { result: null });
  await page.waitForSelector('.save-button:not([disabled])');
  for (const selector of waiting) {
    assert.equal(await page.locator(selector).isEnabled(), true, selector);
    assert.equal((await page.locator(selector).getAttribute('title')) ?? '', '', selector);
  }
  await session.context.close();

  const prohibited = await openPage({
    answers: {
      check_game_files: [ok({ is_installed: true, has_prohibited_scripts: true, prohibited_files: ['s0beit'] })],
      verify_and_repair_game: [HOLD],
    },
  });
  await prohibited.page.waitForSelector('.auto-clean');
  await prohibited.page.click('[aria-label="Settings"]');
  await prohibited.page.click('.repair-button');
  const clean = prohibited.page.locator('.auto-clean');
  await prohibited.page.waitForSelector('.auto-clean[disabled]');
  assert.equal(await clean.getAttribute('title'), 'Please wait: the game files are being verified');
  await clean.click({ force: true });
  assert.deepEqual(await prohibited.commandCalls('clean_prohibited_scripts'), []);
  await shot(prohibited.page, 'auto-clean-waits-for-repair');
  await prohibited.context.close();
});

// The page's visibility as the window's hide and show change it.
const setVisibility = (page, state) =>
  page.evaluate((value) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => value });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);

test('PLAY after a launch whose events were lost: says so while the game runs, launches once the window is back', async () => {
  const session = await openPage({ answers: { launch_game: [ok(4321)] }, storage: { velmora_ucp_name: 'Budi' } });
  const { page } = session;
  await page.waitForSelector('.primary-normal');
  await session.primary.click();
  await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === 'launch_game').length === 1);
  await page.waitForSelector('.primary-button:not([disabled])');
  // No "game-exited" and no "game-crashed" arrive. The window has not come back: PLAY says so.
  await session.primary.click();
  await page.waitForSelector('.velmora-modal-card');
  assert.equal((await page.locator('.modal-title').innerText()).trim(), 'Game Still Running');
  assert.equal(
    (await page.locator('.modal-message').innerText()).trim(),
    'GTA Velmora is still running. Close the game before you start it again.',
  );
  await shot(page, 'dialog-game-still-running');
  await page.click('.modal-confirm');
  assert.equal((await session.commandCalls('launch_game')).length, 1);
  // The window was hidden for the game and is shown again: the game is over, PLAY launches.
  await setVisibility(page, 'hidden');
  await setVisibility(page, 'visible');
  const presences = await session.commandCalls('update_discord_presence');
  assert.equal(presences.at(-1).activity.state, 'In Launcher');
  await session.primary.click();
  await page.waitForFunction(() => window.__fakeBridge.calls.filter((c) => c.name === 'launch_game').length === 2);
  assert.equal(await page.locator('.velmora-modal-overlay').count(), 0);
  assert.deepEqual(session.errors, []);
  await session.context.close();
});

test('Save & Apply with an empty folder shows DOWNLOAD GAME at once', async () => {
  const session = await openPage({ answers: { check_game_files: [ok(INSTALLED), ok(NOT_INSTALLED)] } });
  const { page } = session;
  await page.waitForSelector('.primary-normal');
  await page.click('[aria-label="Settings"]');
  await page.fill('input[name="gameDir"]', 'D:\\Empty');
  await page.click('.save-button');
  await page.waitForSelector('.primary-download');
  assert.equal(await buttonText(session), 'DOWNLOAD GAME');
  assert.deepEqual((await session.commandCalls('check_game_files')).at(-1), { gamePath: 'D:\\Empty' });
  assert.deepEqual((await session.commandCalls('check_preflight_runtimes')).at(-1), { gamePath: 'D:\\Empty' });
  await shot(page, 'saved-empty-folder');
  await session.context.close();
});
