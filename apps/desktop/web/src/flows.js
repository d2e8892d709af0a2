// The page's flows: it orders every step of an install, an update, a launch, a repair, a clean,
// the settings, the runtime installation and the launcher update, calling one native command after
// another and reporting through the view's state and the dialog.
//
// One flow on the game folder at a time: while a download, delta update, play, repair, clean,
// runtime installation, save or install-state check runs, its name is the state's `busyFlow`, and
// the controls that would start another are shown disabled with the reason (a call that comes in
// anyway does nothing). Two commands working on one folder at once have no defined outcome on the
// native side.
//
// A started game is over when "game-exited" or "game-crashed" arrives, or when the page, hidden for
// the game, is shown again (a lost event must not leave PLAY refusing for good).

import { CLOSED_DIALOG } from './state.js';
import { errorText, SERVER_POLL_INTERVAL_MS } from './services.js';
import { purgePlaceholderName, storeGameSettings, storePlayerName } from './storage.js';
import { FLOW_TEXTS, lookupText } from './texts.js';

const GIB = 1024 * 1024 * 1024;
export const SAVE_STATUS_MS = 2_500;
export const RUNTIME_MESSAGE_MS = 3_000;

// Free bytes as the drawer shows them: GiB to one decimal place, as a number (12.0 shows as 12).
export function diskGb(bytes) {
  return Math.round((Number(bytes) / GIB) * 10) / 10;
}

// The repair dialog's kind and pills. A repair that left files missing or corrupted is a warning
// whose "Repaired Files" pill shows the shortfall.
export function repairReport(result) {
  const count = (list) => (Array.isArray(list) ? list.length : 0);
  const repaired = Number(result.repaired) || 0;
  const found = count(result.missing) + count(result.corrupted);
  const shortfall = Math.max(0, found - repaired);
  let type = 'success';
  if (shortfall > 0) type = 'warning';
  else if (repaired > 0) type = 'info';
  const deleted = count(result.deleted);
  const repairedPill =
    shortfall > 0
      ? { label: FLOW_TEXTS.repairedFilesLabel, value: FLOW_TEXTS.repairedWithShortfall(repaired, shortfall), badge: 'err' }
      : { label: FLOW_TEXTS.repairedFilesLabel, value: FLOW_TEXTS.fileCount(repaired), badge: repaired > 0 ? 'warn' : 'ok' };
  return {
    type,
    bullets: [
      { label: FLOW_TEXTS.checkedFilesLabel, value: FLOW_TEXTS.fileCount(result.total_files), badge: 'ok' },
      { label: FLOW_TEXTS.verifiedIntactLabel, value: FLOW_TEXTS.fileCount(result.verified_ok), badge: 'ok' },
      repairedPill,
      { label: FLOW_TEXTS.prohibitedCleanedLabel, value: FLOW_TEXTS.fileCount(deleted), badge: deleted > 0 ? 'warn' : 'ok' },
      {
        label: FLOW_TEXTS.signatureLabel,
        value: result.signature_valid === true ? FLOW_TEXTS.signatureValid : FLOW_TEXTS.signatureBaseline,
        badge: 'ok',
      },
    ],
  };
}

function payloadText(payload) {
  if (typeof payload === 'string') return payload;
  try {
    return JSON.stringify(payload) ?? String(payload);
  } catch {
    return String(payload);
  }
}

