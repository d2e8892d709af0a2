// The settings drawer at the right edge: language, game folder, game settings, repair and the
// pre-flight diagnostics.
import { CloseIcon, DiskIcon, GearIcon, RefreshIcon } from './icons.jsx';
import { busyReason, waitingProps } from './busy.js';

const MEMORY_CHOICES = [
  [512, '512 MB (Default SA-MP)'],
  [1024, '1024 MB (Recommended for Custom IDs)'],
  [2048, '2048 MB (Ultra Streaming Pool)'],
];

function PreflightRow({ label, status, good, testId }) {
  return (
    <div class="preflight-row" data-row={testId}>
      <span class="preflight-label">{label}</span>
      <span class={`preflight-status${good === null ? '' : good ? ' status-good' : ' status-bad'}`}>{status}</span>
    </div>
  );
}

export function SettingsDrawer({ state, actions, t }) {
  const settings = state.gameSettings;
  const view = state.preflightView;
  const memoryValue = MEMORY_CHOICES.some(([value]) => value === settings.memory_limit) ? String(settings.memory_limit) : '';
  const presetValue = settings.graphics_preset === 'high' || settings.graphics_preset === 'low' ? settings.graphics_preset : '';
  const status = (present) => (present ? t('statusReady') : t('statusMissing'));
  // While a flow on the game folder runs, the controls that start another wait, saying why.
  const busy = busyReason(state, t);
  return (
    <aside class="drawer" aria-label={t('settingsTitle')}>
      <div class="drawer-header">
        <GearIcon size={15} />
        <span class="drawer-title">{t('settingsTitle')}</span>
        <button type="button" class="drawer-close" aria-label="Close Settings" onClick={actions.closeSettings}>
          <CloseIcon size={14} />
        </button>
      </div>

      <div class="field">
        <div class="field-label">{t('langSelect')}</div>
        <div class="lang-buttons">
          <button
            type="button"
            class={`lang-button${state.currentLocale === 'en' ? ' lang-button-current' : ''}`}
            onClick={() => actions.setLocale('en')}
          >
            English (EN)
          </button>
          <button
            type="button"
            class={`lang-button${state.currentLocale === 'id' ? ' lang-button-current' : ''}`}
            onClick={() => actions.setLocale('id')}
          >
            Bahasa Indonesia (ID)
          </button>
        </div>
      </div>

      <label class="field">
        <div class="field-label">{t('installDir')}</div>
        <input
          class="text-input"
          type="text"
          name="gameDir"
          spellcheck={false}
          value={state.gameDir}
          onInput={(event) => actions.setGameDir(event.currentTarget.value)}
        />
        <div class="field-hint">Folder containing gta_sa.exe and samp.dll</div>
      </label>

      <div class="field-pair">
        <label class="field">
          <div class="field-label">{t('memoryLimit')}</div>
          <select
            class="select-input"
            name="memoryLimit"
            value={memoryValue}
            onChange={(event) => actions.setGameSetting('memory_limit', Number(event.currentTarget.value))}
          >
            {memoryValue === '' && <option value="" disabled hidden />}
            {MEMORY_CHOICES.map(([value, label]) => (
              <option value={String(value)}>{label}</option>
            ))}
          </select>
        </label>
        <label class="field">
          <div class="field-label">{t('graphicsPreset')}</div>
          <select
            class="select-input"
            name="graphicsPreset"
            value={presetValue}
            onChange={(event) => actions.setGameSetting('graphics_preset', event.currentTarget.value)}
          >
            {presetValue === '' && <option value="" disabled hidden />}
            <option value="high">{t('presetHigh')}</option>
            <option value="low">{t('presetLow')}</option>
          </select>
        </label>
      </div>

      <label class="check-field">
        <input
          type="checkbox"
          name="cefAccel"
          checked={settings.cef_hardware_accel === true}
          onChange={(event) => actions.setGameSetting('cef_hardware_accel', event.currentTarget.checked)}
        />
        <span>{t('cefAccel')}</span>
      </label>

      <button type="button" {...waitingProps('save-button', busy)} onClick={actions.saveAndApplySettings}>
        <DiskIcon size={14} />
        {t('saveSettings')}
      </button>
      {state.saveStatus !== '' && <div class="drawer-line save-status">{state.saveStatus}</div>}
      <button
        type="button"
        {...waitingProps('repair-button', state.isRepairing ? null : busy, state.isRepairing)}
        onClick={actions.runRepair}
      >
        <RefreshIcon size={14} className={state.isRepairing ? 'spin' : ''} />
        <span class="repair-label">{state.isRepairing ? state.repairStatus || t('btnVerifying') : t('btnRepair')}</span>
      </button>

      <div class="preflight">
        <div class="preflight-title">{t('preflightTitle')}</div>
        <PreflightRow
          testId="disk"
          label={`${t('diskSpaceStatus')} (≥ 10 GB):`}
          status={view ? `${view.diskGb} GB` : 'Checking...'}
          good={view ? view.hasSufficientDisk : null}
        />
        <PreflightRow
          testId="directx"
          label={`${t('directxStatus')}:`}
          status={view ? status(view.hasDirectX) : 'Checking...'}
          good={view ? view.hasDirectX : null}
        />
        <PreflightRow
          testId="vcredist"
          label={`${t('vcredistStatus')}:`}
          status={view ? status(view.hasVcRedist) : 'Checking...'}
          good={view ? view.hasVcRedist : null}
        />
        {view && (!view.hasDirectX || !view.hasVcRedist) && (
          <button
            type="button"
            {...waitingProps('runtime-button', state.isInstallingRuntimes ? null : busy, state.isInstallingRuntimes)}
            onClick={actions.installRuntimesNow}
          >
            {state.isInstallingRuntimes ? 'Installing...' : t('installRuntimes')}
          </button>
        )}
        {state.runtimeMessage !== '' && <div class="drawer-line runtime-message">{state.runtimeMessage}</div>}
      </div>
    </aside>
  );
}
