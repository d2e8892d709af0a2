import { test } from 'node:test';
import assert from 'node:assert/strict';
import { diskGb, repairReport } from '../../src/flows.js';
import { primaryButtonModel } from '../../src/view/primary_button.js';
import { fakeDocument, makePage, memoryStorage, settle } from './support.mjs';
import { GIB, INSTALLED, PREFLIGHT_OK } from '../native_answers.mjs';


test('install-state refresh: each answer and its launch state', async () => {
  const cases = [
    ['prohibited', { check_game_files: { ...INSTALLED, has_prohibited_scripts: true, prohibited_files: ['s0beit.asi', 'cleo'] } }, 'PROHIBITED_SCRIPTS'],
    ['not installed', { check_game_files: { ...INSTALLED, is_installed: false } }, 'NOT_INSTALLED'],
    ['needs update', { check_game_files: INSTALLED, check_delta_update: { needs_update: true } }, 'UPDATE_AVAILABLE'],
    ['up to date', { check_game_files: INSTALLED, check_delta_update: { needs_update: false } }, 'READY_TO_PLAY'],
    ['delta check fails', { check_game_files: INSTALLED, check_delta_update: { error: 'Network error: x' } }, 'READY_TO_PLAY'],
    ['game files check fails', { check_game_files: { error: 'boom' } }, 'CHECKING'],
  ];
  for (const [what, answers, expected] of cases) {
    const page = makePage({ answers });
    await page.flows.refreshInstallState();
    assert.equal(page.store.get().launchState, expected, what);
  }
  const page = makePage({ answers: { check_game_files: { ...INSTALLED, has_prohibited_scripts: true, prohibited_files: ['a.cs'] } } });
  await page.flows.refreshInstallState();
  assert.deepEqual(page.store.get().prohibitedFiles, ['a.cs']);
  assert.deepEqual(page.native.names(), ['check_game_files']);
});

test('primary button: first matching row', () => {
  // The last column: the reason an enabled button that ignores clicks shows.
  const cases = [
    ['fivem', 'READY_TO_PLAY', 'COMING SOON', 'locked', true, undefined],
    ['fivem', 'VERIFYING', 'COMING SOON', 'locked', true, undefined],
    ['samp-dl', 'NOT_INSTALLED', 'btnDownload', 'download', false, undefined],
    ['samp-dl', 'UPDATE_AVAILABLE', 'btnUpdateDelta', 'update', false, undefined],
    ['samp-dl', 'READY_TO_PLAY', 'btnPlay', 'normal', false, undefined],
    ['samp-dl', 'CHECKING', 'btnVerifying', 'locked', true, undefined],
    ['samp-dl', 'PROHIBITED_SCRIPTS', 'LOCKED', 'locked', true, undefined],
    ['samp-dl', 'VERIFYING', 'LOCKED', 'normal', false, 'busyCheck'],
  ];
  for (const [tab, state, label, style, disabled, inertReason] of cases) {
    assert.deepEqual(
      (({ label: l, style: s, disabled: d, inertReason: r }) => [l, s, d, r])(primaryButtonModel(tab, state)),
      [label, style, disabled, inertReason],
      `${tab} ${state}`,
    );
  }
});

test('download: disk too small shows the storage dialog and downloads nothing', async () => {
  const page = makePage({
    answers: { check_preflight_runtimes: { ...PREFLIGHT_OK, disk_space_available_bytes: 12 * GIB, has_sufficient_disk: false } },
    state: { launchState: 'NOT_INSTALLED' },
  });
  await page.flows.handleLaunchClick();
  const { dialog, launchState } = page.store.get();
  assert.equal(launchState, 'NOT_INSTALLED');
  assert.equal(dialog.title, 'Storage Space Alert');
  assert.equal(dialog.type, 'warning');
  assert.deepEqual(dialog.bullets, [
    { label: 'Available Space', value: '12.0 GB', badge: 'err' },
    { label: 'Required Space', value: '10.0 GB', badge: 'warn' },
  ]);
  assert.deepEqual(page.native.names(), ['check_preflight_runtimes']);
});

