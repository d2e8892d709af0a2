// The top bar: brand, server tabs, language pills and the window's buttons. The bar itself is the
// window's drag handle; its groups and controls are not.
import { CloseIcon, GearIcon, MinimizeIcon } from './icons.jsx';
import logoUrl from '../../assets/velmora_logo.png';
import { LANGUAGE_PILLS, VIEW_TEXTS } from '../texts.js';

export function TopBar({ state, actions, t }) {
  const online = state.serverStatus.isOnline;
  const tab = (id, children) => (
    <button
      type="button"
      class={`tab${state.activeTab === id ? ' tab-selected' : ''}`}
      aria-pressed={state.activeTab === id ? 'true' : 'false'}
      data-tab={id}
      onClick={() => actions.setTab(id)}
    >
      {children}
    </button>
  );
  return (
    <header class="top-bar" data-velmora-drag-region="">
      <div class="brand">
        <img class="brand-logo" src={logoUrl} alt="GTA: Velmora" draggable={false} />
        <div class="brand-text">
          <div class="brand-title">
            GTA: VELMORA <span class="brand-badge">v1.0 BETA</span>
          </div>
          <div class="brand-subtitle">{t('appSubtitle')}</div>
        </div>
      </div>
      <nav class="tabs">
        {tab(
          'samp-dl',
          <>
            <span class={`status-dot${online ? ' status-dot-online' : ''}`} data-online={online ? 'true' : 'false'} />
            {t('navSamp')}
          </>,
        )}
        {tab(
          'fivem',
          <>
            {t('navFivem')}
            <span class="soon-pill">{VIEW_TEXTS.comingSoon}</span>
          </>,
        )}
      </nav>
      <div class="controls">
        <div class="lang-pills">
          {LANGUAGE_PILLS.map(([locale, label, name], index) => (
            <>
              {index > 0 && <span class="lang-sep">/</span>}
              <button
                type="button"
                class={`lang-pill${state.currentLocale === locale ? ' lang-pill-current' : ''}`}
                title={name}
                onClick={() => actions.setLocale(locale)}
              >
                {label}
              </button>
            </>
          ))}
        </div>
        <button
          type="button"
          class={`icon-button${state.settingsOpen ? ' icon-button-active' : ''}`}
          aria-label="Settings"
          title={t('navSettings')}
          onClick={actions.toggleSettings}
        >
          <GearIcon size={16} />
        </button>
        <button type="button" class="icon-button" aria-label="Minimize Window" onClick={actions.minimizeWindow}>
          <MinimizeIcon size={16} />
        </button>
        <button type="button" class="icon-button icon-button-close" aria-label="Close Window" onClick={actions.closeWindow}>
          <CloseIcon size={16} />
        </button>
      </div>
    </header>
  );
}
