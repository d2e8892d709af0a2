// The link opener, loaded the first time a community button is used: opens an address in the
// user's browser (or the system's handler for mailto: and tel:).
import { call } from './bridge.js';

export function openUrl(url) {
  return call('opener.open_url', { url, with: null });
}