test('download: runtimes first, progress events move the bar, then "VERIFYING" and the refresh', async () => {
  const page = makePage({
    answers: {
      check_preflight_runtimes: { ...PREFLIGHT_OK, has_vcredist: false },
      install_missing_runtimes: { error: 'Installer refused' },
      download_game: 'hold',
      check_game_files: 'hold',
      check_delta_update: { needs_update: false },
    },
    state: { launchState: 'NOT_INSTALLED' },
  });
  const flow = page.flows.handleLaunchClick();
  await settle();
  assert.equal(page.store.get().launchState, 'DOWNLOADING');
  assert.deepEqual(page.native.callsOf('download_game')[0].args, { gamePath: 'C:\\Games\\GTA Velmora', bundleUrl: null });
  page.native.emit('download-progress', { progress: 37, status: 'Downloading' });
  assert.equal(page.store.get().progress, 37);
  page.native.release('download_game', { result: null });
  await settle();
  assert.equal(page.store.get().launchState, 'VERIFYING');
  assert.equal(page.native.hasListener('download-progress'), false);
  page.native.release('check_game_files', { result: INSTALLED });
  await flow;
  assert.equal(page.store.get().launchState, 'READY_TO_PLAY');
  assert.deepEqual(page.native.names(), [
    'check_preflight_runtimes',
    'install_missing_runtimes',
    'download_game',
    'check_game_files',
    'check_delta_update',
  ]);
});

test('download failure: the dialog and back to "NOT_INSTALLED"', async () => {
  const page = makePage({
    answers: { check_preflight_runtimes: PREFLIGHT_OK, download_game: { error: 'Bundle server error: 503 Service Unavailable' } },
    state: { launchState: 'NOT_INSTALLED' },
  });
  await page.flows.startDownload();
  const { dialog, launchState } = page.store.get();
  assert.equal(launchState, 'NOT_INSTALLED');
  assert.deepEqual([dialog.title, dialog.message, dialog.type], [
    'Download Error',
    'Game package download failed: Bundle server error: 503 Service Unavailable',
    'error',
  ]);
  assert.equal(page.native.callsOf('download_game').length, 1);
});

test('delta update: success refreshes, failure returns to "UPDATE_AVAILABLE" with its dialog', async () => {
  const ok = makePage({
    answers: { apply_delta_update: { needs_update: false }, check_game_files: INSTALLED, check_delta_update: { needs_update: false } },
    state: { launchState: 'UPDATE_AVAILABLE' },
  });
  await ok.flows.handleLaunchClick();
  assert.equal(ok.store.get().launchState, 'READY_TO_PLAY');
  assert.deepEqual(ok.native.callsOf('apply_delta_update')[0].args, { gamePath: 'C:\\Games\\GTA Velmora' });

  const failing = makePage({ answers: { apply_delta_update: { error: 'Manifest server error: 500' } }, state: { launchState: 'UPDATE_AVAILABLE' } });
  await failing.flows.handleLaunchClick();
  assert.equal(failing.store.get().launchState, 'UPDATE_AVAILABLE');
  assert.equal(failing.store.get().dialog.message, 'Delta update could not complete: Manifest server error: 500');
});

test('play: a name of spaces stores and calls nothing', async () => {
  const storage = memoryStorage();
  const page = makePage({ storage, state: { launchState: 'READY_TO_PLAY', ucpName: '   ' } });
  await page.flows.handleLaunchClick();
  assert.equal(page.store.get().dialog.title, 'Character Name Required');
  assert.deepEqual(page.native.names(), []);
  assert.equal(storage.getItem('velmora_ucp_name'), null);
});

test('play: every step with its arguments, the manifest handed over, then the playing presence', async () => {
  const storage = memoryStorage();
  const fetched = [];
  const fetch = async (url) => {
    fetched.push(url);
    return { ok: true, status: 200, text: async () => '{"game":"samp-dl"}' };
  };
  const page = makePage({
    storage,
    fetch,
    answers: { check_preflight_runtimes: PREFLIGHT_OK, launch_game: 4242, compile_vehicle_data: { vehicles_count: 0 } },
    state: { launchState: 'READY_TO_PLAY', ucpName: '  Budi_Santoso ', gameDir: ' D:\\GTA ' },
  });
  await page.flows.handleLaunchClick();
  assert.deepEqual(page.native.calls, [
    {
      name: 'apply_game_settings',
      args: { gamePath: 'D:\\GTA', settings: { memory_limit: 1024, graphics_preset: 'high', cef_hardware_accel: true } },
    },
    { name: 'check_preflight_runtimes', args: { gamePath: ' D:\\GTA ' } },
    { name: 'compile_vehicle_data', args: { gamePath: ' D:\\GTA ', manifestJson: '{"game":"samp-dl"}' } },
    { name: 'launch_game', args: { gamePath: ' D:\\GTA ', ip: 'play.test', port: 7777, nickname: 'Budi_Santoso' } },
    {
      name: 'update_discord_presence',
      args: {
        activity: {
          state: 'Playing on GTA: Velmora',
          details: 'UCP: Budi_Santoso',
          large_image: 'velmora_logo',
          large_text: 'GTA: Velmora (SA-MP 0.3.DL)',
          small_image: 'online',
          small_text: 'play.test:7777',
          start_time: 1700000000,
        },
      },
    },
  ]);
  assert.deepEqual(fetched, ['https://content.test/v1/games/samp-dl/manifest']);
  assert.equal(storage.getItem('velmora_nickname'), 'Budi_Santoso');
  assert.equal(storage.getItem('velmora_ucp_name'), 'Budi_Santoso');
  assert.equal(storage.getItem('velmora_game_path'), 'D:\\GTA');
  assert.equal(page.store.get().gameDir, ' D:\\GTA ');
  assert.equal(page.store.get().launchState, 'READY_TO_PLAY');
});

