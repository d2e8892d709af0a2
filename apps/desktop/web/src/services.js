// The page's background services: the command wrapper every native call goes through, the server
// status poll and the Discord presence.

import { DEFAULT_SERVER_STATUS } from './state.js';
import { PRESENCE_TEXTS } from './texts.js';

export const SERVER_POLL_INTERVAL_MS = 10_000;

// A rejection's text as the command gave it.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Calls a native command once through the page's call function. The caller gets that one call's
// outcome: its result, or its rejection, which is never sent a second time.
export function createInvoker(call) {
  return function invokeWithFallback(name, args = {}) {
    try {
      return Promise.resolve(call(name, args ?? {}));
    } catch (error) {
      return Promise.reject(error);
    }
  };
}

function numberOr0(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

// One element of the server list as the page keeps it; missing or odd values read as defaults.
export function readServerStatus(record) {
  return {
    ...DEFAULT_SERVER_STATUS,
    players: numberOr0(record.players),
    maxPlayers: numberOr0(record.maxPlayers),
    ping: numberOr0(record.ping),
    isOnline: record.isOnline === true,
    gamemode: typeof record.gamemode === 'string' ? record.gamemode : '',
  };
}

// The Discord activity of one kind: "launcher" while the player is in the launcher, "playing"
// from the game's start on. Absent fields are left out of the object.
export function buildPresence(kind, { ucpName, serverStatus, settings, startTime }) {
  const name = String(ucpName ?? '').trim();
  if (kind === 'playing') {
    const activity = {
      state: PRESENCE_TEXTS.playingState,
      details: PRESENCE_TEXTS.playerDetails(name || PRESENCE_TEXTS.unnamedPlayer),
      large_image: 'velmora_logo',
      large_text: PRESENCE_TEXTS.playingLargeText,
      small_image: 'online',
      small_text: `${settings.GAME_SERVER_ADDRESS}:${settings.GAME_SERVER_PORT}`,
      start_time: startTime,
    };
    if (serverStatus.players > 0) activity.party_current = serverStatus.players;
    if (serverStatus.maxPlayers > 0) activity.party_max = serverStatus.maxPlayers;
    return activity;
  }
  return {
    state: PRESENCE_TEXTS.launcherState,
    details: name ? PRESENCE_TEXTS.playerDetails(name) : PRESENCE_TEXTS.browsingDetails,
    large_image: 'velmora_logo',
    large_text: PRESENCE_TEXTS.launcherLargeText,
    small_image: serverStatus.isOnline ? 'online' : 'offline',
    small_text: serverStatus.isOnline ? PRESENCE_TEXTS.playersOnline(serverStatus.players) : PRESENCE_TEXTS.offline,
  };
}

export function createServices({ store, invokeWithFallback, fetch, settings, now = () => Date.now() }) {
  // Set from a successful game start until the game has ended: the start time of the playing
  // presence, which every later presence keeps until then.
  let gameStartTime = null;

  function refreshPresence(kind = 'launcher') {
    try {
      const playing = kind === 'playing' || gameStartTime !== null;
      const state = store.get();
      const activity = buildPresence(playing ? 'playing' : 'launcher', {
        ucpName: state.ucpName,
        serverStatus: state.serverStatus,
        settings,
        startTime: gameStartTime ?? Math.floor(now() / 1000),
      });
      invokeWithFallback('update_discord_presence', { activity }).catch(() => {});
    } catch {
      // A presence that cannot be built is dropped; the next occasion sends a fresh one.
    }
  }

  // The game has started: from now until it ends every presence is the playing one.
  function gameStarted() {
    gameStartTime = Math.floor(now() / 1000);
  }

  // The game has ended: presences are of the launcher kind again.
  function gameEnded() {
    gameStartTime = null;
  }

  async function pollServerStatus() {
    try {
      const response = await fetch(`${settings.CONTENT_API_BASE_URL}/v1/servers`);
      if (!response.ok) return;
      const list = await response.json();
      if (!Array.isArray(list)) return;
      const record = list.find((entry) => entry !== null && typeof entry === 'object' && entry.game === 'samp-dl');
      if (!record) return;
      store.set({ serverStatus: readServerStatus(record) });
      refreshPresence('launcher');
    } catch {
      // The dot keeps its last state.
    }
  }

  return {
    refreshPresence,
    pollServerStatus,
    gameStarted,
    gameEnded,
    isGameRunning: () => gameStartTime !== null,
  };
}
