// The page's local storage: the keys, the values the page starts from, and the writes of the play
// flow and of Save & Apply. Every access tolerates a storage that throws; a value of the wrong
// form falls back to its default.

export const STORAGE_KEYS = {
  ucpName: 'velmora_ucp_name',
  nickname: 'velmora_nickname',
  gamePath: 'velmora_game_path',
  memoryLimit: 'velmora_memory_limit',
  graphicsPreset: 'velmora_graphics_preset',
  cefHardwareAccel: 'velmora_cef_hardware_accel',
};

// The name some old builds stored as a placeholder; it never names a player.
export const PLACEHOLDER_NAME = 'Velmora1st';

export const DEFAULT_GAME_SETTINGS = Object.freeze({
  memory_limit: 1024,
  graphics_preset: 'high',
  cef_hardware_accel: true,
});

function read(storage, key) {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

export function writeItem(storage, key, value) {
  try {
    storage.setItem(key, value);
  } catch {
    // Ignored: the value simply is not remembered.
  }
}

// Removes the placeholder name together with the nickname. True when it was there.
export function purgePlaceholderName(storage) {
  if (read(storage, STORAGE_KEYS.ucpName) !== PLACEHOLDER_NAME) return false;
  try {
    storage.removeItem(STORAGE_KEYS.ucpName);
    storage.removeItem(STORAGE_KEYS.nickname);
  } catch {
    // Ignored.
  }
  return true;
}

export function readMemoryLimit(text) {
  if (text === null || text === undefined || text === '') return DEFAULT_GAME_SETTINGS.memory_limit;
  const value = Number(text);
  if (!Number.isFinite(value) || value === 0) return DEFAULT_GAME_SETTINGS.memory_limit;
  return value;
}

// The values the page starts from: name, game folder and game settings.
export function readStoredValues(storage, defaultGameDir) {
  const ucpName = purgePlaceholderName(storage) ? '' : (read(storage, STORAGE_KEYS.ucpName) ?? '');
  const storedPath = read(storage, STORAGE_KEYS.gamePath);
  const preset = read(storage, STORAGE_KEYS.graphicsPreset);
  const cef = read(storage, STORAGE_KEYS.cefHardwareAccel);
  return {
    ucpName,
    gameDir: storedPath ? storedPath : defaultGameDir,
    gameSettings: {
      memory_limit: readMemoryLimit(read(storage, STORAGE_KEYS.memoryLimit)),
      graphics_preset: preset === 'high' || preset === 'low' ? preset : DEFAULT_GAME_SETTINGS.graphics_preset,
      cef_hardware_accel: cef === null ? true : cef === 'true',
    },
  };
}

// Save & Apply's writes: the trimmed folder and the three settings as texts.
export function storeGameSettings(storage, gamePath, settings) {
  writeItem(storage, STORAGE_KEYS.gamePath, gamePath);
  writeItem(storage, STORAGE_KEYS.memoryLimit, String(settings.memory_limit));
  writeItem(storage, STORAGE_KEYS.graphicsPreset, String(settings.graphics_preset));
  writeItem(storage, STORAGE_KEYS.cefHardwareAccel, settings.cef_hardware_accel ? 'true' : 'false');
}

// The play flow's writes: the nickname first, then the name.
export function storePlayerName(storage, name) {
  writeItem(storage, STORAGE_KEYS.nickname, name);
  writeItem(storage, STORAGE_KEYS.ucpName, name);
}