test('play: a 404 manifest skips the vehicle step, a failed launch shows its dialog', async () => {
  const page = makePage({
    fetch: async () => ({ ok: false, status: 404, text: async () => 'nope' }),
    answers: { check_preflight_runtimes: { error: 'x' }, launch_game: { error: 'gta_sa.exe not found in target path' } },
    state: { launchState: 'READY_TO_PLAY', ucpName: 'Budi' },
  });
  await page.flows.startPlay();
  assert.deepEqual(page.native.names(), ['apply_game_settings', 'check_preflight_runtimes', 'launch_game']);
  assert.equal(page.store.get().dialog.message, 'Could not start GTA Velmora: gta_sa.exe not found in target path');
  assert.equal(page.services.isGameRunning(), false);
});

test('one flow at a time: a second PLAY, a repair or a save while a flow runs do nothing', async () => {
  const page = makePage({
    answers: { check_preflight_runtimes: PREFLIGHT_OK, launch_game: 'hold' },
    state: { launchState: 'READY_TO_PLAY', ucpName: 'Budi' },
  });
  const first = page.flows.handleLaunchClick();
  const second = page.flows.handleLaunchClick();
  await settle();
  await page.flows.runRepair();
  await page.flows.saveAndApplySettings();
  await page.flows.installRuntimesNow();
  await page.flows.autoCleanScripts();
  assert.equal(await second, false);
  assert.equal(page.store.get().isRepairing, false);
  page.native.release('launch_game', { result: 77 });
  await first;
  assert.deepEqual(
    page.native.names().filter((name) => name !== 'update_discord_presence'),
    ['apply_game_settings', 'check_preflight_runtimes', 'launch_game'],
  );
  // The game runs: PLAY stays inert until "game-exited".
  await page.flows.initializePage();
  const launchesBefore = page.native.callsOf('launch_game').length;
  await page.flows.handleLaunchClick();
  assert.equal(page.native.callsOf('launch_game').length, launchesBefore);
  page.native.emit('game-exited', null);
  assert.equal(page.services.isGameRunning(), false);
  assert.equal(page.native.calls.at(-1).args.activity.state, 'In Launcher');
});

test('a download holds the folder: repair, clean and runtime installation wait their turn', async () => {
  const page = makePage({
    answers: { check_preflight_runtimes: PREFLIGHT_OK, download_game: 'hold', check_game_files: { ...INSTALLED, is_installed: false } },
    state: { launchState: 'NOT_INSTALLED' },
  });
  const download = page.flows.startDownload();
  await settle();
  await page.flows.runRepair();
  await page.flows.installRuntimesNow();
  assert.equal(page.native.callsOf('verify_and_repair_game').length, 0);
  assert.equal(page.native.callsOf('install_missing_runtimes').length, 0);
  page.native.release('download_game', { result: null });
  await download;
  await page.flows.runRepair();
  assert.equal(page.native.callsOf('verify_and_repair_game').length, 1);
});

