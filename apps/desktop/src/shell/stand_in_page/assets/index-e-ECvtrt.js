import { call } from "./index-C_NjSlzw.js";

export function openLink(url) {
  return call("opener.open_url", { url, with: null });
}
