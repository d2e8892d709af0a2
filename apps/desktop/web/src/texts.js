// Every text the player reads: the page's labels in its two languages with the lookup that every
// label of the view goes through, and the texts that are English in both languages (the showcase,
// the community buttons, the flows' dialogs and result lines, the Discord presence). Texts that
// come from the native side are shown as they arrive and do not appear here. `NOTICE_TEXTS`
// holds the few notices shown in both languages.

export const LOCALES = ['en', 'id'];
export const LOCALE_STORAGE_KEY = 'velmora_locale';

export const PAGE_TEXTS = {
  en: {
    appName: 'GTA: Velmora',
    appSubtitle: 'Official Launcher',
    navSamp: 'SA-MP 0.3.DL',
    navFivem: 'FiveM',
    navNews: 'News',
    navSettings: 'Settings',
    langSelect: 'Language',
    serverOnline: 'Online',
    serverOffline: 'Offline',
    players: 'Players',
    ping: 'Ping',
    gamemode: 'Gamemode',
    directIp: 'Direct IP',
    ucpTitle: 'UCP NAME',
    ucpPlaceholder: 'Enter UCP Name',
    ucpHint: 'Use the character name registered on the UCP',
    btnPlay: 'PLAY',
    btnDownload: 'DOWNLOAD GAME',
    btnDownloading: 'DOWNLOADING...',
    btnExtracting: 'EXTRACTING...',
    btnUpdateDelta: 'UPDATE (DELTA)',
    btnUpdating: 'UPDATING...',
    btnVerifying: 'VERIFYING...',
    btnRepair: 'REPAIR FILES',
    btnCleanScripts: 'CLEAN SCRIPTS',
    btnPlaying: 'PLAYING...',
    prohibitedDetected: 'Prohibited scripts detected',
    crashDetected: 'The game closed unexpectedly',
    installDir: 'Game Installation Path',
    browse: 'Browse',
    memoryLimit: 'Stream Memory Limit',
    graphicsPreset: 'Graphics Preset',
    presetHigh: 'High Fidelity (PS2 Dual-Pass)',
    presetLow: 'Optimized (Low-Spec PC)',
    cefAccel: 'CEF Hardware Acceleration',
    preflightTitle: 'Pre-Flight System Diagnostics',
    directxStatus: 'DirectX 9 (32-bit)',
    vcredistStatus: 'VC++ 2015–2022 (x86)',
    diskSpaceStatus: 'Free Storage',
    statusReady: 'Ready',
    statusMissing: 'Missing',
    installRuntimes: 'Auto-Install Missing Runtimes',
    settingsTitle: 'Launcher Settings',
    saveSettings: 'Save & Apply',
    close: 'Close',
    updateAvailableTitle: 'Launcher Update Available',
    updateAvailableDesc: 'A newer release of GTA: Velmora Launcher is available.',
    btnUpdateNow: 'Update Launcher',
    btnDismiss: 'Later',
    newsTitle: 'Latest News',
    newsDate: 'December 2026',
    newsArticleTitle: 'Velmora Roleplay is live',
    newsArticleBody:
      'The city opens its doors: create your character on the UCP, install the game with one click and join the streets of Velmora.',
  },
  id: {
    appName: 'GTA: Velmora',
    appSubtitle: 'Peluncur Resmi',
    navSamp: 'SA-MP 0.3.DL',
    navFivem: 'FiveM',
    navNews: 'Berita',
    navSettings: 'Pengaturan',
    langSelect: 'Bahasa',
    serverOnline: 'Daring',
    serverOffline: 'Luring',
    players: 'Pemain',
    ping: 'Ping',
    gamemode: 'Mode Permainan',
    directIp: 'IP Langsung',
    ucpTitle: 'UCP NAME',
    ucpPlaceholder: 'Enter UCP Name',
    ucpHint: 'Gunakan nama karakter yang terdaftar di UCP',
    btnPlay: 'MAIN',
    btnDownload: 'UNDUH GAME',
    btnDownloading: 'MENGUNDUH...',
    btnExtracting: 'MENGEKSTRAK...',
    btnUpdateDelta: 'PERBARUI (DELTA)',
    btnUpdating: 'MEMPERBARUI...',
    btnVerifying: 'MEMVERIFIKASI...',
    btnRepair: 'PERBAIKI FILE',
    btnCleanScripts: 'BERSIHKAN SKRIP',
    btnPlaying: 'SEDANG BERMAIN...',
    prohibitedDetected: 'Skrip terlarang terdeteksi',
    crashDetected: 'Game tertutup secara tidak terduga',
    installDir: 'Lokasi Instalasi Game',
    browse: 'Telusuri',
    memoryLimit: 'Batas Memori Streaming',
    graphicsPreset: 'Preset Grafis',
    presetHigh: 'Kualitas Tinggi (PS2 Dual-Pass)',
    presetLow: 'Optimal (Spek Rendah PC)',
    cefAccel: 'Akselerasi Perangkat Keras CEF',
    preflightTitle: 'Diagnostik Sistem Pra-Luncur',
    directxStatus: 'DirectX 9 (32-bit)',
    vcredistStatus: 'VC++ 2015–2022 (x86)',
    diskSpaceStatus: 'Ruang Penyimpanan',
    statusReady: 'Siap',
    statusMissing: 'Tidak Ditemukan',
    installRuntimes: 'Pasang Runtime Otomatis',
    settingsTitle: 'Pengaturan Peluncur',
    saveSettings: 'Simpan & Terapkan',
    close: 'Tutup',
    updateAvailableTitle: 'Pembaruan Peluncur Tersedia',
    updateAvailableDesc: 'Versi terbaru Peluncur GTA: Velmora telah tersedia.',
    btnUpdateNow: 'Perbarui Sekarang',
    btnDismiss: 'Nanti',
    newsTitle: 'Berita Terbaru',
    newsDate: 'Desember 2026',
    newsArticleTitle: 'Velmora Roleplay telah dibuka',
    newsArticleBody:
      'Kota telah membuka pintunya: buat karaktermu di UCP, pasang game dengan satu klik dan bergabunglah di jalanan Velmora.',
  },
};

