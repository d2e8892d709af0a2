// The whole view: backdrop, top bar, update banner, showcase, drawer, launch deck and dialog.
import { AlertIcon } from './icons.jsx';
import { busyReason, waitingProps } from './busy.js';
import { Dialog } from './dialog.jsx';
import { LaunchDeck } from './launch_deck.jsx';
import { SettingsDrawer } from './settings_drawer.jsx';
import { TopBar } from './top_bar.jsx';
import { SHOWCASE } from '../texts.js';
import backdropUrl from '../../assets/hero_banner.gif';

function UpdateBanner({ state, actions, t }) {
  const update = state.launcherUpdate;
  if (!update || update.has_update !== true) return null;
  return (
    <div class="update-banner">
      <span class="update-pill">{t('updateAvailableTitle')}</span>
      <span class="update-text">
        GTA: Velmora Launcher v{update.latest_version} — {t('updateAvailableDesc')}
      </span>
      <div class="update-actions">
        <button
          type="button"
          class="update-now"
          disabled={state.isUpdatingLauncher}
          onClick={actions.downloadLauncherUpdate}
        >
          {state.isUpdatingLauncher ? t('btnUpdating') : t('btnUpdateNow')}
        </button>
        {update.is_mandatory !== true && (
          <button type="button" class="update-later" onClick={actions.dismissUpdate}>
            {t('btnDismiss')}
          </button>
        )}
      </div>
    </div>
  );
}

function Showcase({ state, actions, t }) {
  const content = SHOWCASE[state.activeTab] ?? SHOWCASE['samp-dl'];
  const busy = busyReason(state, t);
  return (
    <section class="showcase">
      <h1 class="showcase-title">{content.title}</h1>
      <p class="showcase-lead">{content.lead}</p>
      <p class="showcase-motto">“{content.motto}”</p>
      {state.launchState === 'PROHIBITED_SCRIPTS' && (
        <div class="prohibited-box">
          <AlertIcon size={16} />
          <span class="prohibited-text">Blocked scripts: {state.prohibitedFiles.join(', ')}</span>
          <button type="button" {...waitingProps('auto-clean', busy)} onClick={actions.autoCleanScripts}>
            Auto-Clean
          </button>
        </div>
      )}
    </section>
  );
}

export function App({ state, actions, t, links }) {
  return (
    <div class="launcher">
      <div class="backdrop">
        <img class="backdrop-image" src={backdropUrl} alt="" draggable={false} />
        <div class="backdrop-scrim" />
      </div>
      <Showcase state={state} actions={actions} t={t} />
      <TopBar state={state} actions={actions} t={t} />
      <LaunchDeck state={state} actions={actions} t={t} links={links} />
      <UpdateBanner state={state} actions={actions} t={t} />
      {state.settingsOpen && <SettingsDrawer state={state} actions={actions} t={t} />}
      <Dialog dialog={state.dialog} onClose={actions.closeDialog} />
    </div>
  );
}
