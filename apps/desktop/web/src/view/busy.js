// Why a control that starts a flow on the game folder cannot act now: the notice of the flow that
// runs (state.busyFlow), or null when none runs.
import { BUSY_TEXT_KEYS } from '../texts.js';

export function busyReason(state, t) {
  const key = state.busyFlow === null ? undefined : BUSY_TEXT_KEYS[state.busyFlow];
  return key === undefined ? null : t(key);
}

// The class, disabled state and title of a control that waits for `reason` (null: it can act);
// `disabled` for a control that is off for a reason of its own.
export function waitingProps(className, reason, disabled = false) {
  return {
    class: reason === null ? className : `${className} busy`,
    disabled: disabled || reason !== null,
    title: reason ?? undefined,
  };
}
