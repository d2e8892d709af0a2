import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildPresence, createInvoker, readServerStatus } from '../../src/services.js';
import { DEFAULT_SERVER_STATUS } from '../../src/state.js';
import { makePage, settle, SETTINGS } from './support.mjs';

const online = (players, maxPlayers = 0) => ({ ...DEFAULT_SERVER_STATUS, isOnline: true, players, maxPlayers });

test('launcher presence', () => {
  const cases = [
    [' Budi ', online(12), { details: 'UCP: Budi', small_image: 'online', small_text: '12 online' }],
    ['', online(0), { details: 'Browsing Servers', small_image: 'online', small_text: '0 online' }],
    ['   ', DEFAULT_SERVER_STATUS, { details: 'Browsing Servers', small_image: 'offline', small_text: 'Offline' }],
  ];
  for (const [ucpName, serverStatus, expected] of cases) {
    assert.deepEqual(buildPresence('launcher', { ucpName, serverStatus, settings: SETTINGS }), {
      state: 'In Launcher',
      details: expected.details,
      large_image: 'velmora_logo',
      large_text: 'GTA: Velmora Launcher',
      small_image: expected.small_image,
      small_text: expected.small_text,
    });
  }
});

test('playing presence: the party only with counts above 0', () => {
  const base = {
    state: 'Playing on GTA: Velmora',
    large_image: 'velmora_logo',
    large_text: 'GTA: Velmora (SA-MP 0.3.DL)',
    small_image: 'online',
    small_text: 'play.test:7777',
    start_time: 1700000000,
  };
  assert.deepEqual(
    buildPresence('playing', { ucpName: '', serverStatus: online(0, 0), settings: SETTINGS, startTime: 1700000000 }),
    { ...base, details: 'UCP: Player' },
  );
  assert.deepEqual(
    buildPresence('playing', { ucpName: 'Budi', serverStatus: online(40, 300), settings: SETTINGS, startTime: 1700000000 }),
    { ...base, details: 'UCP: Budi', party_current: 40, party_max: 300 },
  );
});

test('a rejected call is sent once and its text reaches the caller', async () => {
  const sent = [];
  const invoke = createInvoker((name, args) => {
    sent.push([name, args]);
    return Promise.reject('Game directory does not exist');
  });
  await assert.rejects(invoke('check_game_files', { gamePath: 'X' }), (error) => error === 'Game directory does not exist');
  assert.deepEqual(sent, [['check_game_files', { gamePath: 'X' }]]);
  const thrown = createInvoker(() => {
    throw new Error('no bridge');
  });
  await assert.rejects(thrown('close_window'), /no bridge/);
});

test('server record: odd values read as defaults', () => {
  assert.deepEqual(readServerStatus({ game: 'samp-dl', players: '7', maxPlayers: null, isOnline: 'yes', gamemode: 5 }), DEFAULT_SERVER_STATUS);
  assert.deepEqual(readServerStatus({ players: 3, maxPlayers: 100, ping: 20, isOnline: true, gamemode: 'RP' }), {
    players: 3,
    maxPlayers: 100,
    ping: 20,
    isOnline: true,
    gamemode: 'RP',
  });
});

function serverList(body, { ok = true } = {}) {
  const requests = [];
  const fetch = async (url) => {
    requests.push(url);
    if (body instanceof Error) throw body;
    return { ok, status: ok ? 200 : 503, json: async () => (typeof body === 'string' ? JSON.parse(body) : body) };
  };
  return { fetch, requests };
}

test('poll: only a "samp-dl" element of a good answer changes the status and sends a presence', async () => {
  const cases = [
    ['no samp-dl element', serverList([{ game: 'fivem', isOnline: true }]), false],
    ['server error', serverList([{ game: 'samp-dl', isOnline: true }], { ok: false }), false],
    ['not an array', serverList({ game: 'samp-dl', isOnline: true }), false],
    ['bad JSON', serverList('{'), false],
    ['network failure', serverList(new Error('offline')), false],
    ['found', serverList([null, { game: 'samp-dl', players: 9, isOnline: true }]), true],
  ];
  for (const [what, { fetch, requests }, changes] of cases) {
    const page = makePage({ fetch });
    await page.services.pollServerStatus();
    assert.deepEqual(requests, ['https://content.test/v1/servers'], what);
    assert.equal(page.store.get().serverStatus.isOnline, changes, what);
    assert.equal(page.native.callsOf('update_discord_presence').length, changes ? 1 : 0, what);
  }
});

test('poll while the game runs keeps the playing presence and its start time', async () => {
  const { fetch } = serverList([{ game: 'samp-dl', players: 9, maxPlayers: 50, isOnline: true }]);
  const page = makePage({ fetch, state: { ucpName: 'Budi' } });
  page.services.gameStarted();
  await page.services.pollServerStatus();
  const [sent] = page.native.callsOf('update_discord_presence');
  assert.equal(sent.args.activity.state, 'Playing on GTA: Velmora');
  assert.equal(sent.args.activity.start_time, 1700000000);
  assert.equal(sent.args.activity.party_current, 9);
  page.services.gameEnded();
  await page.services.pollServerStatus();
  await settle();
  assert.equal(page.native.callsOf('update_discord_presence')[1].args.activity.state, 'In Launcher');
});
