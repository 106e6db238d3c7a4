#include "shell/page_scripts.h"

namespace tv::shell {

const char* dialog_init_script() {
  return R"js((() => {
  const post = (args) => window.__TESSVANE_POST__(
      { command: "plugin:dialog|message", arguments: args });
  window.alert = (message) => {
    post({ message: String(message ?? ""), kind: "info" }).catch(() => {});
  };
  window.confirm = (message) =>
    post({ message: String(message ?? ""), kind: "info", buttons: "OkCancel" })
      .then((answer) => answer === true, () => false);
})();)js";
}

}  // namespace tv::shell
