#pragma once

namespace tarnscope {

// Where XDG_RUNTIME_DIR is unset (cron, CI, system services), Qt warns on
// start-up and falls back to a folder of its own. This provides a private
// folder (owned by the user, mode 0700) first, so a normal run stays quiet.
// Call before the Qt application object is made.
void ProvideRuntimeDir();

} // namespace tarnscope