test('repair report: clean, repaired and short repairs', () => {
  const result = (fields) => ({
    total_files: 10,
    verified_ok: 10,
    missing: [],
    corrupted: [],
    deleted: [],
    repaired: 0,
    signature_valid: true,
    status_message: '',
    ...fields,
  });
  const clean = repairReport(result({}));
  assert.equal(clean.type, 'success');
  assert.deepEqual(clean.bullets, [
    { label: 'Checked Files', value: '10 files', badge: 'ok' },
    { label: 'Verified Intact', value: '10 files', badge: 'ok' },
    { label: 'Repaired Files', value: '0 files', badge: 'ok' },
    { label: 'Prohibited Cleaned', value: '0 files', badge: 'ok' },
    { label: 'Digital Signature', value: 'Valid (Ed25519)', badge: 'ok' },
  ]);
  const repaired = repairReport(result({ verified_ok: 8, missing: ['a'], corrupted: ['b'], repaired: 2, deleted: ['x.cs'], signature_valid: false }));
  assert.equal(repaired.type, 'info');
  assert.deepEqual(repaired.bullets.slice(2), [
    { label: 'Repaired Files', value: '2 files', badge: 'warn' },
    { label: 'Prohibited Cleaned', value: '1 files', badge: 'warn' },
    { label: 'Digital Signature', value: 'Official Baseline', badge: 'ok' },
  ]);
  const short = repairReport(result({ verified_ok: 7, missing: ['a', 'b'], corrupted: ['c'], repaired: 1 }));
  assert.equal(short.type, 'warning');
  assert.deepEqual(short.bullets[2], { label: 'Repaired Files', value: '1 files (2 not repaired)', badge: 'err' });
});

test('repair: status from progress events, the dialog, the refresh, and a failure', async () => {
  const page = makePage({
    answers: {
      verify_and_repair_game: 'hold',
      check_game_files: INSTALLED,
      check_delta_update: { needs_update: false },
    },
  });
  await page.flows.initializePage();
  const repair = page.flows.runRepair();
  assert.equal(page.store.get().repairStatus, 'Contacting manifest server...');
  page.native.emit('verify-progress', { checked: 1, total: 3, current_file: 'a', status: 'Checking a (1/3)' });
  assert.equal(page.store.get().repairStatus, 'Checking a (1/3)');
  page.native.release('verify_and_repair_game', {
    result: { total_files: 3, verified_ok: 3, missing: [], corrupted: [], deleted: [], repaired: 0, signature_valid: true, status_message: 'All game files verified and intact.' },
  });
  await repair;
  const { dialog, isRepairing } = page.store.get();
  assert.equal(isRepairing, false);
  assert.deepEqual([dialog.title, dialog.message, dialog.type], ['Integrity Verification Complete', 'All game files verified and intact.', 'success']);

  const failing = makePage({ answers: { verify_and_repair_game: { error: 'Network error: timed out' } } });
  await failing.flows.runRepair();
  assert.equal(failing.store.get().dialog.message, 'Verification process error: Network error: timed out');
  assert.equal(failing.store.get().isRepairing, false);
});

test('runtime installation: success only when both runtimes are present', async () => {
  const cases = [
    [{ ...PREFLIGHT_OK }, 'Runtimes installed successfully.', 1],
    [{ ...PREFLIGHT_OK, has_directx: false, details: 'DirectX 9 runtime missing' }, 'DirectX 9 runtime missing', 0],
    [{ error: 'Installer signature check failed' }, 'Install error: Installer signature check failed', 0],
  ];
  for (const [answer, message, timers] of cases) {
    const page = makePage({ answers: { install_missing_runtimes: answer, check_preflight_runtimes: PREFLIGHT_OK } });
    await page.flows.installRuntimesNow();
    assert.equal(page.store.get().runtimeMessage, message);
    assert.equal(page.store.get().isInstallingRuntimes, false);
    assert.equal(page.timers.pending.length, timers);
    page.timers.runTimeouts();
    assert.equal(page.store.get().runtimeMessage, timers ? '' : message);
  }
});

test('save: trimmed folder stored and applied, the line cleared later; a failure stays', async () => {
  const storage = memoryStorage();
  const page = makePage({
    storage,
    state: { gameDir: '  E:\\Games\\SA  ', gameSettings: { memory_limit: 768, graphics_preset: 'ultra', cef_hardware_accel: false } },
  });
  await page.flows.saveAndApplySettings();
  assert.deepEqual(page.native.calls[0].args, {
    gamePath: 'E:\\Games\\SA',
    settings: { memory_limit: 768, graphics_preset: 'ultra', cef_hardware_accel: false },
  });
  assert.deepEqual(Object.fromEntries(storage.values), {
    velmora_locale: 'en',
    velmora_game_path: 'E:\\Games\\SA',
    velmora_memory_limit: '768',
    velmora_graphics_preset: 'ultra',
    velmora_cef_hardware_accel: 'false',
  });
  assert.equal(page.store.get().saveStatus, 'Settings applied to game files.');
  assert.equal(page.timers.pending[0].ms, 2500);
  page.timers.runTimeouts();
  assert.equal(page.store.get().saveStatus, '');

  const failing = makePage({ answers: { apply_game_settings: { error: 'Permission denied (os error 13)' } } });
  await failing.flows.saveAndApplySettings();
  assert.equal(failing.store.get().saveStatus, 'Save error: Permission denied (os error 13)');
  assert.equal(failing.timers.pending.length, 0);
});

