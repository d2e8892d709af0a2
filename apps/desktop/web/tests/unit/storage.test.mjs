import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readStoredValues, STORAGE_KEYS } from '../../src/storage.js';
import { memoryStorage, throwingStorage } from './support.mjs';

const DIR = 'C:\\Games\\GTA Velmora';

test('nothing stored gives the defaults', () => {
  assert.deepEqual(readStoredValues(memoryStorage(), DIR), {
    ucpName: '',
    gameDir: DIR,
    gameSettings: { memory_limit: 1024, graphics_preset: 'high', cef_hardware_accel: true },
  });
});

test('a storage that throws gives the defaults', () => {
  const values = readStoredValues(throwingStorage(), DIR);
  assert.equal(values.gameDir, DIR);
  assert.equal(values.gameSettings.memory_limit, 1024);
});

test('stored values and their odd forms', () => {
  const cases = [
    // [key, stored text, field, expected]
    [STORAGE_KEYS.memoryLimit, '2048', 'memory_limit', 2048],
    [STORAGE_KEYS.memoryLimit, '768', 'memory_limit', 768],
    [STORAGE_KEYS.memoryLimit, 'lots', 'memory_limit', 1024],
    [STORAGE_KEYS.memoryLimit, '0', 'memory_limit', 1024],
    [STORAGE_KEYS.memoryLimit, '', 'memory_limit', 1024],
    [STORAGE_KEYS.graphicsPreset, 'low', 'graphics_preset', 'low'],
    [STORAGE_KEYS.graphicsPreset, 'LOW', 'graphics_preset', 'high'],
    [STORAGE_KEYS.graphicsPreset, 'ultra', 'graphics_preset', 'high'],
    [STORAGE_KEYS.cefHardwareAccel, 'false', 'cef_hardware_accel', false],
    [STORAGE_KEYS.cefHardwareAccel, 'true', 'cef_hardware_accel', true],
    [STORAGE_KEYS.cefHardwareAccel, 'yes', 'cef_hardware_accel', false],
    [STORAGE_KEYS.cefHardwareAccel, '', 'cef_hardware_accel', false],
  ];
  for (const [key, text, field, expected] of cases) {
    const values = readStoredValues(memoryStorage({ [key]: text }), DIR);
    assert.equal(values.gameSettings[field], expected, `${key}=${JSON.stringify(text)}`);
  }
});

test('game folder: a non-empty stored value, else the default', () => {
  assert.equal(readStoredValues(memoryStorage({ [STORAGE_KEYS.gamePath]: 'D:\\GTA' }), DIR).gameDir, 'D:\\GTA');
  assert.equal(readStoredValues(memoryStorage({ [STORAGE_KEYS.gamePath]: '' }), DIR).gameDir, DIR);
});

test('the placeholder name is removed with the nickname; another name is kept', () => {
  const storage = memoryStorage({ [STORAGE_KEYS.ucpName]: 'Velmora1st', [STORAGE_KEYS.nickname]: 'Velmora1st' });
  assert.equal(readStoredValues(storage, DIR).ucpName, '');
  assert.equal(storage.getItem(STORAGE_KEYS.ucpName), null);
  assert.equal(storage.getItem(STORAGE_KEYS.nickname), null);
  assert.equal(readStoredValues(memoryStorage({ [STORAGE_KEYS.ucpName]: 'Budi_Santoso' }), DIR).ucpName, 'Budi_Santoso');
});
