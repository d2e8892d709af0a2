// What the launch deck's primary button shows for a tab and launch state: the first matching row
// wins. `label` is a text key when `translated`, else a fixed text; `startsFlow` when a click
// starts a flow on the game folder (download, update, play). `inertReason` (a text key) marks a
// button that stays enabled but ignores clicks: it is drawn as waiting, with that reason as its title.

export function primaryButtonModel(activeTab, launchState) {
  if (activeTab === 'fivem') {
    return { icon: 'info', label: 'COMING SOON', translated: false, style: 'locked', disabled: true };
  }
  switch (launchState) {
    case 'NOT_INSTALLED':
      return { icon: 'download', label: 'btnDownload', translated: true, style: 'download', disabled: false, startsFlow: true };
    case 'UPDATE_AVAILABLE':
      return { icon: 'update', label: 'btnUpdateDelta', translated: true, style: 'update', disabled: false, startsFlow: true };
    case 'READY_TO_PLAY':
      return { icon: 'play', label: 'btnPlay', translated: true, style: 'normal', disabled: false, startsFlow: true };
    case 'CHECKING':
      return { icon: null, label: 'btnVerifying', translated: true, style: 'locked', disabled: true };
    case 'PROHIBITED_SCRIPTS':
      return { icon: null, label: 'LOCKED', translated: false, style: 'locked', disabled: true };
    default:
      // "VERIFYING": enabled and inert (the click handler ignores this state) while the downloaded
      // game is checked.
      return { icon: null, label: 'LOCKED', translated: false, style: 'normal', disabled: false, inertReason: 'busyCheck' };
  }
}