// Texts that tell the player why a control cannot act now, and that the game still runs; in both
// languages, kept apart from the labels of the view.
export const NOTICE_TEXTS = {
  en: {
    busyDownload: 'Please wait: the game is downloading',
    busyUpdate: 'Please wait: an update is running',
    busyPlay: 'Please wait: the game is starting',
    busyRepair: 'Please wait: the game files are being verified',
    busyClean: 'Please wait: prohibited scripts are being removed',
    busyRuntimes: 'Please wait: runtimes are being installed',
    busySave: 'Please wait: the settings are being saved',
    busyCheck: 'Please wait: the game folder is being checked',
    gameRunningTitle: 'Game Still Running',
    gameRunningMessage: 'GTA Velmora is still running. Close the game before you start it again.',
  },
  id: {
    busyDownload: 'Mohon tunggu: game sedang diunduh',
    busyUpdate: 'Mohon tunggu: pembaruan sedang berjalan',
    busyPlay: 'Mohon tunggu: game sedang dijalankan',
    busyRepair: 'Mohon tunggu: file game sedang diverifikasi',
    busyClean: 'Mohon tunggu: skrip terlarang sedang dihapus',
    busyRuntimes: 'Mohon tunggu: runtime sedang dipasang',
    busySave: 'Mohon tunggu: pengaturan sedang disimpan',
    busyCheck: 'Mohon tunggu: folder game sedang diperiksa',
    gameRunningTitle: 'Game Masih Berjalan',
    gameRunningMessage: 'GTA Velmora masih berjalan. Tutup game sebelum menjalankannya lagi.',
  },
};

// The notice that a control waits for the flow of this name (flows.js) to end.
export const BUSY_TEXT_KEYS = {
  download: 'busyDownload',
  'delta-update': 'busyUpdate',
  play: 'busyPlay',
  repair: 'busyRepair',
  clean: 'busyClean',
  runtimes: 'busyRuntimes',
  save: 'busySave',
  refresh: 'busyCheck',
};

// ---- English in both languages ------------------------------------------------------------

// The language pills of the top bar: locale, pill text, the language's own name.
export const LANGUAGE_PILLS = [
  ['en', 'EN', 'English'],
  ['id', 'ID', 'Bahasa Indonesia'],
];

// Fixed words of the view.
export const VIEW_TEXTS = {
  dialogEyebrow: 'GTA VELMORA SYSTEM',
  communityLabel: 'COMMUNITY',
  comingSoon: 'COMING SOON',
};

// The showcase of each tab.
export const SHOWCASE = {
  'samp-dl': {
    title: 'Velmora Roleplay',
    lead: 'A living San Andreas on SA-MP 0.3.DL: custom vehicles, player-run businesses, factions and a story written by its citizens every night.',
    motto: 'Your city. Your story. Your rules.',
  },
  fivem: {
    title: 'Velmora V',
    lead: 'Our FiveM city is under construction: the same community, a new skyline on the Grand Theft Auto V engine.',
    motto: 'The next chapter is being written.',
  },
};