test('start: listeners, refreshes, presence, update check and loaded settings in order', async () => {
  const storage = memoryStorage({ velmora_ucp_name: 'Velmora1st', velmora_nickname: 'x' });
  const page = makePage({
    storage,
    answers: {
      check_game_files: INSTALLED,
      check_delta_update: { needs_update: true },
      check_preflight_runtimes: { ...PREFLIGHT_OK, disk_space_available_bytes: 9.5 * GIB },
      check_launcher_update: { has_update: true, is_mandatory: false, latest_version: '1.1.0', download_url: 'https://dl.test/s.exe' },
      load_game_settings: { memory_limit: 2048, graphics_preset: 'low', cef_hardware_accel: false },
    },
  });
  await page.flows.initializePage();
  assert.deepEqual(page.native.names(), [
    'check_game_files',
    'check_delta_update',
    'check_preflight_runtimes',
    'update_discord_presence',
    'check_launcher_update',
    'load_game_settings',
  ]);
  assert.deepEqual(page.native.callsOf('check_launcher_update')[0].args, {});
  const state = page.store.get();
  assert.equal(state.launchState, 'UPDATE_AVAILABLE');
  assert.equal(state.preflightView.diskGb, 9.5);
  assert.equal(state.launcherUpdate.latest_version, '1.1.0');
  assert.deepEqual(state.gameSettings, { memory_limit: 2048, graphics_preset: 'low', cef_hardware_accel: false });
  assert.equal(storage.getItem('velmora_memory_limit'), null);
  assert.equal(storage.getItem('velmora_nickname'), null);
  assert.equal(page.timers.pending.filter((timer) => timer.repeat && timer.ms === 10000).length, 1);
  for (const event of ['game-crashed', 'game-exited', 'verify-progress', 'delta-progress']) assert.ok(page.native.hasListener(event), event);
});

test('game-crashed shows its text as a warning and returns to the launcher presence', async () => {
  const page = makePage();
  await page.flows.initializePage();
  page.native.emit('game-crashed', 'GTA:SA closed after 2 seconds.');
  const { dialog } = page.store.get();
  assert.deepEqual([dialog.title, dialog.message, dialog.type], ['Diagnostic Notice', 'GTA:SA closed after 2 seconds.', 'warning']);
  assert.equal(page.native.calls.at(-1).args.activity.state, 'In Launcher');
});

test('free space in GiB to one decimal place', () => {
  assert.equal(diskGb(12 * GIB), 12);
  assert.equal(diskGb(9.5 * GIB), 9.5);
  assert.equal(diskGb(9.46 * GIB), 9.5);
  assert.equal(String(diskGb(12 * GIB)), '12');
});

test('a failed listener registration stops the later ones, the start goes on, PLAY is not held', async () => {
  const page = makePage({
    answers: { check_game_files: INSTALLED, check_delta_update: { needs_update: false }, check_preflight_runtimes: PREFLIGHT_OK, launch_game: 9 },
    state: { ucpName: 'Budi' },
  });
  const registered = [];
  const listen = page.native.listen;
  page.native.listen = async (event, handler) => {
    if (event === 'game-exited') throw 'Command event.listen not allowed by ACL';
    registered.push(event);
    return listen(event, handler);
  };
  await page.flows.initializePage();
  assert.deepEqual(registered, ['game-crashed']);
  assert.deepEqual(page.log.lines.find((line) => line[1] === 'Failed to attach listeners:'), [
    'error',
    'Failed to attach listeners:',
    'Command event.listen not allowed by ACL',
  ]);
  assert.equal(page.store.get().launchState, 'READY_TO_PLAY');
  await page.flows.handleLaunchClick();
  await page.flows.handleLaunchClick();
  assert.equal(page.native.callsOf('launch_game').length, 2);
});