export function createFlows({
  store,
  invokeWithFallback: invoke,
  listen,
  services,
  fetch,
  storage,
  settings,
  timers = globalThis,
  log = console,
  doc = globalThis.document,
}) {
  let activeFlow = null;
  // The native events the page hears; a game start is tracked only when its end can be heard.
  const attachedEvents = new Set();
  // How often the page was hidden, and that count when the running game was started.
  let hides = 0;
  let hidesAtGameStart = 0;
  let visibilityWatched = false;

  // Runs `body` as the one flow on the game folder; does nothing while another one runs.
  async function exclusive(name, body) {
    if (activeFlow !== null) return false;
    activeFlow = name;
    store.set({ busyFlow: name });
    try {
      await body();
    } finally {
      activeFlow = null;
      store.set({ busyFlow: null });
    }
    return true;
  }

  const text = (key) => lookupText(store.get().currentLocale, key);

  function gameOver() {
    services.gameEnded();
    services.refreshPresence('launcher');
  }

  // The window is hidden while the game runs and shown again when it has ended.
  function watchVisibility() {
    if (visibilityWatched || !doc || typeof doc.addEventListener !== 'function') return;
    visibilityWatched = true;
    doc.addEventListener('visibilitychange', () => {
      if (doc.visibilityState === 'hidden') {
        hides += 1;
      } else if (services.isGameRunning() && hides > hidesAtGameStart) {
        gameOver();
      }
    });
  }

  const gamePath = () => store.get().gameDir;

  function showDialog(title, message, type = 'info', bullets = []) {
    store.set({ dialog: { open: true, title, message, type, bullets } });
  }

  function closeDialog() {
    store.set({ dialog: CLOSED_DIALOG });
  }

  // The folder the launch state was last found for.
  let checkedFolder = null;

  async function checkInstallState() {
    let status;
    const folder = gamePath();
    try {
      status = await invoke('check_game_files', { gamePath: folder });
      checkedFolder = folder;
    } catch {
      return; // the state stays as it was
    }
    status ??= {};
    if (status.has_prohibited_scripts === true) {
      const files = Array.isArray(status.prohibited_files) ? status.prohibited_files : [];
      store.set({ launchState: 'PROHIBITED_SCRIPTS', prohibitedFiles: files });
      return;
    }
    if (status.is_installed !== true) {
      store.set({ launchState: 'NOT_INSTALLED' });
      return;
    }
    try {
      const delta = await invoke('check_delta_update', { gamePath: gamePath() });
      store.set({ launchState: delta?.needs_update === true ? 'UPDATE_AVAILABLE' : 'READY_TO_PLAY' });
    } catch (error) {
      log.error('Delta check:', errorText(error));
      store.set({ launchState: 'READY_TO_PLAY' });
    }
  }

  const refreshInstallState = () => exclusive('refresh', checkInstallState);

  async function refreshPreflight() {
    try {
      const result = await invoke('check_preflight_runtimes', { gamePath: gamePath() });
      store.set({
        preflightView: {
          diskGb: diskGb(result.disk_space_available_bytes),
          hasSufficientDisk: result.has_sufficient_disk === true,
          hasDirectX: result.has_directx === true,
          hasVcRedist: result.has_vcredist === true,
          isReady: result.is_ready === true,
        },
      });
    } catch {
      // The rows keep the previous answer.
    }
  }

  // The play flow's runtime step: installs the runtimes when either is missing. A failure goes to
  // the console and the flow goes on.
  async function ensureRuntimes() {
    try {
      const preflight = await invoke('check_preflight_runtimes', { gamePath: gamePath() });
      if (preflight?.has_directx !== true || preflight?.has_vcredist !== true) {
        await invoke('install_missing_runtimes', { gamePath: gamePath() });
      }
    } catch (error) {
      log.error('Preflight check error:', errorText(error));
    }
  }

  function startDownload() {
    return exclusive('download', async () => {
      try {
        const preflight = await invoke('check_preflight_runtimes', { gamePath: gamePath() });
        if (preflight.has_sufficient_disk === false) {
          const available = (Number(preflight.disk_space_available_bytes) / GIB).toFixed(1);
          showDialog(
            FLOW_TEXTS.storageTitle,
            FLOW_TEXTS.storageMessage,
            'warning',
            [
              { label: FLOW_TEXTS.availableSpaceLabel, value: FLOW_TEXTS.gigabytes(available), badge: 'err' },
              { label: FLOW_TEXTS.requiredSpaceLabel, value: FLOW_TEXTS.requiredSpace, badge: 'warn' },
            ],
          );
          return;
        }
        if (preflight.has_directx !== true || preflight.has_vcredist !== true) {
          await invoke('install_missing_runtimes', { gamePath: gamePath() });
        }
      } catch (error) {
        log.error('Preflight check error:', errorText(error));
      }

      store.set({ launchState: 'DOWNLOADING', progress: 0 });
      let unlisten = null;
      try {
        unlisten = await listen('download-progress', ({ payload }) => {
          if (payload !== null && payload !== undefined) store.set({ progress: Number(payload.progress) || 0 });
        });
      } catch (error) {
        log.error('Failed to attach download progress listener:', errorText(error));
      }
      const removeListener = () => {
        if (typeof unlisten !== 'function') return;
        try {
          Promise.resolve(unlisten()).catch(() => {});
        } catch {
          // Ignored.
        }
      };
      try {
        await invoke('download_game', { gamePath: gamePath(), bundleUrl: null });
      } catch (error) {
        removeListener();
        showDialog(FLOW_TEXTS.downloadErrorTitle, FLOW_TEXTS.downloadError(errorText(error)), 'error');
        store.set({ launchState: 'NOT_INSTALLED' });
        return;
      }
      removeListener();
      store.set({ launchState: 'VERIFYING' });
      await checkInstallState();
    });
  }

  function startDeltaUpdate() {
    return exclusive('delta-update', async () => {
      store.set({ launchState: 'DOWNLOADING', progress: 0 });
      try {
        await invoke('apply_delta_update', { gamePath: gamePath() });
      } catch (error) {
        showDialog(FLOW_TEXTS.deltaErrorTitle, FLOW_TEXTS.deltaError(errorText(error)), 'error');
        store.set({ launchState: 'UPDATE_AVAILABLE' });
        return;
      }
      store.set({ launchState: 'READY_TO_PLAY' });
      await checkInstallState();
    });
  }

  async function applySettings() {
    const state = store.get();
    const path = state.gameDir.trim();
    const { memory_limit, graphics_preset, cef_hardware_accel } = state.gameSettings;
    storeGameSettings(storage, path, state.gameSettings);
    try {
      await invoke('apply_game_settings', {
        gamePath: path,
        settings: {
          memory_limit: Number(memory_limit),
          graphics_preset,
          cef_hardware_accel: cef_hardware_accel === true,
        },
      });
      store.set({ saveStatus: FLOW_TEXTS.settingsSaved });
      timers.setTimeout(() => store.set({ saveStatus: '' }), SAVE_STATUS_MS);
    } catch (error) {
      store.set({ saveStatus: FLOW_TEXTS.settingsSaveError(errorText(error)) });
    }
  }

  // The drawer's Save & Apply: the saved folder (trimmed) is the game folder from now on, and when
  // it is another one the launch state and the pre-flight rows follow it at once.
  const saveAndApplySettings = () =>
    exclusive('save', async () => {
      const before = gamePath();
      const saved = before.trim();
      if (saved !== before) store.set({ gameDir: saved });
      await applySettings();
      if (saved !== checkedFolder) {
        await checkInstallState();
        await refreshPreflight();
      }
    });

  function startPlay() {
    if (services.isGameRunning()) {
      showDialog(text('gameRunningTitle'), text('gameRunningMessage'), 'info');
      return Promise.resolve(false);
    }
    return exclusive('play', async () => {
      const name = store.get().ucpName.trim();
      if (name === '') {
        showDialog(
          FLOW_TEXTS.nameRequiredTitle,
          FLOW_TEXTS.nameRequired,
          'warning',
        );
        return;
      }
      storePlayerName(storage, name);
      await applySettings();
      await ensureRuntimes();

      try {
        const response = await fetch(`${settings.CONTENT_API_BASE_URL}/v1/games/samp-dl/manifest`);
        if (response.ok) {
          const manifestJson = await response.text();
          const compiled = await invoke('compile_vehicle_data', { gamePath: gamePath(), manifestJson });
          log.log('Vehicle compilation & protection active:', compiled);
        }
      } catch (error) {
        log.error('Vehicle sync error:', errorText(error));
      }

      const hidesBefore = hides;
      try {
        await invoke('launch_game', {
          gamePath: gamePath(),
          ip: settings.GAME_SERVER_ADDRESS,
          port: settings.GAME_SERVER_PORT,
          nickname: name,
        });
      } catch (error) {
        showDialog(FLOW_TEXTS.launchErrorTitle, FLOW_TEXTS.launchError(errorText(error)), 'error');
        return;
      }
      if (attachedEvents.has('game-exited') || visibilityWatched) {
        hidesAtGameStart = hidesBefore;
        services.gameStarted();
      }
      services.refreshPresence('playing');
    });
  }

  function handleLaunchClick() {
    const state = store.get();
    if (state.activeTab !== 'samp-dl') return Promise.resolve(false);
    switch (state.launchState) {
      case 'NOT_INSTALLED':
        return startDownload();
      case 'UPDATE_AVAILABLE':
        return startDeltaUpdate();
      case 'READY_TO_PLAY':
        return startPlay();
      default:
        return Promise.resolve(false);
    }
  }

  function runRepair() {
    if (store.get().isRepairing) return Promise.resolve(false);
    return exclusive('repair', async () => {
      store.set({ isRepairing: true, repairStatus: FLOW_TEXTS.repairContacting });
      try {
        const result = await invoke('verify_and_repair_game', { gamePath: gamePath() });
        const message = typeof result.status_message === 'string' ? result.status_message : '';
        store.set({ repairStatus: message });
        const report = repairReport(result);
        showDialog(
          FLOW_TEXTS.repairDoneTitle,
          message || FLOW_TEXTS.repairDone,
          report.type,
          report.bullets,
        );
        await checkInstallState();
      } catch (error) {
        showDialog(FLOW_TEXTS.repairErrorTitle, FLOW_TEXTS.repairError(errorText(error)), 'error');
      } finally {
        store.set({ isRepairing: false });
      }
    });
  }

  function autoCleanScripts() {
    return exclusive('clean', async () => {
      try {
        await invoke('clean_prohibited_scripts', { gamePath: gamePath() });
      } catch (error) {
        showDialog(FLOW_TEXTS.cleanErrorTitle, FLOW_TEXTS.cleanError(errorText(error)), 'error');
        return;
      }
      await checkInstallState();
    });
  }

  function installRuntimesNow() {
    if (store.get().isInstallingRuntimes) return Promise.resolve(false);
    return exclusive('runtimes', async () => {
      store.set({ isInstallingRuntimes: true, runtimeMessage: FLOW_TEXTS.runtimesInstalling });
      try {
        const result = await invoke('install_missing_runtimes', { gamePath: gamePath() });
        await refreshPreflight();
        if (result && result.has_directx === true && result.has_vcredist === true) {
          store.set({ runtimeMessage: FLOW_TEXTS.runtimesInstalled });
          timers.setTimeout(() => store.set({ runtimeMessage: '' }), RUNTIME_MESSAGE_MS);
        } else {
          const details = result && typeof result.details === 'string' ? result.details : '';
          store.set({ runtimeMessage: details || FLOW_TEXTS.runtimesStillMissing });
        }
      } catch (error) {
        store.set({ runtimeMessage: FLOW_TEXTS.runtimesInstallError(errorText(error)) });
      } finally {
        store.set({ isInstallingRuntimes: false });
      }
    });
  }

  async function downloadLauncherUpdate() {
    const { launcherUpdate, isUpdatingLauncher } = store.get();
    if (!launcherUpdate || isUpdatingLauncher) return;
    store.set({ isUpdatingLauncher: true });
    try {
      const installerPath = await invoke('apply_launcher_update', { downloadUrl: launcherUpdate.download_url });
      showDialog(
        FLOW_TEXTS.launcherUpdateReadyTitle,
        FLOW_TEXTS.launcherUpdateReady(String(installerPath)),
        'success',
      );
    } catch (error) {
      showDialog(FLOW_TEXTS.launcherUpdateFailedTitle, FLOW_TEXTS.launcherUpdateFailed(errorText(error)), 'error');
    } finally {
      store.set({ isUpdatingLauncher: false });
    }
  }

  function toggleSettings() {
    const open = !store.get().settingsOpen;
    store.set({ settingsOpen: open });
    if (open) refreshPreflight();
  }

  async function attachListeners() {
    const handlers = [
      [
        'game-crashed',
        ({ payload }) => {
          services.gameEnded();
          showDialog(FLOW_TEXTS.crashTitle, payloadText(payload), 'warning');
          services.refreshPresence('launcher');
        },
      ],
      [
        'game-exited',
        () => {
          services.gameEnded();
          services.refreshPresence('launcher');
        },
      ],
      [
        'verify-progress',
        ({ payload }) => {
          if (payload && typeof payload.status === 'string' && payload.status !== '') {
            store.set({ repairStatus: payload.status });
          }
        },
      ],
      [
        'delta-progress',
        ({ payload }) => {
          if (payload !== null && payload !== undefined) store.set({ progress: Number(payload.percentage) || 0 });
        },
      ],
    ];
    try {
      for (const [name, handler] of handlers) {
        await listen(name, handler);
        attachedEvents.add(name);
      }
    } catch (error) {
      log.error('Failed to attach listeners:', errorText(error));
    }
  }

  async function initializePage() {
    if (purgePlaceholderName(storage)) store.set({ ucpName: '' });
    services.pollServerStatus();
    timers.setInterval(() => services.pollServerStatus(), SERVER_POLL_INTERVAL_MS);
    watchVisibility();
    await attachListeners();
    await refreshInstallState();
    await refreshPreflight();
    services.refreshPresence('launcher');
    try {
      const update = await invoke('check_launcher_update', {});
      if (update && update.has_update === true) store.set({ launcherUpdate: update });
    } catch (error) {
      log.error('Launcher self-update check error:', errorText(error));
    }
    try {
      const loaded = await invoke('load_game_settings', { gamePath: gamePath() });
      store.set({
        gameSettings: {
          memory_limit: loaded.memory_limit,
          graphics_preset: loaded.graphics_preset,
          cef_hardware_accel: loaded.cef_hardware_accel,
        },
      });
    } catch {
      // The stored values stay.
    }
  }

  return {
    initializePage,
    refreshInstallState,
    refreshPreflight,
    handleLaunchClick,
    startDownload,
    startDeltaUpdate,
    startPlay,
    saveAndApplySettings,
    runRepair,
    autoCleanScripts,
    installRuntimesNow,
    downloadLauncherUpdate,
    toggleSettings,
    showDialog,
    closeDialog,
    activeFlow: () => activeFlow,
  };
}
