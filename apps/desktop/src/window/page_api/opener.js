// The link opener's page API: adds window.__VELMORA__.opener when the bridge placed the API object.
(function () {
  "use strict";
  const api = window.__VELMORA__;
  if (api === undefined || api.opener !== undefined) return;
  api.opener = Object.freeze({
    openUrl: function (url, withProgram) {
      return api.invoke("opener.open_url", { url: url, with: withProgram === undefined ? null : withProgram });
    },
    openPath: function (path, withProgram) {
      return api.invoke("opener.open_path", { path: path, with: withProgram === undefined ? null : withProgram });
    },
    revealItemInDir: function (path) {
      return api.invoke("opener.reveal_item_in_dir", { path: path });
    },
  });
})();
