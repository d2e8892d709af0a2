import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LOCALE_STORAGE_KEY, PAGE_TEXTS, lookupText, readStoredLocale } from '../../src/texts.js';
import { initialState } from '../../src/state.js';
import { memoryStorage, throwingStorage, SETTINGS } from './support.mjs';

test('both tables hold the same 53 keys in the same order, none empty', () => {
  const en = Object.keys(PAGE_TEXTS.en);
  assert.equal(en.length, 53);
  assert.deepEqual(Object.keys(PAGE_TEXTS.id), en);
  for (const locale of ['en', 'id']) {
    for (const [key, text] of Object.entries(PAGE_TEXTS[locale])) assert.ok(text.length > 0, `${locale}.${key}`);
  }
});

test('shown labels in both locales', () => {
  const cases = [
    ['btnPlay', 'PLAY', 'MAIN'],
    ['btnDownload', 'DOWNLOAD GAME', 'UNDUH GAME'],
    ['vcredistStatus', 'VC++ 2015–2022 (x86)', 'VC++ 2015–2022 (x86)'],
    ['updateAvailableDesc', 'A newer release of GTA: Velmora Launcher is available.', 'Versi terbaru Peluncur GTA: Velmora telah tersedia.'],
    ['btnDismiss', 'Later', 'Nanti'],
    ['ucpPlaceholder', 'Enter UCP Name', 'Enter UCP Name'],
  ];
  for (const [key, en, id] of cases) {
    assert.equal(lookupText('en', key), en);
    assert.equal(lookupText('id', key), id);
  }
});

test('lookup falls back to English, then to the key', () => {
  const saved = PAGE_TEXTS.id.btnPlay;
  PAGE_TEXTS.id.btnPlay = '';
  try {
    assert.equal(lookupText('id', 'btnPlay'), 'PLAY');
  } finally {
    PAGE_TEXTS.id.btnPlay = saved;
  }
  assert.equal(lookupText('fr', 'btnPlay'), 'PLAY');
  assert.equal(lookupText('id', 'noSuchKey'), 'noSuchKey');
});

test('stored locale: only "id" exactly selects Indonesian, and the start writes the locale back', () => {
  const cases = [
    [undefined, 'en'],
    ['en', 'en'],
    ['id', 'id'],
    ['ID', 'en'],
    ['fr', 'en'],
    ['', 'en'],
  ];
  for (const [stored, expected] of cases) {
    const storage = memoryStorage(stored === undefined ? {} : { [LOCALE_STORAGE_KEY]: stored });
    assert.equal(readStoredLocale(storage), expected);
    assert.equal(initialState(storage, SETTINGS).currentLocale, expected);
    assert.equal(storage.getItem(LOCALE_STORAGE_KEY), expected);
  }
  assert.equal(readStoredLocale(throwingStorage()), 'en');
});