// The community buttons of the launch deck, in order, with their hover colours in the stylesheet.
export const COMMUNITY_BUTTONS = [
  { key: 'discord', name: 'Discord' },
  { key: 'youtube', name: 'YouTube' },
  { key: 'tiktok', name: 'TikTok' },
  { key: 'instagram', name: 'Instagram' },
];

// The flows' dialogs, result lines and status lines; `error` is an error text as the native side
// or the page gave it.
export const FLOW_TEXTS = {
  repairedFilesLabel: 'Repaired Files',
  repairedWithShortfall: (count, shortfall) => `${count} files (${shortfall} not repaired)`,
  checkedFilesLabel: 'Checked Files',
  verifiedIntactLabel: 'Verified Intact',
  prohibitedCleanedLabel: 'Prohibited Cleaned',
  fileCount: (count) => `${count} files`,
  signatureLabel: 'Digital Signature',
  signatureValid: 'Valid (Ed25519)',
  signatureBaseline: 'Official Baseline',
  storageTitle: 'Storage Space Alert',
  storageMessage:
    'Insufficient free space on the destination drive. Please free up space or select another folder in Settings.',
  availableSpaceLabel: 'Available Space',
  requiredSpaceLabel: 'Required Space',
  gigabytes: (amount) => `${amount} GB`,
  requiredSpace: '10.0 GB',
  downloadErrorTitle: 'Download Error',
  downloadError: (error) => `Game package download failed: ${error}`,
  deltaErrorTitle: 'Delta Synchronization',
  deltaError: (error) => `Delta update could not complete: ${error}`,
  settingsSaved: 'Settings applied to game files.',
  settingsSaveError: (error) => `Save error: ${error}`,
  nameRequiredTitle: 'Character Name Required',
  nameRequired: 'Please enter your Character / UCP Name before launching GTA Velmora.',
  launchErrorTitle: 'Launch Error',
  launchError: (error) => `Could not start GTA Velmora: ${error}`,
  repairContacting: 'Contacting manifest server...',
  repairDoneTitle: 'Integrity Verification Complete',
  repairDone: 'Verification and repair finished.',
  repairErrorTitle: 'Verification Error',
  repairError: (error) => `Verification process error: ${error}`,
  cleanErrorTitle: 'Cleanup Notice',
  cleanError: (error) => `Failed to remove prohibited files: ${error}`,
  runtimesInstalling: 'Installing runtimes silently...',
  runtimesInstalled: 'Runtimes installed successfully.',
  runtimesStillMissing: 'Some runtimes are still missing.',
  runtimesInstallError: (error) => `Install error: ${error}`,
  launcherUpdateReadyTitle: 'Launcher Update Ready',
  launcherUpdateReady: (installerPath) =>
    ['Launcher update downloaded successfully:', installerPath, 'Please run the installer to complete update.'].join(
      '\n',
    ),
  launcherUpdateFailedTitle: 'Update Failed',
  launcherUpdateFailed: (error) => `Launcher update error: ${error}`,
  crashTitle: 'Diagnostic Notice',
};

// The Discord presence's texts.
export const PRESENCE_TEXTS = {
  playingState: 'Playing on GTA: Velmora',
  playerDetails: (name) => `UCP: ${name}`,
  unnamedPlayer: 'Player',
  playingLargeText: 'GTA: Velmora (SA-MP 0.3.DL)',
  launcherState: 'In Launcher',
  browsingDetails: 'Browsing Servers',
  launcherLargeText: 'GTA: Velmora Launcher',
  playersOnline: (count) => `${count} online`,
  offline: 'Offline',
};

// ---- lookup ----------------------------------------------------------------------------------

// The text of `key` in `locale`; the English text when that one is missing or empty; the key
// itself when English has none either. Labels come from PAGE_TEXTS, notices from NOTICE_TEXTS.
export function lookupText(locale, key) {
  for (const tables of [PAGE_TEXTS, NOTICE_TEXTS]) {
    const table = tables[locale] ?? tables.en;
    const text = table[key];
    if (typeof text === 'string' && text !== '') return text;
    const english = tables.en[key];
    if (typeof english === 'string' && english !== '') return english;
  }
  return key;
}

// The stored locale when it is exactly "id", else "en".
export function readStoredLocale(storage) {
  try {
    return storage.getItem(LOCALE_STORAGE_KEY) === 'id' ? 'id' : 'en';
  } catch {
    return 'en';
  }
}

export function storeLocale(storage, locale) {
  try {
    storage.setItem(LOCALE_STORAGE_KEY, locale);
  } catch {
    // A storage that refuses writes only forgets the choice.
  }
}
