// The launch deck along the bottom: the player's name, the community links and the primary button
// (or the progress bar while a download or update runs).
import {
  DiscordIcon,
  DownloadIcon,
  InfoIcon,
  InstagramIcon,
  PersonIcon,
  PlayIcon,
  TikTokIcon,
  UpdateIcon,
  YouTubeIcon,
} from './icons.jsx';
import { COMMUNITY_BUTTONS, VIEW_TEXTS } from '../texts.js';
import { busyReason, waitingProps } from './busy.js';
import { primaryButtonModel } from './primary_button.js';

const COMMUNITY_ICONS = { discord: DiscordIcon, youtube: YouTubeIcon, tiktok: TikTokIcon, instagram: InstagramIcon };
const BUTTON_ICONS = { info: InfoIcon, download: DownloadIcon, update: UpdateIcon, play: PlayIcon };

function PrimaryButton({ state, actions, t }) {
  const model = primaryButtonModel(state.activeTab, state.launchState);
  const Icon = model.icon ? BUTTON_ICONS[model.icon] : null;
  // A button that would start a flow waits, saying why, while another flow on the folder runs.
  const busy = model.startsFlow ? busyReason(state, t) : null;
  const props = waitingProps(`primary-button primary-${model.style}`, busy, model.disabled);
  // An enabled button that ignores clicks does not look live: no pointer, no hover, the reason.
  const inert = model.inertReason
    ? { class: `${props.class} inert`, title: t(model.inertReason), 'aria-disabled': 'true' }
    : {};
  return (
    <button
      type="button"
      {...props}
      {...inert}
      data-launch-state={state.launchState}
      onClick={actions.handleLaunchClick}
    >
      {Icon && <Icon size={17} />}
      <span>{model.translated ? t(model.label) : model.label}</span>
    </button>
  );
}

function ProgressBar({ progress, t }) {
  const percent = Math.max(0, Math.min(100, Number(progress) || 0));
  return (
    <div class="progress-track" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow={String(percent)}>
      <div class="progress-fill" style={{ width: `${percent}%` }} />
      <div class="progress-label">
        {t('btnDownloading')} {progress}%
      </div>
    </div>
  );
}

export function LaunchDeck({ state, actions, t, links }) {
  return (
    <footer class="launch-deck">
      <label class="player-section">
        <PersonIcon size={18} className="player-icon" />
        <div class="player-fields">
          <span class="deck-label">{t('ucpTitle')}</span>
          <input
            class="player-input"
            type="text"
            name="ucpName"
            maxLength={24}
            spellcheck={false}
            autocomplete="off"
            placeholder={t('ucpPlaceholder')}
            value={state.ucpName}
            onInput={(event) => actions.setUcpName(event.currentTarget.value)}
            onBlur={actions.nameFieldLeft}
          />
        </div>
      </label>
      <div class="community-section">
        <span class="deck-label">{VIEW_TEXTS.communityLabel}</span>
        <div class="community-buttons">
          {COMMUNITY_BUTTONS.map(({ key, name }) => {
            const Icon = COMMUNITY_ICONS[key];
            return (
              <button
                type="button"
                class={`community-button community-${key}`}
                aria-label={name}
                title={name}
                onClick={() => actions.openCommunityLink(links[key])}
              >
                <Icon size={14} />
              </button>
            );
          })}
        </div>
      </div>
      <div class="launch-section">
        {state.launchState === 'DOWNLOADING' ? (
          <ProgressBar progress={state.progress} t={t} />
        ) : (
          <PrimaryButton state={state} actions={actions} t={t} />
        )}
      </div>
    </footer>
  );
}