// The game's events can be lost (a send that fails is ignored): the window that was hidden for the
// game and is shown again ends it too, so PLAY launches again; while it runs PLAY says so.
test('play: a game whose events were lost is over once the window is shown again', async () => {
  const cases = [
    ['shown again', (doc) => { doc.show('hidden'); doc.show('visible'); }, false],
    ['hidden only', (doc) => doc.show('hidden'), true],
    ['never hidden', () => {}, true],
  ];
  for (const [what, window, stillRunning] of cases) {
    const doc = fakeDocument();
    const page = makePage({
      doc,
      answers: { check_game_files: INSTALLED, check_delta_update: { needs_update: false }, check_preflight_runtimes: PREFLIGHT_OK, launch_game: 4242 },
      state: { ucpName: 'Budi' },
    });
    await page.flows.initializePage();
    // A hide and show before the launch count for nothing.
    doc.show('hidden');
    doc.show('visible');
    await page.flows.handleLaunchClick();
    assert.equal(page.services.isGameRunning(), true, what);
    window(doc); // no "game-exited", no "game-crashed"
    assert.equal(page.services.isGameRunning(), stillRunning, what);
    await page.flows.handleLaunchClick();
    assert.equal(page.native.callsOf('launch_game').length, stillRunning ? 1 : 2, what);
    const { dialog } = page.store.get();
    if (stillRunning) {
      assert.deepEqual([dialog.open, dialog.title, dialog.message, dialog.type],
        [true, 'Game Still Running', 'GTA Velmora is still running. Close the game before you start it again.', 'info'], what);
    } else {
      assert.equal(dialog.open, false, what);
      assert.equal(page.native.callsOf('update_discord_presence').at(-1).args.activity.state, 'Playing on GTA: Velmora', what);
    }
  }
  // In Indonesian the notice is Indonesian.
  const page = makePage({
    doc: fakeDocument(),
    answers: { check_game_files: INSTALLED, launch_game: 1 },
    state: { ucpName: 'Budi', currentLocale: 'id' },
  });
  await page.flows.initializePage();
  await page.flows.handleLaunchClick();
  await page.flows.handleLaunchClick();
  assert.equal(page.store.get().dialog.title, 'Game Masih Berjalan');
});

test('the flow that holds the folder is the state\'s busyFlow while it runs', async () => {
  const page = makePage({
    answers: { check_preflight_runtimes: PREFLIGHT_OK, download_game: 'hold', check_game_files: { ...INSTALLED, is_installed: false } },
    state: { launchState: 'NOT_INSTALLED' },
  });
  const seen = new Set();
  page.store.subscribe((state) => seen.add(state.busyFlow));
  const download = page.flows.startDownload();
  await settle();
  assert.equal(page.store.get().busyFlow, 'download');
  await page.flows.saveAndApplySettings(); // refused: nothing is stored or called
  assert.equal(page.native.callsOf('apply_game_settings').length, 0);
  assert.equal(page.store.get().busyFlow, 'download');
  page.native.release('download_game', { result: null });
  await download;
  assert.equal(page.store.get().busyFlow, null);
  assert.deepEqual([...seen], ['download', null]);
});

test('save & apply to another folder: the launch state and the pre-flight rows follow it at once', async () => {
  const installedIn = (folder) => (args) => ({ ...INSTALLED, is_installed: args.gamePath === folder });
  const page = makePage({
    answers: {
      check_game_files: installedIn('C:\\Games\\GTA Velmora'),
      check_delta_update: { needs_update: false },
      check_preflight_runtimes: PREFLIGHT_OK,
    },
  });
  await page.flows.initializePage();
  assert.equal(page.store.get().launchState, 'READY_TO_PLAY');
  const callsBefore = page.native.calls.length;
  // The same folder again: saved, nothing refreshed.
  await page.flows.saveAndApplySettings();
  assert.deepEqual(page.native.calls.slice(callsBefore).map((call) => call.name), ['apply_game_settings']);

  page.store.set({ gameDir: '  D:\\Empty ' });
  const before = page.native.calls.length;
  await page.flows.saveAndApplySettings();
  assert.deepEqual(page.native.calls.slice(before), [
    { name: 'apply_game_settings', args: { gamePath: 'D:\\Empty', settings: { memory_limit: 1024, graphics_preset: 'high', cef_hardware_accel: true } } },
    { name: 'check_game_files', args: { gamePath: 'D:\\Empty' } },
    { name: 'check_preflight_runtimes', args: { gamePath: 'D:\\Empty' } },
  ]);
  assert.equal(page.store.get().gameDir, 'D:\\Empty');
  assert.equal(page.store.get().launchState, 'NOT_INSTALLED');
  assert.equal(primaryButtonModel('samp-dl', page.store.get().launchState).label, 'btnDownload');
});
